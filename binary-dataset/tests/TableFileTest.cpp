/*
 * Drives TTableFile directly against table files whose bytes each test writes itself. The fixture
 * builds a small two-field table from TableBytes, adds raw records and an optional tail, and reads
 * records back from disk by 0-based index, so every expectation can be checked against the header
 * words and link words on disk. The tests cover how an open counts records beyond the header's
 * counts and repairs the header, and how append, rewrite and delete change records and header.
 * They also cover windowed reads and re-reads, and creation that either replaces the table whole
 * or fills it in place, including what killed or still-running creators leave behind.
 */
#include "binary-dataset/TableFile.h"
#include "binary-dataset/CommonBase.h"
#include "binary-dataset/tests/LockHolder.h"
#include "binary-dataset/tests/TableBytes.h"
#include "framework/testing/AllocationCounter.h"
#include "framework/testing/FakeClock.h"
#include "framework/testing/FileSizeLimit.h"
#include "framework/testing/Leftovers.h"
#include "framework/testing/MessageBoxSpy.h"
#include "framework/testing/SystemCallFaults.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <csignal>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <sys/resource.h>

namespace {

// Each test gets its own temporary directory, removed with the fixture, and Path names the table
// inside it.
class TableFileTest : public ::testing::Test {
protected:
    QTemporaryDir Dir;
    QString Path = Dir.filePath("t.dat");

    // A small table holding `records`, with a header that counts `counts`.
    void Write(const std::vector<QByteArray>& records, TTestCounts counts, const QByteArray& tail = {}) {
        // The header carries `counts` exactly as given, even when they disagree with the records,
        // so tests can hand an open a header it must repair; `tail` lands after the last record,
        // as half a record would.
        QByteArray bytes = TableBytes(SmallFields, counts);
        for (const QByteArray& r : records)
            bytes.append(r);
        WriteFileBytes(Path, bytes + tail);
    }

    // Reads the whole file again on each call, so it shows what a handle wrote, not what it holds;
    // `n` is 0-based.
    QByteArray RecordOnDisk(int n) const {
        return ReadFileBytes(Path).mid(SmallDataStart + n * SmallRecordSize, SmallRecordSize);
    }

    static QByteArray Read(TTableFile& file, int64_t n) {
        // The buffer is exactly one record long, which is all ReadRecord may fill.
        QByteArray record(SmallRecordSize, '\0');
        file.ReadRecord(n, reinterpret_cast<uint8_t*>(record.data()));
        return record;
    }

    // The empty records table: the sixteen fields with their slots, 692 bytes.
    static QByteArray RecordsTable() {
        return TableBytes({{"FNAME", ftString, 44, 40},
                           {"PROBA", ftInteger, 4, 0},
                           {"PROBANAME", ftString, 12, 8},
                           {"INFECT", ftString, 24, 20},
                           {"POSTAV", ftString, 24, 20},
                           {"VALUE", ftSmallint, 2, 0},
                           {"BOLN", ftString, 24, 20},
                           {"PRIM", ftString, 34, 30},
                           {"TOP", ftSmallint, 2, 0},
                           {"LEFT", ftSmallint, 2, 0},
                           {"BUTTOM", ftSmallint, 2, 0},
                           {"RIGHT", ftSmallint, 2, 0},
                           {"DATES", ftDate, 4, 0},
                           {"TIMES", ftTime, 4, 0},
                           {"REACT", ftString, 5, 1},
                           {"TOLERANCE", ftSmallint, 2, 0}});
    }
};

} // namespace

// Header counts 1 live record, yet the file holds three whole records and a seven-byte tail: two
// with link word 0 count as live and the one with -1 as deleted, giving 2 and 1.
TEST_F(TableFileTest, Open_RecordsBeyondTheCounts_AreCountedByLinkWordAndTheHeaderRepaired) {
    // The header counts one record; two more whole ones (one deleted) and half a record follow.
    Write({SmallRecord(0, "a", 1), SmallRecord(0, "b", 2), SmallRecord(-1, "c", 3)}, {1, 0, -1}, "partial");
    const QByteArray before = ReadFileBytes(Path);
    {
        TTableFile readOnly(Path, true);
        EXPECT_EQ(readOnly.Header().LiveCount, 2);
        EXPECT_EQ(readOnly.Header().DeletedCount, 1);
        EXPECT_EQ(ReadFileBytes(Path), before) << "a read-only handle writes nothing";
    }
    TTableFile file(Path, false);
    EXPECT_EQ(file.PhysicalCount(), 3);
    const QByteArray after = ReadFileBytes(Path);
    EXPECT_EQ(LE32At(after, 12), 2);
    EXPECT_EQ(LE32At(after, 28), 1);
    // The partial record was never counted by anyone: a writable handle cuts it off, so that the file's
    // size agrees with its header again.
    EXPECT_EQ(after.size(), SmallDataStart + 3 * SmallRecordSize);
    // Everything from offset 36 up to the cut, meaning the field table and the three records, must
    // match the old bytes, so only the 36-byte header differs.
    EXPECT_EQ(after.mid(36), before.mid(36, after.size() - 36)) << "only the header changes before the cut";
}

TEST_F(TableFileTest, Open_ZeroRecordsPastTheCounts_AreCutUnlessARecordWithDataFollows) {
    const QByteArray zero(SmallRecordSize, '\0');
    // Past the counted records, zero records written out and then a sparse tail: those before a record that
    // holds data are taken in with it, the others cut.
    struct TCase {
        const char* Name;
        std::vector<QByteArray> Beyond;
        int KeptBeyond;
        int32_t Live;
    };
    // Counts {1, 1, 2}: record "a" live, record "b" deleted, with the chain head as its 1-based
    // number 2.
    for (const TCase& c : {TCase{"zeros only", {zero}, 0, 1},
                           TCase{"data after a zero record", {zero, SmallRecord(0, "c", 3), zero}, 2, 3}}) {
        SCOPED_TRACE(c.Name);
        std::vector<QByteArray> records = {SmallRecord(0, "a", 1), SmallRecord(-1, "b", 2)};
        records.insert(records.end(), c.Beyond.begin(), c.Beyond.end());
        Write(records, {1, 1, 2});
        // "zeros only" keeps the two counted records; "data after a zero record" also keeps the
        // zero record and "c", while the trailing zero record is cut.
        const int64_t kept = SmallDataStart + (2 + c.KeptBeyond) * SmallRecordSize;
        // The resize adds two million zero records as a sparse extension, so the repair must not
        // depend on reading the tail record by record.
        constexpr int64_t zeroRecords = 2'000'000;
        ASSERT_TRUE(
            QFile::resize(Path, SmallDataStart + (int64_t(records.size()) + zeroRecords) * SmallRecordSize));
        {
            TTableFile readOnly(Path, true);
            // A zero record has link word 0, so one kept before "c" counts as live: "a", the zero
            // record and "c" give 3.
            EXPECT_EQ(readOnly.Header().LiveCount, c.Live);
            EXPECT_EQ(readOnly.Header().DeletedCount, 1);
        }
        TTableFile file(Path, false);
        EXPECT_EQ(file.Header().LiveCount, c.Live);
        EXPECT_EQ(QFileInfo(Path).size(), kept) << "the zero tail is cut";
        EXPECT_EQ(LE32At(ReadFileBytes(Path), 12), c.Live);

        // Zeros that turn up behind an open handle are cut before its next change.
        ASSERT_TRUE(QFile::resize(Path, kept + 3 * SmallRecordSize));
        const QByteArray added = SmallRecord(0, "new", 9);
        // Append must cut the three new zero records first, so it lands at index 2 in "zeros only"
        // and at index 4 in the other case.
        EXPECT_EQ(file.Append(reinterpret_cast<const uint8_t*>(added.constData())), 2 + c.KeptBeyond);
        EXPECT_EQ(QFileInfo(Path).size(), kept + SmallRecordSize);
        EXPECT_EQ(LE32At(ReadFileBytes(Path), 12), c.Live + 1);
    }
}

TEST_F(TableFileTest, Append_GoesAfterTheLastWholeRecordThenTheHeaderCountsIt) {
    Write({SmallRecord(0, "a", 1)}, {1, 0, -1}, "partial");
    TTableFile file(Path, false);
    const QByteArray added = SmallRecord(0, "new", 9);
    EXPECT_EQ(file.Append(reinterpret_cast<const uint8_t*>(added.constData())), 1);
    const QByteArray bytes = ReadFileBytes(Path);
    EXPECT_EQ(bytes.size(), SmallDataStart + 2 * SmallRecordSize) << "the partial record is overwritten";
    EXPECT_EQ(RecordOnDisk(1), added);
    EXPECT_EQ(LE32At(bytes, 12), 2);
}

TEST_F(TableFileTest, Append_ShortWrite_IsCutBackAndRaises) {
    Write({SmallRecord(0, "a", 1)}, {1, 0, -1});
    const QByteArray before = ReadFileBytes(Path);
    TTableFile file(Path, false);
    // A file size limit ten bytes past the end makes the record's write come up short.
    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    // With SIGXFSZ ignored, a write past the limit comes back short instead of ending the test
    // process.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = saved;
    limit.rlim_cur = rlim_t(before.size() + 10);
    setrlimit(RLIMIT_FSIZE, &limit);
    const QByteArray added = SmallRecord(0, "new", 9);
    QString message;
    try {
        file.Append(reinterpret_cast<const uint8_t*>(added.constData()));
    } catch (const EBinaryDataSetError& e) {
        message = e.message();
    }
    // Limit and handler are restored before the expectations, so a failing one leaves no limit on
    // the rest of the run.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);
    EXPECT_EQ(message, "Stream write error");
    EXPECT_EQ(ReadFileBytes(Path), before);
    // The handle's own header copy must not count the record that was cut back.
    EXPECT_EQ(file.Header().LiveCount, 1);
}

// Three live records, chain head -1, so the first deletion has nothing to link to.
TEST_F(TableFileTest, MarkDeleted_ChainsLinkWordsAndRewritesTheHeaderAtOnce) {
    Write({SmallRecord(0, "a", 1), SmallRecord(0, "b", 2), SmallRecord(0, "c", 3)}, {3, 0, -1});
    TTableFile file(Path, false);
    EXPECT_TRUE(file.MarkDeleted(1));
    EXPECT_EQ(LE32At(RecordOnDisk(1), 0), -1) << "the first deleted record ends the chain";
    EXPECT_EQ(RecordOnDisk(1).mid(4), SmallRecord(0, "b", 2).mid(4)) << "the slots stay as they were";
    QByteArray bytes = ReadFileBytes(Path);
    EXPECT_EQ(LE32At(bytes, 24), 2) << "chain head: 1-based number of the record deleted last";
    EXPECT_EQ(LE32At(bytes, 12), 2);
    EXPECT_EQ(LE32At(bytes, 28), 1);

    // Deleting index 2, whose 1-based number is 3, links it to number 2 and moves the head to 3;
    // the counts go to 1 live and 2 deleted.
    EXPECT_TRUE(file.MarkDeleted(2));
    EXPECT_EQ(LE32At(RecordOnDisk(2), 0), 2) << "links to the record deleted before it";
    bytes = ReadFileBytes(Path);
    EXPECT_EQ(LE32At(bytes, 24), 3);
    EXPECT_EQ(LE32At(bytes, 12), 1);
    EXPECT_EQ(LE32At(bytes, 28), 2);

    EXPECT_FALSE(file.MarkDeleted(2)) << "deleting a deleted record";
    EXPECT_EQ(ReadFileBytes(Path), bytes) << "changes nothing";
}

// A chain head of 0 names no record, since numbers start at 1, so the deletion is treated as the
// first of a chain.
TEST_F(TableFileTest, MarkDeleted_ChainHeadOutOfRange_StartsANewChain) {
    Write({SmallRecord(0, "a", 1)}, {1, 0, 0});
    TTableFile file(Path, false);
    EXPECT_TRUE(file.MarkDeleted(0));
    EXPECT_EQ(LE32At(RecordOnDisk(0), 0), -1) << "a link word of 0 would bring the record back";
}

// Counts {1, 1, 2}: index 0 live, index 1 deleted; the given record's link word 77 must never
// reach the disk.
TEST_F(TableFileTest, Writes_NameTheirRecordAndCheckItAgainstTheFile) {
    Write({SmallRecord(0, "a", 1), SmallRecord(-1, "b", 2)}, {1, 1, 2});
    TTableFile file(Path, false);
    const QByteArray changed = SmallRecord(77, "changed", 5);
    const auto* bytes = reinterpret_cast<const uint8_t*>(changed.constData());
    file.Rewrite(0, bytes);
    EXPECT_EQ(RecordOnDisk(0), SmallRecord(0, "changed", 5)) << "the link word on disk stays 0";
    EXPECT_THROW(file.Rewrite(1, bytes), EBinaryDataSetError);
    EXPECT_EQ(RecordOnDisk(1), SmallRecord(-1, "b", 2));
    // Index -1 and indexes past the two physical records fail for both rewrite and delete.
    for (int64_t n : {-1, 2, 1000}) {
        EXPECT_THROW(file.Rewrite(n, bytes), EBinaryDataSetError) << n;
        EXPECT_THROW(file.MarkDeleted(n), EBinaryDataSetError) << n;
    }
    // Messages number records from 1, so index 1 is reported as record 2 and index 2 as record 3.
    try {
        file.Rewrite(1, bytes);
    } catch (const EBinaryDataSetError& e) {
        EXPECT_EQ(e.message(), "Record 2 has been deleted.");
    }
    try {
        file.Rewrite(2, bytes);
    } catch (const EBinaryDataSetError& e) {
        EXPECT_EQ(e.message(), "Record 3 is not in the table file.");
    }
}

TEST_F(TableFileTest, ReadRecord_ForwardAndBackwardAcrossWindows) {
    // More than two windows' worth of records, each holding its own number.
    constexpr int count = 25'000;
    std::vector<QByteArray> records;
    for (int i = 0; i < count; ++i)
        records.push_back(SmallRecord(0, QByteArray::number(i), i));
    Write(records, {count, 0, -1});
    TTableFile file(Path, true);
    // Forward steps of 7 and backward steps of 5 make reads leave a window on either side.
    for (int i = 0; i < count; i += 7)
        ASSERT_EQ(Read(file, i), records[size_t(i)]) << i;
    for (int i = count - 1; i >= 0; i -= 5)
        ASSERT_EQ(Read(file, i), records[size_t(i)]) << i;
    EXPECT_EQ(Read(file, count - 1), records.back());
    EXPECT_EQ(Read(file, 0), records.front());
}

TEST_F(TableFileTest, Refresh_ShowsWhatAnotherHandleWrote) {
    Write({SmallRecord(0, "a", 1)}, {1, 0, -1});
    // The reader reads record 0 before the writer exists, so it holds a view taken earlier.
    TTableFile reader(Path, true);
    EXPECT_EQ(Read(reader, 0), SmallRecord(0, "a", 1));
    {
        TTableFile writer(Path, false);
        const QByteArray changed = SmallRecord(0, "b", 2);
        writer.Rewrite(0, reinterpret_cast<const uint8_t*>(changed.constData()));
        writer.Append(reinterpret_cast<const uint8_t*>(changed.constData()));
    }
    // Until Refresh the reader keeps its old physical count of 1, even though the writer's append
    // is already on disk.
    EXPECT_EQ(reader.PhysicalCount(), 1);
    reader.Refresh();
    EXPECT_EQ(reader.PhysicalCount(), 2);
    EXPECT_EQ(Read(reader, 0), SmallRecord(0, "b", 2));
}

TEST_F(TableFileTest, Create_WritesTheEmptyTableOverTheOldFile) {
    WriteFileBytes(Path, "old contents");
    const std::vector<TFieldDescriptor> descriptors = {{"NAME", ftString, 14, 10}, {"N", ftInteger, 4, 0}};
    // Create returns the record size of the new table; the descriptors match SmallFields, so the
    // bytes must equal that empty table.
    EXPECT_EQ(TTableFile::Create(Path, descriptors, true), SmallRecordSize);
    EXPECT_EQ(ReadFileBytes(Path), TableBytes(SmallFields));
    EXPECT_EQ(QDir(Dir.path()).entryList(QDir::Files), QStringList{"t.dat"}) << "no temporary file stays";
    EXPECT_THROW(TTableFile::Create(Dir.filePath("missing/t.dat"), descriptors, false), EBinaryDataSetError);
    // A write cut short, as on a full disk, leaves the table as it was.
    {
        // An 8-byte limit cuts the new table's write short; since the old table stays intact, the
        // replacement is never written into it directly.
        const FileSizeLimit limit(8);
        EXPECT_THROW(TTableFile::Create(Path, descriptors, true), EBinaryDataSetError);
    }
    EXPECT_EQ(ReadFileBytes(Path), TableBytes(SmallFields));

    // A name that is a link, dangling or not, is never created through: its target stays as it was.
    const QString target = Dir.filePath("target.dat");
    const QString link = Dir.filePath("link.dat");
    // The link's target does not exist yet; the first Create must fail without creating it through
    // the link.
    ASSERT_TRUE(QFile::link(target, link));
    EXPECT_THROW(TTableFile::Create(link, descriptors, true), EBinaryDataSetError);
    EXPECT_FALSE(QFileInfo::exists(target));
    WriteFileBytes(target, "old contents");
    EXPECT_THROW(TTableFile::Create(link, descriptors, true), EBinaryDataSetError);
    EXPECT_EQ(ReadFileBytes(target), "old contents");
    EXPECT_TRUE(QFileInfo(link).isSymLink());
}

TEST_F(TableFileTest, Create_ReplacesOnlyWhenAsked_AndHandlesOnTheOldTableRaiseRatherThanWriteIntoNothing) {
    const std::vector<TFieldDescriptor> descriptors = {{"NAME", ftString, 14, 10}, {"N", ftInteger, 4, 0}};
    const QString fresh = Dir.filePath("fresh.dat");
    // A table created without replacing must get the same permissions as any new file made in the
    // same directory.
    TTableFile::Create(fresh, descriptors, false);
    WriteFileBytes(Dir.filePath("plain"), "any new file");
    EXPECT_EQ(QFileInfo(fresh).permissions(), QFileInfo(Dir.filePath("plain")).permissions());

    Write({SmallRecord(0, "a", 1)}, {1, 0, -1});
    const QByteArray before = ReadFileBytes(Path);
    try {
        TTableFile::Create(Path, descriptors, false);
        ADD_FAILURE() << "no error";
    } catch (const EBinaryDataSetError& e) {
        EXPECT_EQ(e.message(), "Cannot create file \"" + Path + "\". It already exists.");
    }
    EXPECT_EQ(ReadFileBytes(Path), before);

    const QByteArray record = SmallRecord(0, "lost", 2);
    const auto* bytes = reinterpret_cast<const uint8_t*>(record.constData());
    const std::vector<std::function<void(TTableFile&)>> changes = {
        [&](TTableFile& file) { file.Append(bytes); },
        [&](TTableFile& file) { file.Rewrite(0, bytes); },
        [](TTableFile& file) { file.MarkDeleted(0); },
    };
    // Each pass opens three handles on the old table, then removes it or replaces it with Create,
    // so that all three meet a table that is no longer theirs.
    for (const bool removed : {false, true}) {
        Write({SmallRecord(0, "a", 1)}, {1, 0, -1});
        std::vector<std::unique_ptr<TTableFile>> handles;
        for (size_t i = 0; i < changes.size(); ++i)
            handles.push_back(std::make_unique<TTableFile>(Path, false));
        if (removed)
            ASSERT_TRUE(QFile::remove(Path));
        else
            TTableFile::Create(Path, descriptors, true);
        const QByteArray now = ReadFileBytes(Path);
        for (size_t i = 0; i < changes.size(); ++i) {
            try {
                changes[i](*handles[i]);
                ADD_FAILURE() << "change " << i << " reported success, removed " << removed;
            } catch (const EBinaryDataSetError& e) {
                EXPECT_EQ(e.message(), "Файл таблицы \"" + Path +
                                           "\" заменён или удалён другой программой. Откройте его снова.");
            }
        }
        // None of the refused changes may write into the new table or recreate the removed one.
        EXPECT_EQ(ReadFileBytes(Path), now);
    }
    // t.dat is gone because the last pass removed it.
    EXPECT_EQ(QDir(Dir.path()).entryList(QDir::Files), QStringList({"fresh.dat", "plain"}));
}

TEST_F(TableFileTest, CreateWhenMissing_OnEveryFileSystem_NeverReplacesAnotherProgramsTableNorAsks) {
    const QByteArray others = TableBytes(SmallFields, {1, 0, -1}) + SmallRecord(0, "theirs", 1);
    TFieldDefs recordFields;
    AddRecordTableFields(recordFields);
    MessageBoxSpy boxes;
    // NamingCalls gives one set of naming-call answers per file system; the table is removed first
    // so that each creation starts from a missing file.
    for (const TNamingCalls& calls : NamingCalls) {
        SCOPED_TRACE(calls.FileSystem);
        QFile::remove(Path);
        // Filled in place, the table is locked until it is whole: a reader that comes meanwhile waits.
        QStringList seen;
        {
            const TNamingFaults faults(calls);
            const TWriteCut cut(Path, 100, [&] {
                // A fake clock makes the readers' waits end at once instead of taking real time.
                const FakeClock clock;
                for (const bool readOnly : {true, false})
                    try {
                        TTableFile reader(Path, readOnly);
                        seen << "a table";
                    } catch (const EBinaryDataSetError& e) {
                        seen << e.message();
                    }
            });
            CreateRecordTableWhenMissing(Path);
        }
        const QString busy =
            "Файл таблицы \"" + Path + "\" занят другой программой. Попробуйте ещё раз позже.";
        // Only an in-place fill lets readers meet the unfinished table, and both the read-only and
        // the writable open must be refused as busy.
        EXPECT_EQ(seen, calls.InPlace() ? QStringList({busy, busy}) : QStringList());
        EXPECT_EQ(ReadFileBytes(Path), RecordsTable());
        // The other program makes its table between the look and the creation; on another computer, it may
        // have taken this creation's temporary for a leftover first. Either way the creation finds their
        // table there, which CreateRecordTableWhenMissing leaves to be opened.
        for (const bool removesTemporary : {false, true}) {
            SCOPED_TRACE(removesTemporary ? "the temporary removed" : "the temporary kept");
            QFile::remove(Path);
            // The callback writes another program's table, and optionally removes the temporaries,
            // at the moment between the look for the table and the creation.
            const TNamingFaults faults(calls, [&] {
                if (removesTemporary)
                    RemoveTemporaries(Dir.path() + "/");
                WriteFileBytes(Path, others);
            });
            try {
                TTableFile::Create(Path, DescriptorsFor(recordFields), false);
                ADD_FAILURE() << "no error";
            } catch (const EBinaryDataSetError& e) {
                EXPECT_EQ(e.message(), "Cannot create file \"" + Path + "\". It already exists.");
            }
            EXPECT_EQ(ReadFileBytes(Path), others) << "theirs stays";
            EXPECT_EQ(Entries(Dir.path()), QStringList{"t.dat"}) << "no temporary file stays";
        }
    }
    // Any other answer of either call is a failure of its own: reported, and nothing is left behind.
    for (const TNamingCalls& calls :
         {TNamingCalls{"renameat2 fails", EIO, 0}, TNamingCalls{"link refused", EINVAL, EACCES}}) {
        SCOPED_TRACE(calls.FileSystem);
        QFile::remove(Path);
        const TNamingFaults faults(calls);
        try {
            CreateRecordTableWhenMissing(Path);
            ADD_FAILURE() << "no error";
        } catch (const EBinaryDataSetError& e) {
            // The message carries the link call's error when there is one, and otherwise the
            // rename call's.
            EXPECT_EQ(e.message(), "Cannot create file \"" + Path + "\". " +
                                       QString::fromLocal8Bit(
                                           strerror(calls.LinkError ? calls.LinkError : calls.RenameError)));
        }
        EXPECT_EQ(Entries(Dir.path()), QStringList());
    }
    // The spy must record no message box across every file system and failure above.
    EXPECT_TRUE(boxes.Requests.empty()) << "nothing asks";
}

TEST_F(TableFileTest,
       CreateWhenMissing_AHalfWrittenTableIsNeverReadNorRepaired_OnlyItsOwnCreationCompletesIt) {
    // A creation on a VirtualBox shared folder, which fills the table in place.
    const auto fillInPlace = [&](const std::function<void()>& Moment) {
        const TNamingFaults faults(NamingCalls[2]);
        const TWriteCut cut(Path, 100, Moment);
        CreateRecordTableWhenMissing(Path);
    };
    struct TCase {
        const char* Name;
        std::optional<TChildAtAMoment::TEnd> Creator; // caught in the middle of its fill
        QByteArray Bytes;                             // else what the file holds
        bool Completed;
    };
    for (const TCase& c :
         {TCase{"its creator killed in the middle", TChildAtAMoment::Killed, {}, true},
          TCase{"its creator still filling it", TChildAtAMoment::Waits, {}, false},
          TCase{"empty: its creator killed before it wrote", {}, "", true},
          TCase{"half of a table of other fields", {}, TableBytes(SmallFields).left(100), false}}) {
        SCOPED_TRACE(c.Name);
        QFile::remove(Path);
        std::optional<TChildAtAMoment> creator;
        if (c.Creator) {
            creator.emplace(*c.Creator, fillInPlace);
            ASSERT_TRUE(creator->Reached);
        } else {
            WriteFileBytes(Path, c.Bytes);
        }
        const QByteArray before = ReadFileBytes(Path);
        // The fake clock lets the refused opens give up without real waiting.
        const FakeClock clock;
        for (const bool readOnly : {true, false})
            EXPECT_THROW(TTableFile(Path, readOnly), EBinaryDataSetError) << "read-only " << readOnly;
        EXPECT_EQ(ReadFileBytes(Path), before) << "nothing repaired";
        EXPECT_NO_THROW(CreateRecordTableWhenMissing(Path));
        EXPECT_EQ(ReadFileBytes(Path), c.Completed ? RecordsTable() : before);
        // Let lets the waiting creator go on; only then may it finish its own table.
        if (creator)
            creator->Let();
        if (c.Creator == TChildAtAMoment::Waits) {
            EXPECT_EQ(ReadFileBytes(Path), RecordsTable()) << "its creator completes it";
        }
        EXPECT_EQ(Entries(Dir.path()), QStringList{"t.dat"});
    }
}

TEST_F(TableFileTest, CreateWhenMissing_RemovesTheLeftoversOfCreationsWhoseMakerIsGone_AndNothingElse) {
    const QString folder = Dir.path() + "/";
    // The leftover clock is passed to MakeLookAlikes, so the look-alike files are made against it.
    const TLeftoverClock clock;
    QStringList lookAlikes = MakeLookAlikes(folder, "t.dat", clock);
    // A look-alike whose lock is still held by another process must survive.
    const TLockHolder elsewhere(folder + lookAlikes.back(), LOCK_EX);
    // A temporary of a different table from an ended process must be kept, because it does not
    // belong to t.dat.
    const QString otherTable = "u.dat." + QString::number(EndedPid()) + ".0.tmp";
    WriteFileBytes(folder + otherTable, "another table's");
    lookAlikes << otherTable;
    // A creation killed before its table took its name, and one killed between the link and the unlink on a
    // file system without RENAME_NOREPLACE.
    using TMake = std::function<void(const std::function<void()>&)>;
    const std::pair<const char*, TMake> kinds[] = {
        {"beside its name",
         [&](const std::function<void()>& Moment) {
             const TRenameFault fault(0, Moment);
             CreateRecordTableWhenMissing(Path);
         }},
        {"a second name of the table",
         [&](const std::function<void()>& Moment) {
             const TRenameFault rename(EINVAL);
             const TLinkFault link(0, {}, Moment);
             CreateRecordTableWhenMissing(Path);
         }},
    };
    for (const auto& [kind, make] : kinds)
        for (const TChildAtAMoment::TEnd end : {TChildAtAMoment::Killed, TChildAtAMoment::Waits}) {
            SCOPED_TRACE(std::string(kind) +
                         (end == TChildAtAMoment::Killed ? ", maker gone" : ", maker alive"));
            QFile::remove(Path);
            TChildAtAMoment maker(end, make);
            ASSERT_TRUE(maker.Reached);
            // The maker's temporary is named after its own process ID, which is how the cleanup
            // can tell whether its maker is still alive.
            const QString leftover = "t.dat." + QString::number(maker.Pid) + ".0.tmp";
            ASSERT_TRUE(Entries(folder).contains(leftover)) << "the maker left its temporary";
            CreateRecordTableWhenMissing(Path);
            EXPECT_EQ(ReadFileBytes(Path), RecordsTable());
            QStringList expected = lookAlikes + QStringList{"t.dat"};
            // A living maker's temporary must be kept: it is removed only once its maker is gone.
            if (end == TChildAtAMoment::Waits)
                expected << leftover;
            expected.sort();
            EXPECT_EQ(Entries(folder), expected);
            maker.Let();
            EXPECT_FALSE(QFileInfo::exists(folder + leftover)) << "a maker removes its own";
        }
    // The first look-alike keeps its content through every creation.
    EXPECT_EQ(ReadFileBytes(folder + lookAlikes[0]), "not a leftover");
}

namespace {

// `count` deleted records of the small table, each linked to the one deleted before it (the first to -1), or
// all to -1, as when every deletion started a chain of its own.
QByteArray DeletedRecords(int count, bool chained) {
    // Record i links to i, which is the 1-based number of record i - 1; with three records the
    // links are -1, 1 and 2.
    QByteArray records;
    for (int i = 0; i < count; ++i)
        records += SmallRecord(chained && i > 0 ? i : -1, "gone", i);
    return records;
}

} // namespace

TEST_F(TableFileTest, Open_CostsAWindowOfRecordsAndABitForEachDeletedRecordItRepairs_NothingForHoles) {
    // A quarter megabyte of records is read at a time; a repair of the chain head keeps a bit for each
    // deleted record it looks at, in a list that grows by doubling.
    const auto allowed = [](int64_t records) { return size_t(256 * 1024 + 64 * 1024 + records / 4); };
    constexpr int many = 200'000;
    QByteArray ten;
    // Only index 3 is deleted, so it is the whole chain and the head is its 1-based number 4, as
    // the expected {9, 1, 4} shows.
    for (int i = 0; i < 10; ++i)
        ten += SmallRecord(i == 3 ? -1 : 0, "kept", i);
    const struct {
        const char* Name;
        QByteArray Records;
        TTestCounts Counts;
        int64_t SparseTail;
        TTestCounts Seen;
    } cases[] = {
        {"ten records, one deleted, and a sparse tail of 64 GiB",
         ten,
         {9, 1, 4},
         int64_t(64) << 30,
         {9, 1, 4}},
        {"the same, its deletion cut off", ten, {10, 0, -1}, int64_t(64) << 30, {9, 1, 4}},
        {"deleted records on one chain", DeletedRecords(many, true), {0, many, many}, 0, {0, many, many}},
        {"the same, the last deletion cut off",
         DeletedRecords(many, true),
         {1, many - 1, many - 1},
         0,
         {0, many, many}},
        {"deleted records of chains of one, counts that disagree",
         DeletedRecords(many, false),
         {1, many - 1, -1},
         0,
         {0, many, many}},
    };
    for (const auto& c : cases) {
        for (const bool readOnly : {true, false}) {
            SCOPED_TRACE(std::string(c.Name) + (readOnly ? ", read-only" : ", writable"));
            Write({c.Records}, c.Counts);
            if (c.SparseTail > 0) {
                // The 64 GiB of holes must cost neither memory nor a change to the counts.
                ASSERT_TRUE(QFile::resize(Path, QFileInfo(Path).size() + c.SparseTail));
            }
            // Only allocations made while the table is opened count toward the peak.
            const TAllocationCounter counter;
            const TTableFile file(Path, readOnly);
            EXPECT_LE(counter.Peak(), allowed(c.Seen.Live + c.Seen.Deleted));
            EXPECT_EQ(file.Header().LiveCount, c.Seen.Live);
            EXPECT_EQ(file.Header().DeletedCount, c.Seen.Deleted);
            EXPECT_EQ(file.Header().ChainHead, c.Seen.ChainHead);
        }
    }
}

TEST_F(TableFileTest, MemoryThatRunsOut_IsTheTablesErrorAndTheHandleWorksOnceThereIsSomeAgain) {
    // Enough records that a window of them takes a quarter megabyte.
    std::vector<QByteArray> records(20'000, SmallRecord(0, "kept", 1));
    Write(records, {20'000, 0, -1});
    TTableFile reader(Path, true);
    // Both handles are opened before the outside deletion, so they hold views taken before it.
    TTableFile deleter(Path, false);
    // Another handle's change, so that the deleter counts every record before it deletes.
    TTableFile(Path, false).MarkDeleted(0);
    QByteArray record(SmallRecordSize, '\0');
    const std::vector<std::pair<const char*, std::function<void()>>> accesses = {
        {"open for reading", [&] { TTableFile(Path, true); }},
        {"open for writing", [&] { TTableFile(Path, false); }},
        {"read a record", [&] { reader.ReadRecord(5, reinterpret_cast<uint8_t*>(record.data())); }},
        {"delete", [&] { deleter.MarkDeleted(1); }},
    };
    for (const auto& [name, access] : accesses) {
        SCOPED_TRACE(name);
        QString message;
        {
            // The 64 KiB given here is less than the quarter megabyte a window takes, so each
            // access runs short of memory.
            const TAllocationCounter shortOfMemory(64 * 1024);
            try {
                access();
            } catch (const EBinaryDataSetError& e) {
                message = e.message();
            }
        }
        EXPECT_EQ(message, "Недостаточно памяти для работы с файлом таблицы \"" + Path + "\".");
        // With the counter gone, the same access must succeed on the same handle.
        EXPECT_NO_THROW(access());
    }
    EXPECT_EQ(Read(reader, 5), records[5]);
    // Two deleted records: index 0 from the temporary handle and index 1 from the deleter's retry,
    // since the failed attempt changed nothing.
    EXPECT_EQ(LE32At(ReadFileBytes(Path), 28), 2);
}
