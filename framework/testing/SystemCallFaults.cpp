// The faults stand in front of the C library's functions: this program's definitions come first, and pass
// every call on to the next definition while no fault is set.
#include "framework/testing/SystemCallFaults.h"

#include <QFileInfo>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/types.h>
#include <utility>

namespace {

// The errno that faulted flock calls give; while it is 0, flock passes every call on whatever
// flockFailures holds.
std::atomic<int> flockError{0};
std::atomic<int> flockFailures{0}; // the calls still to fail; -1 for every call
// Counting happens only while a TFlockCalls lives; its constructor zeroes both counts before it
// turns counting on, so each counter starts from nothing.
std::atomic<bool> flockCounting{false};
std::atomic<int> flockCalls{0};
std::atomic<int> flockBlockingCalls{0};
int renameError = 0;
std::function<void()> beforeRename;
int linkError = 0;
std::function<void()> beforeLink;
std::function<void()> afterLink;
// Checked first in every pwrite, so that calls made while no cut is armed skip the lookup of the
// descriptor's path.
std::atomic<bool> cutArmed{false};
QString cutPath;
int64_t cutBytes = 0;
std::function<void()> afterCut;

// RTLD_NEXT finds the definition that comes after this program's in the search order, which is the
// C library's; each wrapper keeps the result in a function-local static, looked up on its first
// call.
template <typename Function> Function Next(const char* Name) {
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, Name));
}

} // namespace

// Times -1 never counts down and fails every call; Times 2 fails the next two calls, after which
// flock passes calls on again.
TFlockFault::TFlockFault(int Error, int Times) {
    flockError = Error;
    flockFailures = Times;
}

// Clearing the error alone turns the fault off, because flock tests the error before the count.
TFlockFault::~TFlockFault() {
    flockError = 0;
}

TFlockCalls::TFlockCalls() {
    flockCalls = 0;
    flockBlockingCalls = 0;
    flockCounting = true;
}

TFlockCalls::~TFlockCalls() {
    flockCounting = false;
}

int TFlockCalls::Calls() const {
    return flockCalls;
}

int TFlockCalls::Blocking() const {
    return flockBlockingCalls;
}

TRenameFault::TRenameFault(int Error, std::function<void()> Before) {
    renameError = Error;
    beforeRename = std::move(Before);
}

TRenameFault::~TRenameFault() {
    renameError = 0;
    beforeRename = nullptr;
}

TLinkFault::TLinkFault(int Error, std::function<void()> Before, std::function<void()> After) {
    linkError = Error;
    beforeLink = std::move(Before);
    afterLink = std::move(After);
}

TLinkFault::~TLinkFault() {
    linkError = 0;
    beforeLink = nullptr;
    afterLink = nullptr;
}

// Each row gives the errors of renameat2 and link on one kind of file system, 0 passing the call
// on; rows with both errors set are the ones where InPlace holds.
const TNamingCalls NamingCalls[7] = {
    {"local file system", 0, 0},
    {"without RENAME_NOREPLACE, with hard links", EINVAL, 0},
    {"VirtualBox shared folder", EINVAL, EPERM},
    {"SMB mount without hard links", EINVAL, EOPNOTSUPP},
    {"FUSE mount without hard links", EINVAL, ENOSYS},
    {"kernel without renameat2, no hard links", ENOSYS, EPERM},
    {"a mount that answers EOPNOTSUPP to both", EOPNOTSUPP, EOPNOTSUPP},
};

// Only one of the two faults gets Before: renameat2 when it works, otherwise link, whose Before
// runs ahead of its own error check and so still runs when link fails too.
TNamingFaults::TNamingFaults(const TNamingCalls& Calls, std::function<void()> Before)
    : Rename(Calls.RenameError, Calls.RenameError == 0 ? std::move(Before) : nullptr),
      Link(Calls.LinkError, Calls.RenameError == 0 ? nullptr : std::move(Before)) {}

TWriteCut::TWriteCut(const QString& Path, int64_t Bytes, std::function<void()> After) {
    // The name as the kernel shows an open file's, which resolves the links in its folder.
    const QFileInfo file(Path);
    // Only the folder is made canonical, because canonicalFilePath is empty for a file that does
    // not exist yet, as a target before its first write.
    cutPath = QFileInfo(file.absolutePath()).canonicalFilePath() + u'/' + file.fileName();
    cutBytes = Bytes;
    afterCut = std::move(After);
    // Armed last, so that pwrite never sees the flag set while the path, count or callback is
    // still being stored.
    cutArmed = true;
}

TWriteCut::~TWriteCut() {
    cutArmed = false;
    afterCut = nullptr;
}

extern "C" int flock(int fd, int operation) {
    if (flockCounting) {
        ++flockCalls;
        // LOCK_EX counts as blocking; LOCK_EX|LOCK_NB and LOCK_UN do not.
        if (!(operation & (LOCK_NB | LOCK_UN)))
            ++flockBlockingCalls;
    }
    if (const int error = flockError; error != 0 && flockFailures != 0) {
        if (flockFailures > 0)
            --flockFailures;
        errno = error;
        return -1;
    }
    static const auto next = Next<int (*)(int, int)>("flock");
    return next(fd, operation);
}

extern "C" int renameat2(int oldDirFd, const char* oldPath, int newDirFd, const char* newPath,
                         unsigned int flags) {
    // The callback is cleared before it runs, so a renameat2 made inside it goes on to the error
    // check instead of running it again.
    if (beforeRename)
        std::exchange(beforeRename, nullptr)();
    if (renameError != 0) {
        errno = renameError;
        return -1;
    }
    static const auto next = Next<int (*)(int, const char*, int, const char*, unsigned int)>("renameat2");
    return next(oldDirFd, oldPath, newDirFd, newPath, flags);
}

extern "C" int link(const char* from, const char* to) {
    if (beforeLink)
        std::exchange(beforeLink, nullptr)();
    if (linkError != 0) {
        errno = linkError;
        return -1;
    }
    static const auto next = Next<int (*)(const char*, const char*)>("link");
    const int result = next(from, to);
    // After runs only when the real link made the new name, the moment before the caller removes
    // the old one.
    if (result == 0 && afterLink)
        std::exchange(afterLink, nullptr)();
    return result;
}

extern "C" ssize_t pwrite(int fd, const void* buffer, size_t count, off_t offset) {
    static const auto next = Next<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite");
    if (!cutArmed || QFileInfo(QStringLiteral("/proc/self/fd/%1").arg(fd)).symLinkTarget() != cutPath)
        return next(fd, buffer, count, offset);
    // Disarmed before the write, so the callback's own pwrites and all later ones pass through
    // uncut.
    cutArmed = false;
    // With count 4096 and cutBytes 100, 100 bytes are written and the caller gets the short count
    // 100; a smaller count is written whole.
    const ssize_t written = next(fd, buffer, std::min(count, size_t(cutBytes)), offset);
    std::exchange(afterCut, nullptr)();
    return written;
}
