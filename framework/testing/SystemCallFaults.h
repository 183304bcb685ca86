// Faults that some file systems give, made to order in a test program: while a fault object lives, this
// program's own calls of flock, renameat2, link or pwrite fail or stop as its object says instead of doing
// their work. A count of the flock calls tells how often a program tried a lock, and whether it could block.
#pragma once

#include <QString>
#include <cstdint>
#include <functional>

// Every flock fails with Error (EINTR as some network and FUSE mounts give it, ENOLCK where locks are not
// supported, EWOULDBLOCK while another holds the lock), or only the next Times calls.
class TFlockFault {
public:
    explicit TFlockFault(int Error, int Times = -1);
    ~TFlockFault();
    TFlockFault(const TFlockFault&) = delete;
    TFlockFault& operator=(const TFlockFault&) = delete;
};

// Counts this program's flock calls while it lives, faulted ones included.
class TFlockCalls {
public:
    TFlockCalls();
    ~TFlockCalls();
    TFlockCalls(const TFlockCalls&) = delete;
    TFlockCalls& operator=(const TFlockCalls&) = delete;

    int Calls() const;
    // The calls that wait while another holds the lock: those without LOCK_NB, unlocks aside.
    int Blocking() const;
};

// The next renameat2 first runs Before (what another program does at that moment); every renameat2 then
// fails with Error, as on a file system that cannot refuse to replace (EINVAL), or works with Error 0.
class TRenameFault {
public:
    explicit TRenameFault(int Error, std::function<void()> Before = {});
    ~TRenameFault();
    TRenameFault(const TRenameFault&) = delete;
    TRenameFault& operator=(const TRenameFault&) = delete;
};

// The next link first runs Before; every link then fails with Error, as on a file system without hard links,
// or works with Error 0 and then runs After (the moment between the new name and the removal of the old).
class TLinkFault {
public:
    explicit TLinkFault(int Error, std::function<void()> Before = {}, std::function<void()> After = {});
    ~TLinkFault();
    TLinkFault(const TLinkFault&) = delete;
    TLinkFault& operator=(const TLinkFault&) = delete;
};

// How file systems answer the two calls that name a file without replacing another: renameat2 with
// RENAME_NOREPLACE and link (0: the call works).
struct TNamingCalls {
    const char* FileSystem;
    int RenameError;
    int LinkError;
    // Neither call can name a file: it has to be filled in place.
    bool InPlace() const { return RenameError != 0 && LinkError != 0; }
};
// A local file system, one without RENAME_NOREPLACE, and mounts without hard links either, with the errors
// they give (VirtualBox shared folders, SMB servers, FUSE file systems, a kernel without renameat2).
extern const TNamingCalls NamingCalls[7];

// Both calls answer as `Calls` says while it lives; Before runs at the moment the last call that can name the
// file is about to be made (with neither, just before the file is created in place).
class TNamingFaults {
public:
    explicit TNamingFaults(const TNamingCalls& Calls, std::function<void()> Before = {});

private:
    TRenameFault Rename;
    TLinkFault Link;
};

// The first pwrite of this program to the file Path writes only Bytes bytes and then runs After: the moment
// in the middle of filling the file.
class TWriteCut {
public:
    TWriteCut(const QString& Path, int64_t Bytes, std::function<void()> After);
    ~TWriteCut();
    TWriteCut(const TWriteCut&) = delete;
    TWriteCut& operator=(const TWriteCut&) = delete;
};
