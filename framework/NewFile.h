// New files that take their name only whole and never replace another file: each is written beside its name
// under a temporary name that tells who made it, then named in one step; and the temporaries that a killed
// maker left behind, removed once their maker is gone.
#pragma once

#include <QIODevice>
#include <QString>
#include <chrono>
#include <functional>
#include <sys/types.h>

// Gives the file Target the content of Source (a file or a buffer, read from its start) unless another file
// has that name: then false with errno EEXIST, and that file stays as it is.
// The content is written beside Target as "<Target>.<pid>.<n>.tmp", which its maker keeps locked while it
// lives, and takes Target's name in one step that refuses to replace: renameat2 with RENAME_NOREPLACE, or
// where the file system cannot refuse in that call, a hard link and the unlink of the temporary name. Where
// it supports neither (VirtualBox shared folders, some SMB and FUSE mounts), Target itself is created
// exclusively and filled in place under its exclusive flock, so that a reader that takes the file's lock
// never reads it half written. A shorter file at Target that holds the start of Source and that nobody is
// writing is such a fill cut off by a kill: it is completed under its lock. False with errno set on any other
// failure; EWOULDBLOCK when another program goes on writing Target. A temporary that another program removed
// before it took the name (errno ENOENT) while a file now has that name is the same as that file coming
// first: that file is judged as above.
bool WriteNewFile(QIODevice& Source, const QString& Target);

// Writes Source beside Target as WriteNewFile does and renames it over Target, which then has Mode. The old
// file stays as it was when anything fails: false with errno set.
bool ReplaceFile(QIODevice& Source, const QString& Target, mode_t Mode);

// Removes from Folder the temporary files that WriteNewFile and ReplaceFile leave when their maker is killed:
// those of the target TargetName, or of any target when it is empty. A file goes only when its name has
// exactly that form, it is a regular file, no process on this machine has the pid of its name, nobody holds
// a lock on it, and neither its content nor its status has changed for half an hour by the leftover clock:
// the maker of a temporary in a shared folder may be another computer that has not yet taken its lock. A
// name that a maker killed between its link and its unlink left is only a second name of the finished file:
// removing it leaves the file under its own name.
void RemoveLeftovers(const QString& Folder, const QString& TargetName = {});

// The wall clock by which RemoveLeftovers tells how long ago a temporary changed. Installs Clock (an empty
// one restores the system's) and returns the one it replaces; only while no other thread removes leftovers.
using TWallClock = std::function<std::chrono::system_clock::time_point()>;
TWallClock SetLeftoverClock(TWallClock Clock);
