// One table file shared by handles in this process and another: locks that keep every change whole, and
// that give up with a message instead of hanging.
#include "binary-dataset/tests/LockHolder.h"
#include "binary-dataset/tests/TableChild.h"
#include "framework/DataSetTableModel.h"
#include "framework/Win1251.h"
#include "framework/testing/FakeClock.h"
#include "framework/testing/SystemCallFaults.h"

#include <QDir>
#include <QTemporaryDir>
#include <algorithm>
#include <fcntl.h>
#include <functional>
#include <map>
#include <set>
#include <sys/file.h>
#include <sys/wait.h>

namespace {

// The file's bytes as one change leaves them: read under a shared lock of its own.
QByteArray LockedSnapshot(const QString& path) {
    // A descriptor of its own, so the shared lock belongs to this snapshot and not to any data
    // set's handle; O_CLOEXEC keeps it out of any program started meanwhile.
    const int fd = open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    EXPECT_GE(fd, 0);
    // LOCK_SH waits while another holds LOCK_EX, so a change made under an exclusive lock is read
    // either wholly before or wholly after.
    EXPECT_EQ(flock(fd, LOCK_SH), 0);
    QFile file;
    // QFile reads through the locked descriptor; by default it does not close a descriptor it was
    // given.
    EXPECT_TRUE(file.open(fd, QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    file.close();
    // Closing the descriptor is what ends the shared lock; QFile::close left it open.
    close(fd);
    return bytes;
}

// Live stands for a link word of 0; Text is the TEXT field, decoded up to its first NUL.
struct TExpected {
    bool Live = true;
    QString Text;
};

// What each record of the child's table must be, by ID, and the records the child has reported so far.
class TSharedTableOracle {
public:
    // Non-blocking, so TakeReports takes only what the child has written so far and never waits
    // for it.
    TSharedTableOracle(const QString& path, int childReports) : Path(path), Reports(childReports) {
        fcntl(Reports, F_SETFL, O_NONBLOCK);
    }

    // Holds the test's own appends, every ID the child has reported, and each record this process
    // edited or deleted.
    std::map<int, TExpected> Records;

    // A record this process saw: the child may not have reported it yet.
    TExpected& Record(int id) { return Records.try_emplace(id, TExpected{true, ChildText}).first->second; }

    // Takes in the appends the child has reported by now.
    void TakeReports() {
        char chunk[4096];
        // Ends on 0, which is end of file once the child has exited, or on -1 when the pipe is
        // empty for now.
        for (ssize_t got; (got = read(Reports, chunk, sizeof chunk)) > 0;)
            Pending.append(chunk, got);
        // Takes one line per report; a line whose newline has not arrived yet stays in Pending for
        // a later call. With two whole lines and half a third, two IDs are taken and the half
        // stays.
        for (qsizetype end; (end = Pending.indexOf('\n')) >= 0; Pending.remove(0, end + 1)) {
            // try_emplace leaves an existing entry alone, so a record already edited or deleted
            // here keeps those expectations when the child's report comes late.
            Record(Pending.mid(2, end - 2).toInt());
        }
    }

    // The layout holds, every record is where and as it should be, and only the child's unreported
    // appends are records the oracle does not know.
    void Check(const std::string& step) {
        SCOPED_TRACE(step);
        // Reports are taken before the snapshot, so every ID the oracle knows was reported before
        // these bytes were read.
        TakeReports();
        const QByteArray bytes = LockedSnapshot(Path);
        // The header's own live count at offset 12 is the expected count, so the check sets the
        // header against the link words and the size.
        ExpectSoundTable(bytes, LE32At(bytes, 12));
        std::map<int, TExpected> onDisk;
        // Each 32-byte record has its link word at `at`, its ID at `at + 4` and its 24 TEXT bytes
        // at `at + 8`.
        for (qsizetype at = ChildDataStart; at + ChildRecordSize <= bytes.size(); at += ChildRecordSize) {
            const QByteArray text = bytes.mid(at + 8, 24);
            const auto [_, fresh] = onDisk.try_emplace(
                LE32At(bytes, at + 4),
                TExpected{LE32At(bytes, at) == 0, DecodeWin1251(text.left(text.indexOf('\0')))});
            EXPECT_TRUE(fresh) << "record " << LE32At(bytes, at + 4) << " twice";
        }
        for (const auto& [id, expected] : Records) {
            const auto found = onDisk.find(id);
            // ASSERT leaves Check here, so a lost record never reaches the lookups below.
            ASSERT_NE(found, onDisk.end()) << "record " << id << " is lost";
            EXPECT_EQ(found->second.Live, expected.Live) << "record " << id;
            EXPECT_EQ(found->second.Text, expected.Text) << "record " << id;
        }
        // A record unknown to the oracle can only be an unreported append of the child, which is
        // live and carries the child's text.
        for (const auto& [id, record] : onDisk)
            if (!Records.count(id)) {
                EXPECT_TRUE(record.Live && record.Text == ChildText) << "record " << id << " from nowhere";
            }
    }

private:
    // The text every record the child appends is expected to carry.
    const QString ChildText = QStringLiteral("запись");
    QString Path;
    int Reports;
    QByteArray Pending;
};

int CurrentId(TBinaryDataSet& data) {
    return data.FieldByName("ID").AsInteger();
}

// Moves `steps` live records on from the first, stopping at the last.
void MoveTo(TBinaryDataSet& data, int steps) {
    // Next past the last live record sets Eof, so Last steps back onto it: with 3 live records and
    // 5 steps, three Nexts reach Eof and Last lands on the third.
    data.First();
    for (; steps > 0 && !data.Eof(); --steps)
        data.Next();
    if (data.Eof())
        data.Last();
}

} // namespace

TEST(BinaryDataSetSharing, AnotherProcessAppendsWhileTwoHandlesEditDeleteAndClose) {
    QTemporaryDir dir;
    const QString path = dir.filePath("shared.dat");
    CreateChildTable(path);
    // Two handles of this one process on the same file, besides the child's.
    TBinaryDataSet editor;
    TBinaryDataSet deleter;
    for (TBinaryDataSet* data : {&editor, &deleter}) {
        data->SetTableName(path);
        data->Open();
    }
    // The grid over the editor, re-read as the records viewer's "Обновить" does.
    TDataSetTableModel grid(editor, {{"ID", "ID", -1, false}});
    // Own IDs start far above the child's 1 to 4000, so the two never collide and the final count
    // can tell them apart.
    int nextOwnId = 1'000'000;
    const auto appendOwn = [&](TSharedTableOracle& oracle) {
        editor.Append();
        editor.FieldByName("ID").SetAsInteger(nextOwnId);
        editor.FieldByName("TEXT").SetAsString("своя");
        editor.Post();
        oracle.Records[nextOwnId++] = {true, QStringLiteral("своя")};
    };

    // Seed 0, IDs from 1, 4000 appends, after which the child ends.
    const TChildProcess child = StartChild(path, 0, 1, 4000);
    ASSERT_GE(child.Reports, 0);
    TSharedTableOracle oracle(path, child.Reports);
    bool childRunning = true;
    // However the two processes interleave, each step must leave the file sound; the child's appends are
    // many, so that most steps meet some of them.
    for (int round = 0; round < 30 || childRunning; ++round) {
        const std::string name = "round " + std::to_string(round);
        appendOwn(oracle);
        oracle.Check(name + ", append");

        // Refresh first, so the move counts the child's appends and the deleter's deletions; steps
        // of round % 7 and round % 5 spread the edits and deletions over different records.
        editor.Refresh();
        MoveTo(editor, round % 7);
        const int edited = CurrentId(editor);
        editor.Edit();
        editor.FieldByName("TEXT").SetAsString(QStringLiteral("правка %1").arg(round));
        editor.Post();
        // Record, not Records, because the edited record may be a child's append not yet reported.
        oracle.Record(edited).Text = QStringLiteral("правка %1").arg(round);
        oracle.Check(name + ", edit");

        deleter.Refresh();
        MoveTo(deleter, round % 5);
        const int deleted = CurrentId(deleter);
        deleter.Delete();
        oracle.Record(deleted).Live = false;
        oracle.Check(name + ", delete");

        // Every fourth round the deleter is closed and reopened, so closing too must leave the
        // file sound.
        if (round % 4 == 3) {
            deleter.Close();
            oracle.Check(name + ", close");
            deleter.Open();
        }
        if (round % 4 == 1) {
            oracle.TakeReports();
            // A copy taken before ReRead: each ID in it was known before the grid re-read, so each
            // live one must be shown once and each deleted one not at all.
            const std::map<int, TExpected> reported = oracle.Records;
            grid.ReRead();
            std::set<int> shown;
            for (int row = 0; row < grid.rowCount(); ++row)
                shown.insert(grid.data(grid.index(row, 0)).toInt());
            for (const auto& [id, expected] : reported)
                EXPECT_EQ(shown.count(id), expected.Live ? 1u : 0u) << name << ", record " << id;
        }
        int status = 0;
        // WNOHANG only polls; once the child is reaped the loop can end after round 29.
        if (childRunning && waitpid(child.Pid, &status, WNOHANG) == child.Pid) {
            childRunning = false;
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child failed";
        }
    }
    // Both handles are closed before the last check, so what closing writes is checked too.
    editor.Close();
    deleter.Close();
    oracle.Check("closed");
    close(child.Reports);
    int live = 0;
    for (const auto& [id, expected] : oracle.Records)
        live += expected.Live;
    // IDs below 1,000,000 are the child's, so all 4000 appends must have been reported.
    EXPECT_EQ(std::count_if(oracle.Records.begin(), oracle.Records.end(),
                            [](const auto& record) { return record.first < 1'000'000; }),
              4000)
        << "every append of the child reported";
    // A fresh handle must count exactly the records the oracle holds live.
    TBinaryDataSet fresh;
    fresh.SetTableName(path);
    fresh.Open();
    EXPECT_EQ(fresh.GetRecordCount(), live);
}

TEST(BinaryDataSetSharing, LockHeldByAnotherProcess_EachAccessWaitsItsLimitOnceThenRaises) {
    QTemporaryDir dir;
    const QString path = dir.filePath("locked.dat");
    const std::vector<TFieldDescriptor> fields = {{"ID", ftInteger, 4, 0}, {"TEXT", ftString, 24, 20}};
    QByteArray record;
    // Link word 0 and ID 7, then 24 zero TEXT bytes: one live 32-byte record.
    AppendLE32(record, 0);
    AppendLE32(record, 7);
    record.append(24, '\0');
    const auto* bytes = reinterpret_cast<const uint8_t*>(record.constData());
    struct TAccess {
        const char* Name;
        bool Changes;
        bool OnTheHandle; // an access of an open handle, which stops waiting once its wait ran out
        std::function<void(TTableFile&)> Run;
    };
    // The opens and the create construct their own TTableFile and ignore the handle passed in.
    const std::vector<TAccess> accesses = {
        {"open for writing", true, false, [&](TTableFile&) { TTableFile(path, false); }},
        {"open for reading", false, false, [&](TTableFile&) { TTableFile(path, true); }},
        {"read a record", false, true,
         [](TTableFile& file) { file.ReadRecord(1, std::vector<uint8_t>(32).data()); }},
        {"re-read", false, true, [](TTableFile& file) { file.Refresh(); }},
        {"append", true, true, [&](TTableFile& file) { file.Append(bytes); }},
        {"rewrite", true, true, [&](TTableFile& file) { file.Rewrite(0, bytes); }},
        {"delete", true, true, [](TTableFile& file) { file.MarkDeleted(2); }},
        {"create over it", true, false, [&](TTableFile&) { TTableFile::Create(path, fields, true); }},
    };
    const QString message =
        QStringLiteral("Файл таблицы \"%1\" занят другой программой. Попробуйте ещё раз позже.").arg(path);
    // Once beside an exclusive holder and once beside a shared one.
    for (const int held : {LOCK_EX, LOCK_SH}) {
        // Header counts 3 live, 0 deleted, chain head -1, followed by three copies of the record.
        WriteFileBytes(path, TableBytes({{"ID", ftInteger, 4, 0}, {"TEXT", ftString, 24, 20}}, {3, 0, -1}) +
                                 record + record + record);
        // Handles opened before the other process takes its lock.
        std::vector<std::unique_ptr<TTableFile>> handles;
        // One handle per access, all opened before the lock, so each handle's record of a run-out
        // wait is its own.
        for (size_t i = 0; i < accesses.size(); ++i)
            handles.push_back(std::make_unique<TTableFile>(path, false));
        TLockHolder holder(path, held);
        ASSERT_TRUE(holder.Held);
        const QByteArray before = ReadFileBytes(path);
        for (size_t i = 0; i < accesses.size(); ++i) {
            SCOPED_TRACE(std::string(accesses[i].Name) +
                         (held == LOCK_EX ? " beside a writer" : " beside a reader"));
            // Changes are refused beside either lock, reads only beside LOCK_EX; "read a record"
            // beside LOCK_SH must go through with no error.
            const bool refused = accesses[i].Changes || held == LOCK_EX;
            // The first time waits the limit; on the same handle, the second, right after, tries once.
            FakeClock clock(1000, 10);
            for (const bool again : {false, true}) {
                const uint32_t start = clock.Now;
                QString raised;
                try {
                    accesses[i].Run(*handles[i]);
                } catch (const EBinaryDataSetError& e) {
                    raised = e.message();
                }
                EXPECT_EQ(raised, refused ? message : QString()) << (again ? "again" : "");
                const uint32_t waited = clock.Now - start;
                if (!refused)
                    continue;
                // The second try on the same open handle must stay under the grace; opens and the
                // create are constructed anew and wait the full limit both times.
                if (again && accesses[i].OnTheHandle) {
                    EXPECT_LT(waited, TableLockGraceMs) << "no second wait";
                } else {
                    EXPECT_GE(waited, TableLockWaitMs) << "waited its limit";
                    // The wait may pass the limit by at most three clock steps.
                    EXPECT_LE(waited, TableLockWaitMs + 3 * clock.Step) << "and no longer";
                }
            }
        }
        EXPECT_EQ(ReadFileBytes(path), before) << "nothing changed while the other held the lock";
        // The only file allowed is the table itself: a refused create leaves nothing beside it.
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"locked.dat"})
            << "nor was left beside it";
        // Let ends the other process and reaps it; the create comes last in the list, so the
        // accesses before it act on the old table.
        holder.Let();
        // Once the other process let go, every access goes through; the last replaces the table.
        for (size_t i = 0; i < accesses.size(); ++i)
            EXPECT_NO_THROW(accesses[i].Run(*handles[i])) << accesses[i].Name;
    }
}

TEST(BinaryDataSetSharing, LocksInterruptedEveryTimeWaitTheLimitAndLocksNotSupportedSaySo) {
    QTemporaryDir dir;
    const QString path = dir.filePath("t.dat");
    CreateChildTable(path);
    // Opened before any fault, so the append tests an open handle.
    TTableFile handle(path, false);
    QByteArray record(ChildRecordSize, '\0');
    const auto* bytes = reinterpret_cast<const uint8_t*>(record.constData());
    const QString busy =
        QStringLiteral("Файл таблицы \"%1\" занят другой программой. Попробуйте ещё раз позже.").arg(path);
    const QString unsupported =
        QStringLiteral("Файловая система не поддерживает блокировку файла таблицы \"%1\": две программы не "
                       "могут работать с ним вместе.")
            .arg(path);
    const struct {
        int Error;
        QString Message;
        bool Waits;
    } faults[] = {{EINTR, busy, true}, {ENOLCK, unsupported, false}, {EOPNOTSUPP, unsupported, false}};
    for (const auto& fault : faults) {
        SCOPED_TRACE(strerror(fault.Error));
        const std::vector<std::pair<const char*, std::function<void()>>> accesses = {
            {"open", [&] { TTableFile(path, true); }}, {"append", [&] { handle.Append(bytes); }}};
        for (const auto& [name, access] : accesses) {
            // The fault lives only for one access, so each access meets it afresh.
            const TFlockFault flock(fault.Error);
            FakeClock clock(1000, 100);
            try {
                access();
                ADD_FAILURE() << name << " went through";
            } catch (const EBinaryDataSetError& e) {
                EXPECT_EQ(e.message(), fault.Message) << name;
            }
            // The clock started at 1000, so this is the time spent; only EINTR must reach the
            // limit.
            EXPECT_EQ(clock.Now - 1000 >= TableLockWaitMs, fault.Waits) << name;
        }
    }
    // The size is still the empty table's, so no refused append wrote a record.
    EXPECT_EQ(ReadFileBytes(path).size(), ChildDataStart) << "nothing was written";
    EXPECT_NO_THROW(handle.Append(bytes)) << "a lock had again";
}

TEST(BinaryDataSetSharing,
     AfterAWaitRanOut_AccessesWaitAGraceThatOutlastsShortHolds_AndARepaintWaitsTheLimitOnce) {
    QTemporaryDir dir;
    const QString path = dir.filePath("t.dat");
    CreateChildTable(path);
    constexpr int rows = 30;
    {
        // The writer is closed at the end of its scope, before the tested handle opens and counts
        // the 30 records.
        TTableFile writer(path, false);
        const QByteArray record(ChildRecordSize, '\0');
        for (int row = 0; row < rows; ++row)
            writer.Append(reinterpret_cast<const uint8_t*>(record.constData()));
    }
    TTableFile handle(path, false);
    std::vector<uint8_t> record(ChildRecordSize);
    const QString busy =
        QStringLiteral("Файл таблицы \"%1\" занят другой программой. Попробуйте ещё раз позже.").arg(path);
    FakeClock clock(1000, 1);
    // A refused access that does not wait reads the clock a few times.
    constexpr uint32_t triesTicks = 8;

    // A grid of 30 rows and 16 columns reads a record for each cell it paints.
    constexpr int cells = rows * 16;
    // Reads every cell under the held lock, expecting each read to be refused as busy, and returns
    // the ticks spent.
    const auto repaint = [&] {
        const uint32_t start = clock.Now;
        for (int cell = 0; cell < cells; ++cell) {
            try {
                handle.ReadRecord(cell % rows, record.data());
                ADD_FAILURE() << "cell " << cell << " was read";
            } catch (const EBinaryDataSetError& e) {
                EXPECT_EQ(e.message(), busy);
            }
        }
        return clock.Now - start;
    };
    {
        TLockHolder holder(path, LOCK_EX);
        ASSERT_TRUE(holder.Held);
        const uint32_t first = repaint();
        // 30 rows by 16 columns is 480 cells: the first waits the limit and the other 479 may
        // spend up to 8 ticks each.
        EXPECT_GE(first, TableLockWaitMs) << "the first cell waits the limit";
        EXPECT_LE(first, TableLockWaitMs + cells * triesTicks) << "and the others only try";
        clock.Now += TableLockGraceMs; // the user reads the box
        const uint32_t second = repaint();
        // The next repaint's first cell waits only the grace, not the full limit again.
        EXPECT_GE(second, TableLockGraceMs) << "the first cell of the next repaint waits the grace";
        EXPECT_LE(second, TableLockGraceMs + cells * triesTicks) << "and the others only try";
    }

    // After a wait ran out, holds shorter than the grace are ridden over, and a longer one is reported once
    // the grace has run out.
    const struct {
        const char* Name;
        int Error;
        int Times;
        bool GoesThrough;
    } holds[] = {
        {"one interrupted call", EINTR, 1, true},
        {"another program's append holds the lock for three tries", EWOULDBLOCK, 3, true},
        {"calls interrupted through most of the grace", EINTR, int(TableLockGraceMs) * 3 / 4, true},
        {"another program holds the lock past the grace", EWOULDBLOCK, -1, false},
    };
    // Counts delete calls and names the next record to delete; the post-increment moves it on even
    // when the deletion throws.
    int deleted = 0;
    const QByteArray changed = QByteArray(4, '\0') + QByteArray(ChildRecordSize - 4, '\1'); // link word 0
    const auto* bytes = reinterpret_cast<const uint8_t*>(changed.constData());
    const std::vector<std::pair<const char*, std::function<void()>>> accesses = {
        {"read a record", [&] { handle.ReadRecord(rows - 1, record.data()); }},
        {"re-read", [&] { handle.Refresh(); }},
        {"append", [&] { handle.Append(bytes); }},
        {"rewrite", [&] { handle.Rewrite(rows - 1, bytes); }},
        {"delete", [&] { EXPECT_TRUE(handle.MarkDeleted(deleted++)); }},
    };
    for (const auto& hold : holds) {
        for (const auto& [name, access] : accesses) {
            SCOPED_TRACE(std::string(hold.Name) + ", " + name);
            // This Refresh runs with no fault, so it has its lock and forgets the records it read
            // before.
            handle.Refresh(); // a lock had, and the records read before forgotten
            {
                // A refused re-read makes the handle's wait run out, so the access below comes
                // after a wait that ran out.
                const TFlockFault held(EWOULDBLOCK);
                EXPECT_THROW(handle.Refresh(), EBinaryDataSetError);
            }
            // The access starts a full grace after the refused re-read.
            clock.Now += TableLockGraceMs;
            const uint32_t start = clock.Now;
            // The hold's error and count decide how long the access meets a held lock.
            const TFlockFault fault(hold.Error, hold.Times);
            QString raised;
            try {
                access();
            } catch (const EBinaryDataSetError& e) {
                raised = e.message();
            }
            EXPECT_EQ(raised, hold.GoesThrough ? QString() : busy);
            const uint32_t waited = clock.Now - start;
            if (hold.GoesThrough) {
                EXPECT_LT(waited, TableLockGraceMs);
            } else {
                EXPECT_GE(waited, TableLockGraceMs);
                // Once the grace has run out, a refused access may spend only a few more ticks
                // trying.
                EXPECT_LE(waited, TableLockGraceMs + triesTicks);
            }
        }
    }
    // The three holds that go through each delete one record; the fourth hold's deletion throws,
    // which leaves 3.
    EXPECT_EQ(handle.Header().DeletedCount, 3);
}
