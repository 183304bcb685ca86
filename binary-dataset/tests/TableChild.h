// The child process that works on a table beside a test (CrashChild.cpp), and the layout every table it
// leaves behind must have.
#pragma once

#include "binary-dataset/bindata.h"
#include "binary-dataset/tests/TableBytes.h"

#include <gtest/gtest.h>
#include <set>
#include <spawn.h>
#include <string>
#include <unistd.h>
#include <vector>

extern char** environ;

// The child's table: ID integer and TEXT string 20, 32-byte records.
constexpr int ChildRecordSize = 4 + 4 + 24;
constexpr int ChildDataStart = 36 + 2 * 41;

inline void CreateChildTable(const QString& path) {
    TBinaryDataSet data;
    data.SetTableName(path);
    data.FieldDefs.Add("ID", ftInteger);
    data.FieldDefs.Add("TEXT", ftString, 20);
    data.CreateTable();
}

struct TChildProcess {
    pid_t Pid = -1;
    int Reports = -1; // the read end of its standard output
};

// The child's command line as exec takes it: the program, the table and its task (see CrashChild.cpp).
class TChildCommand {
public:
    TChildCommand(const QString& path, std::vector<std::string> task) : Words(std::move(task)) {
        Words.insert(Words.begin(), {CRASH_CHILD, path.toLocal8Bit().toStdString()});
        for (std::string& word : Words)
            Pointers.push_back(word.data());
        Pointers.push_back(nullptr);
    }
    char** Argv() { return Pointers.data(); }

private:
    std::vector<std::string> Words;
    std::vector<char*> Pointers;
};

// Starts the child on the table: with `count`, it appends that many records from `firstId` and ends;
// without, it appends and deletes at random until it is killed.
inline TChildProcess StartChild(const QString& path, unsigned seed, int firstId, int count = 0) {
    TChildProcess child;
    int pipeFds[2];
    if (pipe(pipeFds) != 0)
        return child;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    std::vector<std::string> task = {std::to_string(seed), std::to_string(firstId)};
    if (count > 0)
        task.push_back(std::to_string(count));
    TChildCommand command(path, task);
    const int spawned = posix_spawn(&child.Pid, CRASH_CHILD, &actions, nullptr, command.Argv(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipeFds[1]);
    EXPECT_EQ(spawned, 0);
    child.Reports = pipeFds[0];
    return child;
}

inline int32_t ChildLinkOf(const QByteArray& bytes, int32_t number) {
    return LE32At(bytes, ChildDataStart + (number - 1) * ChildRecordSize);
}

inline int ChildPhysicalCount(const QByteArray& bytes) {
    return int((bytes.size() - ChildDataStart) / ChildRecordSize);
}

// The chain from `head` along the link words, which must pass every deleted record of the table exactly once
// and end at -1; returns the records it passes, in its order.
inline std::vector<int32_t> ExpectWholeChain(const QByteArray& bytes, int32_t head) {
    std::set<int32_t> deleted;
    for (int32_t number = 1; number <= ChildPhysicalCount(bytes); ++number)
        if (ChildLinkOf(bytes, number) != 0)
            deleted.insert(number);
    std::vector<int32_t> chain;
    std::set<int32_t> passed;
    for (int32_t number = head; number != -1; number = ChildLinkOf(bytes, number)) {
        if (!deleted.count(number) || !passed.insert(number).second) {
            ADD_FAILURE() << "the chain reaches " << number << ", not a deleted record it has not passed";
            break;
        }
        chain.push_back(number);
    }
    EXPECT_EQ(passed, deleted) << "the deleted records the chain from " << head << " passes";
    return chain;
}

// Every byte the format fixes, the counts against the link words, the size against the counts and the
// chain from the head through every deleted record.
inline void ExpectSoundTable(const QByteArray& bytes, int liveRecords) {
    ASSERT_GE(bytes.size(), ChildDataStart);
    const int physical = ChildPhysicalCount(bytes);
    EXPECT_EQ((bytes.size() - ChildDataStart) % ChildRecordSize, 0) << "no partial record";
    EXPECT_EQ(bytes.left(4), QByteArray("BDS\x1A"));
    EXPECT_EQ(LE32At(bytes, 4), 13);
    EXPECT_EQ(LE32At(bytes, 8), ChildRecordSize);
    EXPECT_EQ(LE32At(bytes, 12), liveRecords);
    EXPECT_EQ(LE32At(bytes, 16), 2);
    EXPECT_EQ(LE32At(bytes, 20), -1);
    EXPECT_EQ(LE32At(bytes, 28), physical - liveRecords);
    EXPECT_EQ(LE32At(bytes, 32), ChildDataStart);
    EXPECT_EQ(bytes.mid(36, 2 * 41),
              TableBytes({{"ID", ftInteger, 4, 0}, {"TEXT", ftString, 24, 20}}).mid(36));
    int live = 0;
    for (int32_t number = 1; number <= physical; ++number)
        live += ChildLinkOf(bytes, number) == 0;
    EXPECT_EQ(live, liveRecords);
    ExpectWholeChain(bytes, LE32At(bytes, 24));
}
