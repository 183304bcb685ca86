// Reading, appending, rewriting and deleting records of a table file under an open-file-description lock
// (flock), so that two handles, in one process or two, never write over each other's header.
#include "binary-dataset/TableFile.h"

#include "framework/NewFile.h"
#include "framework/StreamIO.h"
#include "framework/TickCount.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// About a quarter megabyte of records per read: large enough that a scan is one read of the file in
// effect, small enough to stay in the cache while the records are copied out.
constexpr int64_t WindowBytes = 256 * 1024;

// Changes hold the lock for a few writes: a short pause between tries costs a waiting reader little.
constexpr std::chrono::milliseconds LockRetryInterval{5};

[[noreturn]] void Raise(const QString& message) {
    throw EBinaryDataSetError(message);
}

[[noreturn]] void RaiseHeld(const QString& path) {
    Raise(QStringLiteral("Файл таблицы \"%1\" занят другой программой. Попробуйте ещё раз позже.").arg(path));
}

[[noreturn]] void RaiseOutOfMemory(const QString& path) {
    Raise(QStringLiteral("Недостаточно памяти для работы с файлом таблицы \"%1\".").arg(path));
}

bool AllZero(const uint8_t* bytes, int64_t count) {
    return std::all_of(bytes, bytes + count, [](uint8_t b) { return b == 0; });
}

// One bit for each of a set of records, kept only for the runs of 512 records that hold one of them: a table
// of deleted records costs a bit for each, and the records between them, a hole of any size, nothing.
class TRecordBits {
public:
    // Records are set in increasing order.
    void Set(int64_t n) {
        if (Runs.empty() || Runs.back().First != First(n))
            Runs.push_back({First(n), {}});
        Runs.back().Words[Word(n)] |= Bit(n);
    }
    void Clear(int64_t n) {
        const auto run = std::lower_bound(Runs.begin(), Runs.end(), First(n),
                                          [](const TRun& r, int64_t first) { return r.First < first; });
        if (run != Runs.end() && run->First == First(n))
            run->Words[Word(n)] &= ~Bit(n);
    }
    bool Empty() const { return Runs.empty(); }
    // The last record still set.
    std::optional<int64_t> Last() const {
        for (auto run = Runs.rbegin(); run != Runs.rend(); ++run)
            for (size_t w = WordsPerRun; w-- > 0;)
                if (const uint64_t word = run->Words[w])
                    return run->First + int64_t(w) * 64 + 63 - std::countl_zero(word);
        return std::nullopt;
    }

private:
    static constexpr int64_t RunRecords = 512;
    static constexpr size_t WordsPerRun = RunRecords / 64;
    struct TRun {
        int64_t First;
        std::array<uint64_t, WordsPerRun> Words;
    };
    static int64_t First(int64_t n) { return n - n % RunRecords; }
    static size_t Word(int64_t n) { return size_t(n % RunRecords / 64); }
    static uint64_t Bit(int64_t n) { return uint64_t(1) << (n % 64); }
    std::vector<TRun> Runs;
};

} // namespace

class TTableFile::TLock {
public:
    // Tries at once and then every few milliseconds: flock alone would wait forever for a program that hangs
    // while it holds the lock. After a wait that ran out, the handle waits the grace, and an access that
    // follows a refusal within the grace tries once, so that a grid repainting a hundred cells waits the
    // limit once, not a hundred times. A try once neither waits nor reads the clock, and only a lock had
    // changes the handle's waits.
    TLock(int fd, int operation, const QString& path, TLockWait& wait, bool tryOnce = false) : Fd(fd) {
        const auto tryLock = [&] {
            if (flock(Fd, operation | LOCK_NB) == 0)
                return true;
            // An interrupted call is only "not yet": some network and FUSE mounts interrupt every one.
            if (errno == EWOULDBLOCK || errno == EINTR)
                return false;
            if (errno == ENOLCK || errno == EOPNOTSUPP || errno == ENOSYS || errno == EINVAL)
                Raise(QStringLiteral("Файловая система не поддерживает блокировку файла таблицы \"%1\": "
                                     "две программы не могут работать с ним вместе.")
                          .arg(path));
            Raise(QStringLiteral("Не удаётся заблокировать файл таблицы \"%1\": %2")
                      .arg(path, QString::fromLocal8Bit(strerror(errno))));
        };
        if (tryOnce) {
            if (!tryLock())
                RaiseHeld(path);
            wait.RanOut = false;
            return;
        }
        // Right after a refusal, an access is the rest of the same repaint: it only tries.
        const uint32_t now = wait.RanOut ? GetTickCount() : 0;
        const bool rightAfter = wait.RanOut && uint32_t(now - wait.LastRefusal) < TableLockGraceMs;
        const uint32_t limit = wait.RanOut ? TableLockGraceMs : TableLockWaitMs;
        wait.RanOut = !(rightAfter ? tryLock() : RetryFor(limit, LockRetryInterval, tryLock));
        if (wait.RanOut) {
            wait.LastRefusal = rightAfter ? now : GetTickCount();
            RaiseHeld(path);
        }
    }
    ~TLock() { flock(Fd, LOCK_UN); }
    TLock(const TLock&) = delete;
    TLock& operator=(const TLock&) = delete;

private:
    int Fd;
};

TTableFile::TTableFile(const QString& path, bool readOnly) : FPath(path) {
    // O_NONBLOCK only so that a FIFO in the table's place cannot hang the open; it is refused below.
    Fd = ::open(QFile::encodeName(path).constData(), (readOnly ? O_RDONLY : O_RDWR) | O_CLOEXEC | O_NONBLOCK);
    if (Fd < 0) {
        if (errno == ENOENT)
            Raise(QStringLiteral("Open: Table file not found"));
        Raise(
            QStringLiteral("Cannot open file \"%1\". %2").arg(path, QString::fromLocal8Bit(strerror(errno))));
    }
    try {
        struct stat info {};
        if (fstat(Fd, &info) != 0 || !S_ISREG(info.st_mode))
            Raise(QStringLiteral("Not a binary data set file."));
        // A writable handle may have to correct the header, so it takes the lock that allows it at once.
        TLock lock(Fd, readOnly ? LOCK_SH : LOCK_EX, FPath, LockWait);
        const int64_t size = FileSize();
        uint8_t bytes[TableHeaderSize] = {};
        ReadAt(0, bytes, std::min(size, TableHeaderSize));
        const TTableHeader onDisk = CheckHeader(bytes, size);
        // CheckHeader bounded the field count by the file size: this allocation is at most the file.
        std::vector<uint8_t> raw(size_t(onDisk.FieldCount * FieldDescriptorSize));
        ReadAt(TableHeaderSize, raw.data(), int64_t(raw.size()));
        for (int32_t i = 0; i < onDisk.FieldCount; ++i)
            FDescriptors.push_back(DecodeDescriptor(raw.data() + i * FieldDescriptorSize));
        FLayout = LayoutOf(FDescriptors);
        // Every link word, not only those beyond the counts: a deletion cut off between its link word and
        // its header leaves counts that only a scan can put right.
        FHeader = CountRecords(onDisk, size, 0);
        CheckSlotWidths(FDescriptors);
        if (!readOnly) {
            Settle(onDisk, size);
            Sound = FHeader;
        }
    } catch (const std::bad_alloc&) {
        ::close(Fd);
        RaiseOutOfMemory(path);
    } catch (...) {
        ::close(Fd);
        throw;
    }
}

TTableFile::~TTableFile() {
    ::close(Fd);
}

void TTableFile::ReadRecord(int64_t n, uint8_t* record, bool tryOnce) {
    const int64_t size = FLayout.RecordSize;
    if (n < WindowFirst || n >= WindowFirst + WindowCount) {
        CheckRecordInFile(n);
        const int64_t perWindow = std::max<int64_t>(1, WindowBytes / size);
        // Moving backwards, the window ends at n; otherwise it starts there.
        const int64_t first = n < WindowFirst ? std::max<int64_t>(0, n - perWindow + 1) : n;
        const int64_t count = std::min(perWindow, PhysicalCount() - first);
        // Under the shared lock, so that no record is read while a change is half-way through it. The
        // records read before stay while the lock cannot be had: a grid keeps showing them.
        TLock lock(Fd, LOCK_SH, FPath, LockWait, tryOnce);
        ForgetWindow();
        try {
            Window.resize(size_t(count * size));
        } catch (const std::bad_alloc&) {
            RaiseOutOfMemory(FPath);
        }
        ReadAt(RecordOffset(first), Window.data(), count * size);
        WindowFirst = first;
        WindowCount = count;
    }
    std::memcpy(record, Window.data() + (n - WindowFirst) * size, size_t(size));
}

void TTableFile::Refresh() {
    TLock lock(Fd, LOCK_SH, FPath, LockWait);
    const int64_t size = FileSize();
    FHeader = CountRecords(ReadCheckedHeader(size), size);
    ForgetWindow();
}

int64_t TTableFile::Append(const uint8_t* record) {
    TLock lock(Fd, LOCK_EX, FPath, LockWait);
    TTableHeader header = BeginChange();
    CheckAdoptedCounts(header.LiveCount + 1, header.DeletedCount);
    const int64_t n = header.PhysicalCount();
    const int64_t offset = RecordOffset(n);
    try {
        // The record first: a header that counts it must never come before it.
        WriteAt(offset, record, FLayout.RecordSize);
        header.LiveCount += 1;
        WriteHeader(header);
        // A live record keeps the chain and the counts in step.
        if (Sound)
            Sound = FHeader;
    } catch (...) {
        // Cut back a short or failed write: no partial or uncounted record may stay behind. If even that
        // fails, the next writable open cuts off a partial record and counts a whole one.
        [[maybe_unused]] const int ignored = ftruncate(Fd, off_t(offset));
        throw;
    }
    return n;
}

void TTableFile::Rewrite(int64_t n, const uint8_t* record) {
    TLock lock(Fd, LOCK_EX, FPath, LockWait);
    BeginChange();
    CheckRecordInFile(n);
    if (LinkWordAt(n) != 0)
        Raise(QStringLiteral("Record %1 has been deleted.").arg(n + 1));
    // The link word on disk stays 0: only the slots change.
    WriteAt(RecordOffset(n) + LinkWordSize, record + LinkWordSize, FLayout.RecordSize - LinkWordSize);
    ForgetWindow();
}

bool TTableFile::MarkDeleted(int64_t n) {
    TLock lock(Fd, LOCK_EX, FPath, LockWait);
    TTableHeader header = BeginChange(true);
    CheckRecordInFile(n);
    if (LinkWordAt(n) != 0)
        return false;
    // A chain head out of range (a damaged header) starts a new chain: a link word of 0 would revive the
    // record.
    const bool headInRange = header.ChainHead >= 1 && header.ChainHead <= header.PhysicalCount();
    uint8_t link[LinkWordSize];
    PutLE32(link, uint32_t(headInRange ? header.ChainHead : -1));
    // The header names the record before its link word is written: cut off after either write, the header
    // is one no other handle left, so the next deletion counts the records first, and finds the chain head
    // as the head and the link word tell it.
    Sound.reset();
    header.ChainHead = int32_t(n + 1);
    WriteHeader(header);
    WriteAt(RecordOffset(n), link, LinkWordSize);
    header.DeletedCount += 1;
    header.LiveCount = std::max(0, header.LiveCount - 1);
    WriteHeader(header);
    Sound = FHeader;
    ForgetWindow();
    return true;
}

int32_t TTableFile::Create(const QString& path, const std::vector<TFieldDescriptor>& descriptors,
                           bool replace) {
    const TRecordLayout layout = CheckDescriptors(descriptors);
    const int32_t fieldCount = int32_t(descriptors.size());
    QByteArray bytes(TableHeaderSize + FieldDescriptorSize * fieldCount, '\0');
    auto* data = reinterpret_cast<uint8_t*>(bytes.data());
    EncodeHeader(NewTableHeader(fieldCount, layout.RecordSize), data);
    for (int32_t i = 0; i < fieldCount; ++i)
        EncodeDescriptor(descriptors[size_t(i)], data + TableHeaderSize + i * FieldDescriptorSize);
    const auto fail = [&](const QString& why) {
        Raise(QStringLiteral("Cannot create file \"%1\". %2").arg(path, why));
    };
    const QByteArray name = QFile::encodeName(path);
    // A link in the table's place is refused, so that the table is only ever made where it is named.
    struct stat info {};
    const bool exists = lstat(name.constData(), &info) == 0;
    if (exists && S_ISLNK(info.st_mode))
        fail(QStringLiteral("It is a symbolic link."));
    const QFileInfo place(path);
    RemoveLeftovers(place.absolutePath(), place.fileName());
    QBuffer source(&bytes);
    source.open(QIODevice::ReadOnly);
    // The table takes its name only whole, so that no one ever opens half a table; where the file system
    // cannot name it that way it is filled in place under its lock, which every reader waits for. A table
    // another program made meanwhile is never replaced unasked.
    if (!exists || !replace) {
        if (!WriteNewFile(source, path))
            fail(errno == EEXIST ? QStringLiteral("It already exists.")
                                 : QString::fromLocal8Bit(strerror(errno)));
        return layout.RecordSize;
    }
    // The old table stays locked while it is replaced: no change of another handle is cut in half, and each
    // finds at its next change that the table was replaced. The replacement keeps the old one's mode.
    const int oldFd =
        S_ISREG(info.st_mode) ? ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK) : -1;
    const auto closeOld = qScopeGuard([oldFd] {
        if (oldFd >= 0)
            ::close(oldFd);
    });
    TLockWait wait;
    std::optional<TLock> lock;
    if (oldFd >= 0)
        lock.emplace(oldFd, LOCK_EX, path, wait);
    if (!ReplaceFile(source, path, info.st_mode & 07777))
        fail(QString::fromLocal8Bit(strerror(errno)));
    return layout.RecordSize;
}

int64_t TTableFile::FileSize() const {
    struct stat info {};
    if (fstat(Fd, &info) != 0)
        Raise(QStringLiteral("Stream read error"));
    return int64_t(info.st_size);
}

void TTableFile::ReadAt(int64_t offset, void* data, int64_t count) const {
    if (!ReadExactAt(Fd, data, count, offset))
        Raise(QStringLiteral("Stream read error"));
}

void TTableFile::WriteAt(int64_t offset, const void* data, int64_t count) {
    if (!WriteExactAt(Fd, data, count, offset))
        Raise(QStringLiteral("Stream write error"));
}

int32_t TTableFile::LinkWordAt(int64_t n) const {
    uint8_t link[LinkWordSize];
    ReadAt(RecordOffset(n), link, LinkWordSize);
    return int32_t(GetLE32(link));
}

TTableHeader TTableFile::ReadCheckedHeader(int64_t fileSize) const {
    uint8_t bytes[TableHeaderSize] = {};
    ReadAt(0, bytes, std::min(fileSize, TableHeaderSize));
    const TTableHeader header = CheckHeader(bytes, fileSize);
    // The descriptors were read at open; a table whose shape changed since is not the one this handle knows.
    if (header.FieldCount != int32_t(FDescriptors.size()))
        Raise(QStringLiteral("Invalid number of fields."));
    return header;
}

template <typename Visit>
void TTableFile::ScanRecords(int64_t dataStart, int64_t first, int64_t end, int64_t counted,
                             Visit&& visit) const {
    const int64_t size = FLayout.RecordSize;
    std::vector<uint8_t> block;
    for (int64_t n = first; n < end;) {
        if (n >= counted) {
            // Holes read as zeros: skip them without reading, so that a huge sparse tail costs nothing.
            const int64_t offset = dataStart + n * size;
            const off_t data = lseek(Fd, off_t(offset), SEEK_DATA);
            if (data < 0 && errno == ENXIO)
                return;
            if (data > offset) {
                n += std::min(end - n, (int64_t(data) - offset) / size);
                if (n == end)
                    return;
            }
        }
        const int64_t count = std::min(end - n, std::max<int64_t>(1, WindowBytes / size));
        block.resize(size_t(count * size));
        ReadAt(dataStart + n * size, block.data(), count * size);
        for (int64_t i = 0; i < count; ++i)
            visit(n + i, block.data() + i * size);
        n += count;
    }
}

TTableHeader TTableFile::CountRecords(TTableHeader header, int64_t fileSize,
                                      std::optional<int64_t> from) const {
    try {
        const int64_t whole = CheckRecordCounts(header, FLayout.RecordSize, fileSize);
        const int64_t counted = header.PhysicalCount();
        const int64_t first = from.value_or(counted);
        // The header's counts stand for the records before `first`, which CheckRecordCounts keeps within it.
        int64_t live = first == 0 ? 0 : header.LiveCount;
        int64_t deleted = first == 0 ? 0 : header.DeletedCount;
        int64_t taken = first; // the records before it are counted
        bool headDeleted = false;
        ScanRecords(header.DataStart, first, whole, counted, [&](int64_t n, const uint8_t* record) {
            // Past the counts, records of nothing but zero bytes were never written by anyone (a sparse file,
            // blocks a crash left zeroed): they are taken in only when a record that holds data follows them.
            if (n >= counted && AllZero(record, FLayout.RecordSize))
                return;
            live += n - taken;
            taken = n + 1;
            const int32_t link = int32_t(GetLE32(record));
            ++(link == 0 ? live : deleted);
            if (n + 1 == header.ChainHead)
                headDeleted = link != 0;
            CheckAdoptedCounts(live, deleted);
        });
        // Counts that disagree with a scan of every record, or a head that names a live record, betray a
        // deletion cut off (see MarkDeleted).
        const int64_t physical = live + deleted;
        const bool headLive = header.ChainHead >= 1 && header.ChainHead <= physical && !headDeleted;
        if (first == 0 && (live != header.LiveCount || deleted != header.DeletedCount || headLive))
            header.ChainHead = RepairedChainHead(header, physical, headDeleted);
        header.LiveCount = int32_t(live);
        header.DeletedCount = int32_t(deleted);
        return header;
    } catch (const std::bad_alloc&) {
        RaiseOutOfMemory(FPath);
    }
}

int32_t TTableFile::RepairedChainHead(const TTableHeader& header, int64_t physical, bool headDeleted) const {
    // Each deletion links its record to the chain head before it, so the record deleted last is one that no
    // other record links to. A head that names a deleted record stands, unless a deletion that wrote its link
    // word before it named its record (as other writers of the format do) was cut off and links to it. A head
    // that names a live record is a deletion cut off before its link word: the chain head before it is the
    // deleted record no one links to. A head out of range started a new chain, linked to -1. When no record
    // fits, nothing is made up.
    const int32_t head = header.ChainHead;
    const bool inRange = head >= 1 && head <= physical;
    const std::optional<int32_t> linksTo =
        inRange ? (headDeleted ? std::optional<int32_t>(head) : std::nullopt) : std::optional<int32_t>(-1);
    const int32_t fallback = inRange && !headDeleted ? -1 : head;
    const auto forEachDeleted = [&](auto&& visit) {
        ScanRecords(header.DataStart, 0, physical, header.PhysicalCount(), [&](int64_t n, const uint8_t* r) {
            if (const int32_t link = int32_t(GetLE32(r)); link != 0)
                visit(n, link);
        });
    };
    TRecordBits candidates;
    forEachDeleted([&](int64_t n, int32_t link) {
        if (!linksTo || link == *linksTo)
            candidates.Set(n);
    });
    if (candidates.Empty())
        return fallback;
    forEachDeleted([&](int64_t, int32_t link) {
        if (link >= 1 && link <= physical)
            candidates.Clear(link - 1);
    });
    const std::optional<int64_t> last = candidates.Last();
    return last ? int32_t(*last + 1) : fallback;
}

TTableHeader TTableFile::BeginChange(bool wholeTable) {
    // A change to a table that was replaced or removed since it was opened would be lost without a word.
    struct stat named {};
    struct stat own {};
    if (stat(QFile::encodeName(FPath).constData(), &named) != 0 || fstat(Fd, &own) != 0 ||
        named.st_dev != own.st_dev || named.st_ino != own.st_ino)
        Raise(QStringLiteral("Файл таблицы \"%1\" заменён или удалён другой программой. Откройте его снова.")
                  .arg(FPath));
    const int64_t size = FileSize();
    const TTableHeader onDisk = ReadCheckedHeader(size);
    const bool asLeft =
        Sound && *Sound == onDisk && size == onDisk.DataStart + onDisk.PhysicalCount() * FLayout.RecordSize;
    const bool everyRecord = wholeTable && !asLeft;
    FHeader = everyRecord ? CountRecords(onDisk, size, 0) : CountRecords(onDisk, size);
    Settle(onDisk, size);
    // Only a count of every record, or the table as this handle left it, vouches for the chain.
    if (everyRecord || asLeft)
        Sound = FHeader;
    else
        Sound.reset();
    return FHeader;
}

void TTableFile::Settle(const TTableHeader& onDisk, int64_t fileSize) {
    if (FHeader != onDisk || onDisk.RecordSize != FLayout.RecordSize)
        WriteHeader(FHeader);
    // A partial last record is an append cut off before anyone acknowledged it, and zero records past the
    // counts were never written: the header can never count them, and a size out of step with the counts
    // makes other readers refuse the file.
    const int64_t end = RecordOffset(PhysicalCount());
    if (fileSize > end && ftruncate(Fd, off_t(end)) != 0)
        Raise(QStringLiteral("Stream write error"));
}

void TTableFile::WriteHeader(TTableHeader header) {
    header.RecordSize = FLayout.RecordSize;
    uint8_t bytes[TableHeaderSize];
    EncodeHeader(header, bytes);
    WriteAt(0, bytes, TableHeaderSize);
    FHeader = header;
}

void TTableFile::CheckRecordInFile(int64_t n) const {
    if (n < 0 || n >= PhysicalCount())
        Raise(QStringLiteral("Record %1 is not in the table file.").arg(n + 1));
}
