// Writing beside, naming without replacing, filling in place where a file system cannot name that way, and
// the removal of what a killed maker left.
#include "framework/NewFile.h"

#include "framework/StreamIO.h"
#include "framework/TickCount.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Another program holds a file's lock for a few writes: the wait is the one the table's handles make.
constexpr uint32_t LockWaitMs = 5000;
constexpr std::chrono::milliseconds LockRetryInterval{5};
constexpr qint64 ChunkBytes = 1 << 16;

// A maker changes its temporary with every write and names it moments after the last, so one that nobody has
// changed for half an hour is no copy at work. Its times are the file system's (on a share the server's, or
// the writing computer's) and now is this computer's: the half hour also covers the clocks of computers on a
// share that run up to twenty minutes behind this one.
constexpr std::chrono::minutes LeftoverAge{30};

TWallClock leftoverClock;

std::chrono::system_clock::time_point TimeOf(const timespec& time) {
    return std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::seconds(time.tv_sec) + std::chrono::nanoseconds(time.tv_nsec)));
}

// The later of the content's and the status's change: a share's client may stamp the one by its own clock and
// the server the other. A change stamped ahead of now was made by a clock ahead of this one, just now.
bool UnchangedForLong(const struct stat& info) {
    const auto now = leftoverClock ? leftoverClock() : std::chrono::system_clock::now();
    return now - std::max(TimeOf(info.st_mtim), TimeOf(info.st_ctim)) >= LeftoverAge;
}

// renameat2 with RENAME_NOREPLACE on a file system that cannot refuse in that call: EINVAL for the flag it
// does not know (VirtualBox shared folders, FUSE, SMB), ENOSYS from a kernel without the call, EOPNOTSUPP
// from some others. Any other answer, EEXIST above all, is the call's own.
bool RenameUnsupported(int error) {
    return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP;
}

// link on a file system without hard links: EPERM from the kernel for one that has no link operation
// (VirtualBox shared folders), EOPNOTSUPP from SMB servers, ENOSYS from FUSE mounts. The temporary is this
// program's own new file in a folder it has just written into, so EPERM cannot be a refusal of rights.
bool LinkUnsupported(int error) {
    return error == EPERM || error == EOPNOTSUPP || error == ENOSYS;
}

void CloseKeepingErrno(int fd) {
    const int saved = errno;
    ::close(fd);
    errno = saved;
}

// The exclusive lock, waited for as the table's handles wait: false with errno EWOULDBLOCK when another
// program keeps it, or with the reason the file system refuses locks.
bool LockExclusive(int fd) {
    int error = 0;
    RetryFor(LockWaitMs, LockRetryInterval, [&] {
        error = flock(fd, LOCK_EX | LOCK_NB) == 0 ? 0 : errno;
        // An interrupted call is only "not yet", as a lock held elsewhere is; a refusal is final.
        return error != EWOULDBLOCK && error != EINTR;
    });
    errno = error == EINTR ? EWOULDBLOCK : error;
    return error == 0;
}

// Source's bytes from `from` on, written at the same offsets of fd and synced.
bool CopyFrom(QIODevice& Source, int fd, qint64 from) {
    if (!Source.seek(from)) {
        errno = EIO;
        return false;
    }
    std::vector<char> buffer(static_cast<size_t>(ChunkBytes));
    for (qint64 offset = from, got; (got = Source.read(buffer.data(), ChunkBytes)) != 0; offset += got)
        if (got < 0 || !WriteExactAt(fd, buffer.data(), got, offset)) {
            if (got < 0 || errno == 0)
                errno = EIO;
            return false;
        }
    return fsync(fd) == 0;
}

// Whether the first `count` bytes of fd are those of Source.
bool HoldsStartOf(int fd, QIODevice& Source, qint64 count) {
    if (!Source.seek(0))
        return false;
    std::vector<char> ours(static_cast<size_t>(ChunkBytes));
    std::vector<char> theirs(static_cast<size_t>(ChunkBytes));
    for (qint64 offset = 0; offset < count;) {
        const qint64 n = std::min(ChunkBytes, count - offset);
        if (Source.read(ours.data(), n) != n || !ReadExactAt(fd, theirs.data(), n, offset) ||
            std::memcmp(ours.data(), theirs.data(), size_t(n)) != 0)
            return false;
        offset += n;
    }
    return true;
}

// Under fd's exclusive lock: when the file holds the start of Source, the rest is written after it. False
// with errno EEXIST when it holds anything else. A fill in place and the completion of one cut off are the
// same step, so that whichever of two programs gets the lock first fills the file and the other finds it
// whole.
bool CompleteLocked(int fd, QIODevice& Source) {
    struct stat info {};
    if (fstat(fd, &info) != 0)
        return false;
    if (info.st_size > Source.size() || !HoldsStartOf(fd, Source, info.st_size)) {
        errno = EEXIST;
        return false;
    }
    return CopyFrom(Source, fd, info.st_size);
}

// Target is there: only a shorter regular file that holds the start of Source is completed; any other file
// gives EEXIST without being opened for long.
bool CompleteExisting(QIODevice& Source, const QByteArray& target) {
    struct stat named {};
    if (lstat(target.constData(), &named) != 0)
        return false;
    errno = EEXIST;
    if (!S_ISREG(named.st_mode) || named.st_size >= Source.size())
        return false;
    const int fd = ::open(target.constData(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        errno = EEXIST;
        return false;
    }
    struct stat own {};
    bool completed = false;
    if (fstat(fd, &own) != 0 || own.st_dev != named.st_dev || own.st_ino != named.st_ino)
        errno = EEXIST;
    else
        completed = LockExclusive(fd) && CompleteLocked(fd, Source);
    CloseKeepingErrno(fd);
    return completed;
}

// Where nothing can take a name whole: Target is created, and its lock is held until the content is whole
// and synced. Another program that opens it in the moment before the lock is had finds it empty, which no
// reader takes for a table or a picture; one that completes it then leaves it whole for this one.
bool FillInPlace(QIODevice& Source, const QByteArray& target) {
    const int fd = ::open(target.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0)
        return errno == EEXIST && CompleteExisting(Source, target);
    const bool filled = LockExclusive(fd) && CompleteLocked(fd, Source);
    CloseKeepingErrno(fd);
    return filled;
}

enum class TNaming { Named, Linked, Unsupported, Failed };

// A new file beside Target whose name tells the process that made it, locked by that process while it
// lives and new when it is not yet locked, so that RemoveLeftovers can tell a temporary at work from one
// that a kill left. At its end the temporary name goes first and the lock after it, so that the name never
// looks abandoned.
class TBesideFile {
public:
    explicit TBesideFile(const QString& Target) {
        for (int n = 0; Fd < 0; ++n) {
            Name = QFile::encodeName(QStringLiteral("%1.%2.%3.tmp").arg(Target).arg(getpid()).arg(n));
            Fd = ::open(Name.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (Fd < 0 && errno != EEXIST)
                return;
        }
        // Where the file system has no locks, RemoveLeftovers cannot take one either and leaves the file.
        flock(Fd, LOCK_EX | LOCK_NB);
    }
    ~TBesideFile() {
        if (Fd < 0)
            return;
        const int saved = errno;
        if (!Renamed)
            unlink(Name.constData());
        ::close(Fd);
        errno = saved;
    }
    TBesideFile(const TBesideFile&) = delete;
    TBesideFile& operator=(const TBesideFile&) = delete;

    bool Write(QIODevice& Source) const { return Fd >= 0 && CopyFrom(Source, Fd, 0); }
    int Handle() const { return Fd; }

    TNaming NameNoReplace(const QByteArray& target) {
        if (renameat2(AT_FDCWD, Name.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) == 0) {
            Renamed = true;
            return TNaming::Named;
        }
        if (!RenameUnsupported(errno))
            return TNaming::Failed;
        // The link refuses an existing name as well; the temporary name goes when this object does.
        if (link(Name.constData(), target.constData()) == 0)
            return TNaming::Linked;
        return LinkUnsupported(errno) ? TNaming::Unsupported : TNaming::Failed;
    }

    bool NameReplacing(const QByteArray& target) {
        Renamed = rename(Name.constData(), target.constData()) == 0;
        return Renamed;
    }

private:
    QByteArray Name;
    int Fd = -1;
    bool Renamed = false;
};

} // namespace

bool WriteNewFile(QIODevice& Source, const QString& Target) {
    const QByteArray target = QFile::encodeName(Target);
    struct stat existing {};
    if (lstat(target.constData(), &existing) == 0)
        return CompleteExisting(Source, target);
    TNaming naming = TNaming::Failed;
    int error = 0;
    {
        TBesideFile beside(Target);
        naming = beside.Write(Source) ? beside.NameNoReplace(target) : TNaming::Failed;
        error = errno;
    }
    switch (naming) {
    case TNaming::Named:
    case TNaming::Linked:
        return true;
    case TNaming::Unsupported:
        return FillInPlace(Source, target);
    case TNaming::Failed:
        break;
    }
    // Another file took the name meanwhile; it may be a fill in place of this same content. A temporary that
    // vanished was taken for a leftover by another program, which may have put the same content at the name
    // since: whatever file has it now came first.
    if (error == EEXIST || (error == ENOENT && lstat(target.constData(), &existing) == 0))
        return CompleteExisting(Source, target);
    errno = error;
    return false;
}

bool ReplaceFile(QIODevice& Source, const QString& Target, mode_t Mode) {
    TBesideFile beside(Target);
    return beside.Handle() >= 0 && fchmod(beside.Handle(), Mode) == 0 && beside.Write(Source) &&
           beside.NameReplacing(QFile::encodeName(Target));
}

void RemoveLeftovers(const QString& Folder, const QString& TargetName) {
    // The name, the pid and the number of the temporary: nine digits hold any pid a kernel gives.
    static const QRegularExpression leftover(
        QStringLiteral(R"(^(.+)\.([1-9][0-9]{0,8})\.(0|[1-9][0-9]{0,8})\.tmp$)"));
    const QDir folder(Folder);
    for (QDirIterator it(Folder, {QStringLiteral("*.tmp")}, QDir::Files | QDir::Hidden | QDir::NoSymLinks);
         it.hasNext();) {
        const QString name = it.nextFileInfo().fileName();
        const QRegularExpressionMatch match = leftover.match(name);
        if (!match.hasMatch() || (!TargetName.isEmpty() && match.captured(1) != TargetName))
            continue;
        // Its maker may be alive: a process of that pid here, or one elsewhere (another machine, another pid
        // namespace) that holds the file's lock or has changed the file lately, before its lock.
        if (kill(pid_t(match.captured(2).toInt()), 0) == 0 || errno != ESRCH)
            continue;
        const QByteArray path = QFile::encodeName(folder.filePath(name));
        const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat own {};
        struct stat named {};
        // A shared lock is enough to learn that no maker holds its exclusive one, and it lets the readers of
        // a table that this is a second name of go on. It is tried only on a file left alone for long, so
        // that it never stands in the way of a maker that is about to lock its new temporary.
        if (fstat(fd, &own) == 0 && S_ISREG(own.st_mode) && UnchangedForLong(own) &&
            flock(fd, LOCK_SH | LOCK_NB) == 0 && lstat(path.constData(), &named) == 0 &&
            named.st_dev == own.st_dev && named.st_ino == own.st_ino)
            unlink(path.constData());
        ::close(fd);
    }
}

TWallClock SetLeftoverClock(TWallClock Clock) {
    std::swap(leftoverClock, Clock);
    return Clock;
}
