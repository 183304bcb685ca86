// The table file under kills: at random moments, and in a deletion just before or after its link word, among
// the changes of handles that stay open.
#include "binary-dataset/tests/TableChild.h"

#include <QTemporaryDir>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

enum class TFate { Live, Deleting, Deleted };

struct TChildReports {
    std::map<int, TFate> Fates;
    int HighestId = 0;
};

// Runs the child on the table from `firstId`, kills it after `killAfter` reports and takes in every report it
// made before it died.
void RunAndKill(const QString& path, unsigned seed, int firstId, int killAfter, TChildReports& reports) {
    const TChildProcess started = StartChild(path, seed, firstId);
    ASSERT_GE(started.Reports, 0);
    const pid_t child = started.Pid;
    FILE* out = fdopen(started.Reports, "r");
    char what = 0;
    int id = 0;
    for (int seen = 0; std::fscanf(out, " %c %d", &what, &id) == 2; ++seen) {
        if (seen == killAfter)
            kill(child, SIGKILL);
        reports.Fates[id] = what == 'A' ? TFate::Live : what == 'd' ? TFate::Deleting : TFate::Deleted;
        reports.HighestId = std::max(reports.HighestId, id);
    }
    std::fclose(out);
    kill(child, SIGKILL); // in case it ended its output some other way
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the child failed on its own";
}

} // namespace

TEST(BinaryDataSetCrash, KilledWhileAppendingAndDeleting_ReopensWithEveryReturnedAppend) {
    QTemporaryDir dir;
    const QString path = dir.filePath("crash.dat");
    CreateChildTable(path);
    std::mt19937 random(20240315);
    TChildReports reports;
    for (int round = 0; round < 25; ++round) {
        RunAndKill(path, unsigned(random()), reports.HighestId + 1, int(random() % 400), reports);
        const int highestReported = reports.HighestId;

        TBinaryDataSet data;
        data.SetTableName(path);
        ASSERT_NO_THROW(data.Open()) << "round " << round;
        std::set<int> live;
        for (data.First(); !data.Eof(); data.Next()) {
            const int id = data.FieldByName("ID").AsInteger();
            EXPECT_TRUE(live.insert(id).second) << "record " << id << " twice";
            const auto fate = reports.Fates.find(id);
            if (fate == reports.Fates.end()) {
                EXPECT_GT(id, highestReported) << "only the append cut off by the kill is unreported";
                reports.HighestId = std::max(reports.HighestId, id);
                reports.Fates[id] = TFate::Live; // it made it: from now on it must stay
            } else {
                EXPECT_NE(fate->second, TFate::Deleted) << "record " << id << " came back";
            }
        }
        for (auto& [id, fate] : reports.Fates) {
            if (fate == TFate::Live) {
                EXPECT_TRUE(live.count(id))
                    << "record " << id << " was appended and is lost, round " << round;
            }
            if (fate == TFate::Deleting)
                fate = live.count(id) ? TFate::Live : TFate::Deleted;
        }
        EXPECT_EQ(data.GetRecordCount(), int(live.size())) << "round " << round;
    }
}

#if defined(__x86_64__)

namespace {

// Where a deletion is cut off: before its link word is written (its header names the record already), or
// right after (its counts are not written yet).
enum class TCut { BeforeLinkWord, AfterLinkWord };

// Runs the child with `task` under ptrace and kills it at its `killAt`-th 4-byte pwrite: the link word of a
// deletion, the only write of the table file of that size.
void KillInDeletion(const QString& path, const std::vector<std::string>& task, int killAt, TCut cut) {
    TChildCommand command(path, task);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        execv(CRASH_CHILD, command.Argv());
        _exit(127);
    }
    int status = 0;
    waitpid(child, &status, 0); // stopped at its exec
    ASSERT_TRUE(WIFSTOPPED(status));
    ptrace(PTRACE_SETOPTIONS, child, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL);
    int seen = 0;
    bool entering = false;
    int signal = 0;
    for (;;) {
        ptrace(PTRACE_SYSCALL, child, nullptr, reinterpret_cast<void*>(intptr_t(signal)));
        waitpid(child, &status, 0);
        ASSERT_TRUE(WIFSTOPPED(status)) << "the child ended on its own";
        signal = 0;
        if (WSTOPSIG(status) != (SIGTRAP | 0x80)) {
            signal = WSTOPSIG(status);
            continue;
        }
        entering = !entering;
        user_regs_struct regs{};
        ptrace(PTRACE_GETREGS, child, nullptr, &regs);
        if (regs.orig_rax != SYS_pwrite64 || regs.rdx != 4)
            continue;
        seen += entering;
        if (seen == killAt && (entering ? cut == TCut::BeforeLinkWord : regs.rax == 4)) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            return;
        }
    }
}

int CountVisible(const QString& path, bool readOnly) {
    TBinaryDataSet data;
    data.SetTableName(path);
    data.SetReadOnly(readOnly);
    data.Open();
    int count = 0;
    for (data.First(); !data.Eof(); data.Next())
        ++count;
    EXPECT_EQ(data.GetRecordCount(), count) << (readOnly ? "read-only" : "writable");
    return count;
}

} // namespace

TEST(BinaryDataSetCrash, KilledInADeletion_ReopenCountsTheVisibleRecordsAndChainsEveryDeletedOne) {
    QTemporaryDir dir;
    const QString path = dir.filePath("crash.dat");
    CreateChildTable(path);
    int firstId = 1;
    const struct {
        int KillAt;
        TCut Cut;
    } kills[] = {{1, TCut::AfterLinkWord}, {3, TCut::AfterLinkWord},  {2, TCut::BeforeLinkWord},
                 {2, TCut::AfterLinkWord}, {5, TCut::BeforeLinkWord}, {1, TCut::BeforeLinkWord},
                 {5, TCut::AfterLinkWord}};
    for (const auto& [killAt, cut] : kills) {
        const bool linked = cut == TCut::AfterLinkWord;
        SCOPED_TRACE("kill at " + std::to_string(killAt) + (linked ? " after" : " before") +
                     " the link word");
        KillInDeletion(path, {std::to_string(killAt * 7919), std::to_string(firstId)}, killAt, cut);
        firstId += 1000;
        const QByteArray crashed = ReadFileBytes(path);
        const int live = CountVisible(path, true);
        EXPECT_EQ(ReadFileBytes(path), crashed) << "a read-only open writes nothing";
        // The header already names the record whose deletion was cut off; its counts come last.
        const int32_t cutOff = LE32At(crashed, 24);
        EXPECT_EQ(ChildLinkOf(crashed, cutOff) != 0, linked);
        EXPECT_EQ(LE32At(crashed, 12), linked ? live + 1 : live);
        EXPECT_EQ(CountVisible(path, false), live);
        const QByteArray repaired = ReadFileBytes(path);
        ExpectSoundTable(repaired, live);
        // With its link word, the record is deleted and heads the chain; without, it lives, and the chain is
        // the one from before.
        EXPECT_EQ(LE32At(repaired, 24) == cutOff, linked);
        EXPECT_EQ(ChildLinkOf(repaired, cutOff) != 0, linked);
    }
}

namespace {

QByteArray ChildRecord(int id) {
    QByteArray record;
    AppendLE32(record, 0);
    AppendLE32(record, id);
    return record + QByteArray("record").leftJustified(24, '\0');
}

// The physical number of each record of the child's table by its ID, from 1.
std::map<int, int32_t> NumbersById(const QByteArray& bytes) {
    std::map<int, int32_t> numbers;
    for (int32_t number = 1; number <= ChildPhysicalCount(bytes); ++number)
        numbers[LE32At(bytes, ChildDataStart + (number - 1) * ChildRecordSize + 4)] = number;
    return numbers;
}

} // namespace

TEST(BinaryDataSetCrash, DeletionsCutOffAmongChangesOfLongLivedHandles_LeaveEveryDeletedRecordOnTheChain) {
    QTemporaryDir dir;
    const QString path = dir.filePath("crash.dat");
    CreateChildTable(path);
    // Handles opened once and kept, as the records viewer keeps its table open all day.
    std::vector<std::unique_ptr<TTableFile>> handles;
    for (int i = 0; i < 3; ++i)
        handles.push_back(std::make_unique<TTableFile>(path, false));
    std::map<int, bool> live; // what each record must be, by ID
    enum class TKind { Append, Delete, Rewrite, CutOff, Reopen };
    struct TStep {
        TKind Kind;
        int Handle;
        int Id;
        TCut Cut = TCut::AfterLinkWord;
    };
    const auto run = [&](const TStep& step) {
        SCOPED_TRACE("step " + std::to_string(int(step.Kind)) + " of handle " + std::to_string(step.Handle) +
                     " on record " + std::to_string(step.Id));
        const QByteArray record = ChildRecord(step.Id);
        const auto* bytes = reinterpret_cast<const uint8_t*>(record.constData());
        TTableFile& handle = *handles[size_t(step.Handle)];
        const int64_t n = NumbersById(ReadFileBytes(path))[step.Id] - 1;
        switch (step.Kind) {
        case TKind::Append:
            handle.Append(bytes);
            live[step.Id] = true;
            break;
        case TKind::Delete:
            EXPECT_EQ(handle.MarkDeleted(n), live[step.Id]);
            live[step.Id] = false;
            break;
        case TKind::Rewrite:
            if (live[step.Id])
                handle.Rewrite(n, bytes);
            else
                EXPECT_THROW(handle.Rewrite(n, bytes), EBinaryDataSetError);
            break;
        case TKind::CutOff:
            KillInDeletion(path, {"delete", std::to_string(step.Id)}, 1, step.Cut);
            live[step.Id] = step.Cut == TCut::BeforeLinkWord;
            break;
        case TKind::Reopen:
            handles[size_t(step.Handle)] = std::make_unique<TTableFile>(path, false);
            break;
        }
        // Every record as it must be, and the counts and chain head that an open takes from the file: the
        // chain from the head passes every deleted record once.
        const QByteArray after = ReadFileBytes(path);
        const std::map<int, int32_t> numbers = NumbersById(after);
        int liveRecords = 0;
        for (const auto& [id, isLive] : live) {
            EXPECT_EQ(ChildLinkOf(after, numbers.at(id)) == 0, isLive) << "record " << id;
            liveRecords += isLive;
        }
        const TTableHeader seen = TTableFile(path, true).Header();
        EXPECT_EQ(seen.LiveCount, liveRecords);
        EXPECT_EQ(seen.DeletedCount, int(live.size()) - liveRecords);
        ExpectWholeChain(after, seen.ChainHead);
        // A deletion leaves the file itself sound, whatever was cut off before it.
        if (step.Kind == TKind::Delete)
            ExpectSoundTable(after, liveRecords);
    };

    // The records viewer (handle 0) keeps the table open while the acquisition program (handle 1) appends
    // record 11, a third program's deletion of it is cut off, and the viewer deletes record 10.
    for (int id = 1; id <= 10; ++id)
        run({TKind::Append, 1, id});
    run({TKind::Delete, 1, 4});
    run({TKind::Delete, 1, 8});
    run({TKind::Append, 1, 11});
    run({TKind::CutOff, 2, 11});
    run({TKind::Delete, 0, 10});
    EXPECT_EQ(ExpectWholeChain(ReadFileBytes(path), LE32At(ReadFileBytes(path), 24)),
              (std::vector<int32_t>{10, 11, 8, 4}));
    // A deletion cut off right after the viewer's own, with nothing between them.
    run({TKind::Delete, 0, 9});
    run({TKind::CutOff, 2, 7});
    run({TKind::Delete, 0, 6});
    EXPECT_EQ(ExpectWholeChain(ReadFileBytes(path), LE32At(ReadFileBytes(path), 24)),
              (std::vector<int32_t>{6, 7, 9, 10, 11, 8, 4}));

    // Then at random, a few deletions cut off at either point among the changes of the three handles.
    std::mt19937 random(4511);
    for (int step = 0, nextId = 12; step < 40; ++step) {
        std::vector<int> liveIds;
        for (const auto& [id, isLive] : live)
            if (isLive)
                liveIds.push_back(id);
        const TKind kind = TKind(random() % 5);
        const int handle = int(random() % handles.size());
        const int anyId = int(random() % live.size()) + 1;
        const int liveId = liveIds.empty() ? 0 : liveIds[random() % liveIds.size()];
        if (kind == TKind::Append || (kind == TKind::CutOff && liveIds.empty()))
            run({TKind::Append, handle, nextId++});
        else if (kind == TKind::CutOff)
            run({kind, handle, liveId, random() % 2 ? TCut::AfterLinkWord : TCut::BeforeLinkWord});
        else
            run({kind, handle, anyId});
    }
}

#endif
