// One open table file, safe to share with other handles on the same file, in this program or another: every
// change takes an exclusive lock, reads the header as it is on disk, applies itself and writes the header
// back before it lets go; every read of the header or of records takes a shared one.
#pragma once

#include "binary-dataset/TableFormat.h"

#include <QString>
#include <optional>
#include <vector>

// How long a handle waits for another's hold on the file before it raises: a program that hangs while it
// holds the lock must not hang the other one too.
constexpr uint32_t TableLockWaitMs = 5000;
// Once a wait has run out, and until the handle has a lock again, each access waits this grace instead: a
// quarter second outlasts another program's ordinary hold (an append takes a millisecond; opening a table of
// 100,000 records, or deleting in one that another program changed, about ten) and the retries of an
// interrupted call, and still answers a user at once. Accesses that follow a refusal within the grace, the
// other cells of the same repaint, try once.
constexpr uint32_t TableLockGraceMs = 250;

class TTableFile {
public:
    // Opens the file and checks its header, descriptors and counts. The live and deleted records are counted
    // by their link words, whole records beyond the header's counts (appends whose header never got written)
    // included, but not a run of records of zero bytes at the end past the counts; counts that differ from
    // the header's, or a chain head that names a live record, come with the chain head of the deletion that
    // was cut off (see MarkDeleted). A writable handle writes them back and cuts off what it did not count,
    // a read-only one only uses them. The count costs a window of records and, only when it repairs, a bit
    // for each deleted record.
    TTableFile(const QString& path, bool readOnly);
    ~TTableFile();
    TTableFile(const TTableFile&) = delete;
    TTableFile& operator=(const TTableFile&) = delete;

    // The header as this handle last saw it under the lock, with the records beyond its counts taken in.
    const TTableHeader& Header() const { return FHeader; }
    int64_t PhysicalCount() const { return FHeader.PhysicalCount(); }
    const std::vector<TFieldDescriptor>& Descriptors() const { return FDescriptors; }
    const TRecordLayout& Layout() const { return FLayout; }

    // Physical record n (0 <= n < PhysicalCount) into `record` (RecordSize bytes). Records are read a window
    // at a time, so a scan costs about one read of the file. With `tryOnce` a lock another program holds is
    // tried once and never waited for, and a refusal leaves the waits of the other accesses as they were: for
    // a view's own tries again, which no one waits on.
    void ReadRecord(int64_t n, uint8_t* record, bool tryOnce = false);
    // True when ReadRecord gives record n without reading the file: it came with the last read.
    bool RecordAtHand(int64_t n) const { return n >= WindowFirst && n < WindowFirst + WindowCount; }
    // Takes in what other handles wrote since: the header anew, and no record from before.
    void Refresh();

    // The changes name the physical record they concern and check it against the file under the lock; each
    // raises when the table it was opened on is no longer at its path.
    // Append writes `record` (its link word 0) after the last whole record, then the header; it leaves
    // nothing behind when it fails. Returns the new record's physical number.
    int64_t Append(const uint8_t* record);
    // Writes the slots of a live record; raises for a record that is deleted or not in the file.
    void Rewrite(int64_t n, const uint8_t* record);
    // Chains record n into the deleted records; false when it was deleted already. Unless the table is as
    // this handle left it, the records are counted and the chain head repaired first, as an open does:
    // another program's deletion may have been cut off. A deletion names its record as the chain head before
    // it writes the record's link word, and writes the counts last, so that wherever it is cut off, the
    // header differs from what any other handle left and the next one to count finds the record deleted last.
    bool MarkDeleted(int64_t n);

    // Writes a new table with no records beside `path` and gives it that name once it is safely on disk
    // (WriteNewFile: where the file system cannot name it without replacing, `path` is filled in place under
    // the table's lock), over an existing file only with `replace`; raises when `path` is a symbolic link.
    // First removes what creations killed before left beside `path`. Returns the record size.
    static int32_t Create(const QString& path, const std::vector<TFieldDescriptor>& descriptors,
                          bool replace);

private:
    class TLock;
    // Whether this handle's last wait for a lock ran out, and when its last refusal was.
    struct TLockWait {
        bool RanOut = false;
        uint32_t LastRefusal = 0;
    };

    int64_t FileSize() const;
    void ReadAt(int64_t offset, void* data, int64_t count) const;
    void WriteAt(int64_t offset, const void* data, int64_t count);
    int64_t RecordOffset(int64_t n) const { return FHeader.DataStart + n * FLayout.RecordSize; }
    int32_t LinkWordAt(int64_t n) const;
    // The header on disk, checked against this handle's descriptors; only under a lock.
    TTableHeader ReadCheckedHeader(int64_t fileSize) const;
    // Calls visit(n, record) for the whole records first .. end - 1 in file order, a window at a time; those
    // past `counted` that lie in a hole are skipped unread, as they read as zeros.
    template <typename Visit>
    void ScanRecords(int64_t dataStart, int64_t first, int64_t end, int64_t counted, Visit&& visit) const;
    // Counts the link words of the whole records from `from` on (by default from the header's counts on);
    // those before keep the header's counts. From 0, it repairs the chain head as an open does.
    TTableHeader CountRecords(TTableHeader header, int64_t fileSize, std::optional<int64_t> from = {}) const;
    // The chain head for the `physical` records on disk, when a count from 0 found the header's counts or
    // head wrong; `headDeleted` tells whether the header's head names a deleted record.
    int32_t RepairedChainHead(const TTableHeader& header, int64_t physical, bool headDeleted) const;
    // Under the exclusive lock, before a change: the counts as the records on disk have them, settled. With
    // `wholeTable`, every link word is counted and the chain head repaired, unless the table is as this
    // handle left it.
    TTableHeader BeginChange(bool wholeTable = false);
    // Writes the counts this handle made when the header on disk differs, and cuts off what they leave out.
    void Settle(const TTableHeader& onDisk, int64_t fileSize);
    void WriteHeader(TTableHeader header);
    void CheckRecordInFile(int64_t n) const;
    void ForgetWindow() { WindowCount = 0; }

    QString FPath; // for messages
    int Fd = -1;
    TTableHeader FHeader;
    std::vector<TFieldDescriptor> FDescriptors;
    TRecordLayout FLayout;
    std::vector<uint8_t> Window; // whole records WindowFirst .. WindowFirst + WindowCount - 1
    int64_t WindowFirst = 0;
    int64_t WindowCount = 0;
    TLockWait LockWait;
    // The header this handle last left on disk, with counts and chain head that agree with every link word;
    // nothing when it does not know of one. While the header and size on disk are still these, no other
    // handle has appended or deleted since, nor begun a deletion; rewrites change neither, nor a link word.
    std::optional<TTableHeader> Sound;
};
