// What the tests of leftovers need: another program caught at a moment of its work, pids that have ended, and
// files that only look like what a killed program leaves.
#pragma once

#include "framework/NewFile.h"

#include <QDir>
#include <QFile>
#include <QStringList>
#include <chrono>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// A forked child of the test runs Work; at the moment it reaches (a fault's callback calls Moment) it is
// killed there, or it waits there, still alive, until the test lets it go.
class TChildAtAMoment {
public:
    enum TEnd { Killed, Waits };

    // Returns once the child is at the moment (Reached), dead when killed there, or has ended without it.
    TChildAtAMoment(TEnd End, const std::function<void(const std::function<void()>& Moment)>& Work) {
        int there[2];
        if (pipe(there) != 0 || pipe(Release) != 0)
            return;
        Pid = fork();
        if (Pid == 0) {
            alarm(60); // a guard against a test that never lets go
            close(there[0]);
            Work([&] {
                char byte = 'M';
                if (write(there[1], &byte, 1) != 1 || End == Killed)
                    _exit(0);
                [[maybe_unused]] const ssize_t got = read(Release[0], &byte, 1);
            });
            _exit(0);
        }
        close(there[1]);
        char byte = 0;
        Reached = Pid > 0 && read(there[0], &byte, 1) == 1;
        close(there[0]);
        if (!Reached || End == Killed)
            Let();
    }
    ~TChildAtAMoment() { Let(); }
    TChildAtAMoment(const TChildAtAMoment&) = delete;
    TChildAtAMoment& operator=(const TChildAtAMoment&) = delete;

    bool Reached = false;
    pid_t Pid = -1; // kept after its end

    // Lets a waiting child go on, and waits for its end: its pid then names no process.
    void Let() {
        if (Pid <= 0 || Ended)
            return;
        Ended = true;
        [[maybe_unused]] const ssize_t written = write(Release[1], "x", 1);
        int status = 0;
        waitpid(Pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status)) << "the child ended on its own";
        close(Release[0]);
        close(Release[1]);
    }

private:
    int Release[2] = {-1, -1};
    bool Ended = false;
};

// The pid of a process that has ended: a name that carries it belongs to a maker that is gone.
inline pid_t EndedPid() {
    const pid_t pid = fork();
    if (pid == 0)
        _exit(0);
    waitpid(pid, nullptr, 0);
    return pid;
}

// The clock by which leftovers' ages are told while it lives: a day after the moment it was made, so that
// every file made in the test looks a day old unless the test stamps it later.
class TLeftoverClock {
public:
    TLeftoverClock() : Previous(SetLeftoverClock([now = Now] { return now; })) {}
    ~TLeftoverClock() { SetLeftoverClock(Previous); }
    TLeftoverClock(const TLeftoverClock&) = delete;
    TLeftoverClock& operator=(const TLeftoverClock&) = delete;

    // Gives Path the modification time Now + Offset.
    void Stamp(const QString& Path, std::chrono::minutes Offset) const {
        const auto since = (Now + Offset).time_since_epoch();
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since);
        const timespec times[2] = {
            {0, UTIME_OMIT},
            {time_t(seconds.count()), long(std::chrono::nanoseconds(since - seconds).count())}};
        EXPECT_EQ(utimensat(AT_FDCWD, QFile::encodeName(Path).constData(), times, 0), 0)
            << Path.toStdString();
    }

    const std::chrono::system_clock::time_point Now =
        std::chrono::system_clock::now() + std::chrono::hours(24);

private:
    TWallClock Previous;
};

// Files in Folder that look like the temporaries "<Target>.<pid>.<n>.tmp" of a maker that is gone and are
// not: names of other forms, a pid that lives (init's), a folder, a link, and two of the form with an ended
// pid and a free lock that were changed just now by another computer, whose clock runs twenty minutes behind
// or ahead of Clock. The last name returned has the form and an ended pid: the test has another process hold
// its lock, as a maker on another computer would. Everything else is a day old by Clock.
inline QStringList MakeLookAlikes(const QString& Folder, const QString& Target, const TLeftoverClock& Clock) {
    using namespace std::chrono_literals;
    const QString gone = Target + "." + QString::number(EndedPid());
    const QString folder = gone + ".0.tmp";
    const QString link = gone + ".1.tmp";
    const QString locked = gone + ".2.tmp";
    const std::pair<QString, std::chrono::minutes> fresh[] = {{gone + ".3.tmp", -20min},
                                                              {gone + ".4.tmp", 20min}};
    QStringList files = {Target + ".tmp",  gone + ".tmp",       gone + ".0.bak", Target + ".x.0.tmp",
                         gone + ".00.tmp", Target + ".1.0.tmp", fresh[0].first,  fresh[1].first};
    for (const QString& name : files + QStringList{locked}) {
        QFile file(Folder + name);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("not a leftover");
    }
    for (const auto& [name, offset] : fresh)
        Clock.Stamp(Folder + name, offset);
    EXPECT_TRUE(QDir(Folder).mkdir(folder));
    EXPECT_TRUE(QFile::link(Folder + files[0], Folder + link));
    return files << folder << link << locked;
}

// Removes the temporaries in Folder, as an add on another computer once did that took a copy at work for a
// killed program's leftover.
inline void RemoveTemporaries(const QString& Folder) {
    for (const QString& name : QDir(Folder).entryList({QStringLiteral("*.tmp")}, QDir::Files | QDir::Hidden))
        EXPECT_TRUE(QFile::remove(Folder + name)) << name.toStdString();
}

// Every entry of Folder, files, folders and links alike, by name.
inline QStringList Entries(const QString& Folder) {
    return QDir(Folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                                  QDir::Name);
}
