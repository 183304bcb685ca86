// The TIFF reader. Every offset, count and size from the file is unsigned and checked in 64 bits against the
// stream before it is used, so a damaged file ends in an exception, never in a read past a buffer, an
// allocation larger than the file or a loop without end.
#include "image-library/formats/PGTIFFRead.h"

#include "framework/MessageBox.h"
#include "framework/StreamIO.h"
#include "image-library/PGExceptions.h"
#include "image-library/PGLangStr.h"
#include "image-library/PGSettings.h"
#include "image-library/PGraphic.h"
#include "image-library/formats/PGFormatIO.h"
#include "image-library/formats/PGTIFF.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>

namespace {

constexpr int EntrySize = 12; // tag 2, field type 2, count 4, value or offset 4

enum TTIFTag : uint16_t {
    tagNewSubfileType = 254,
    tagImageWidth = 256,
    tagImageLength = 257,
    tagBitsPerSample = 258,
    tagCompression = 259,
    tagPhotometricInterpretation = 262,
    tagStripOffsets = 273,
    tagSamplesPerPixel = 277,
    tagRowsPerStrip = 278,
    tagStripByteCounts = 279,
    tagPlanarConfiguration = 284,
    tagColorMap = 320
};

constexpr uint32_t CompressionNone = 1;
constexpr uint32_t CompressionPackBits = 32773;
constexpr uint32_t PhotometricWhiteIsZero = 0;
constexpr uint32_t PhotometricCMYK = 5;

const QString StripCheckText =
    QStringLiteral("TIFF: NumStripOffsets<>(ImageLength+RowsPerStrip-1) div RowsPerStrip");

[[noreturn]] void Raise(const QString& Text) {
    throw EPGTIFFileFormatReader(QStringLiteral("TIFF: ") + Text);
}
[[noreturn]] void RaiseInvalid(const char* Name) {
    Raise(PGLangStr(7, QString::fromLatin1(Name)));
}

// Positions the stream at an absolute position, which must lie inside it.
void SeekInside(QIODevice& Stream, int64_t Position, int64_t Size) {
    if (Position < 0 || Position > Size || !Stream.seek(Position))
        TIFRaiseEndOfFile();
}

// The entry table of one directory and what reading its values needs.
struct TTIFEntries {
    QIODevice& Stream;
    int64_t Base;
    int64_t Size;
    bool LittleEndian;
    std::vector<uint8_t> Bytes;

    size_t Count() const { return Bytes.size() / EntrySize; }
    const uint8_t* Entry(size_t i) const { return Bytes.data() + i * EntrySize; }
    uint16_t Word(const uint8_t* p) const {
        uint16_t v;
        std::memcpy(&v, p, sizeof v);
        return TIFSwap16(v, LittleEndian);
    }
    uint32_t Long(const uint8_t* p) const {
        uint32_t v;
        std::memcpy(&v, p, sizeof v);
        return TIFSwap32(v, LittleEndian);
    }
};

int FieldTypeSize(uint16_t Type) {
    switch (Type) {
    case 1: // BYTE
        return 1;
    case 3: // SHORT
        return 2;
    case 4: // LONG
        return 4;
    default:
        Raise(QStringLiteral("Unsupported field Type: %1").arg(Type));
    }
}

// One element of a field's values. A SHORT value standing in the value field is its first two bytes in
// either byte order, never the field read as a LONG and masked.
uint32_t FieldElement(const TTIFEntries& Entries, const uint8_t* p, int TypeSize) {
    switch (TypeSize) {
    case 1:
        return *p;
    case 2:
        return Entries.Word(p);
    default:
        return Entries.Long(p);
    }
}

// The value of the last entry with Tag (every such entry is looked at); Absent when there is none.
uint32_t TIFTagValue(const TTIFEntries& Entries, uint16_t Tag, uint32_t Absent = 0) {
    uint32_t value = Absent;
    for (size_t i = 0; i < Entries.Count(); ++i) {
        const uint8_t* e = Entries.Entry(i);
        if (Entries.Word(e) == Tag)
            value = FieldElement(Entries, e + 8, FieldTypeSize(Entries.Word(e + 2)));
    }
    return value;
}

// The last entry with Tag, or nullptr.
const uint8_t* TIFTagEntry(const TTIFEntries& Entries, uint16_t Tag) {
    const uint8_t* entry = nullptr;
    for (size_t i = 0; i < Entries.Count(); ++i)
        if (Entries.Word(Entries.Entry(i)) == Tag)
            entry = Entries.Entry(i);
    return entry;
}

// The count of values of the last entry with Tag; 0 when there is none.
uint32_t TIFTagCount(const TTIFEntries& Entries, uint16_t Tag) {
    const uint8_t* entry = TIFTagEntry(Entries, Tag);
    return entry ? Entries.Long(entry + 4) : 0;
}

// Where values First to First + Used - 1 of Entry lie in the file, which must hold them all; -1 when they
// stand in its value field.
int64_t TIFTagValuesAt(const TTIFEntries& Entries, const uint8_t* Entry, uint32_t First, uint32_t Used) {
    const int typeSize = FieldTypeSize(Entries.Word(Entry + 2));
    if (uint64_t(Entries.Long(Entry + 4)) * uint64_t(typeSize) <= 4)
        return -1;
    const int64_t position = Entries.Base + int64_t(Entries.Long(Entry + 8)) + int64_t(First) * typeSize;
    if (position + int64_t(Used) * typeSize > Entries.Size)
        TIFRaiseEndOfFile();
    return position;
}

// Values First to First + Used - 1 of the last entry with Tag, which has at least that many, each handed to
// Store with its number counted from First, until Store returns false. Counts come from the file: callers
// check them against the picture first, so only what is used is read, and it must lie inside the stream
// before anything is read; values beyond the value field are read a piece at a time, so they cost no memory
// beside what Store keeps. Store may read elsewhere in the stream.
template <class TStore>
void TIFTagValues(const TTIFEntries& Entries, uint16_t Tag, uint32_t First, uint32_t Used, TStore Store) {
    const uint8_t* entry = TIFTagEntry(Entries, Tag);
    if (!entry || Used == 0)
        return;
    const int typeSize = FieldTypeSize(Entries.Word(entry + 2));
    const int64_t position = TIFTagValuesAt(Entries, entry, First, Used);
    if (position < 0) {
        for (uint32_t i = 0; i < Used; ++i)
            if (!Store(i, FieldElement(Entries, entry + 8 + uint64_t(First + i) * typeSize, typeSize)))
                return;
        return;
    }
    constexpr uint32_t PieceValues = 16384;
    std::vector<uint8_t> piece(size_t(std::min(Used, PieceValues)) * typeSize);
    for (uint32_t done = 0; done < Used;) {
        const uint32_t count = std::min(Used - done, PieceValues);
        const int64_t at = position + int64_t(done) * typeSize;
        if (Entries.Stream.pos() != at)
            SeekInside(Entries.Stream, at, Entries.Size);
        if (!ReadExact(Entries.Stream, piece.data(), qint64(count) * typeSize))
            TIFRaiseEndOfFile();
        for (uint32_t i = 0; i < count; ++i)
            if (!Store(done + i, FieldElement(Entries, piece.data() + size_t(i) * typeSize, typeSize)))
                return;
        done += count;
    }
}

std::vector<uint32_t> TIFTagArray(const TTIFEntries& Entries, uint16_t Tag, uint32_t First, uint32_t Used) {
    std::vector<uint32_t> values;
    if (TIFTagEntry(Entries, Tag))
        values.resize(Used);
    TIFTagValues(Entries, Tag, First, Used, [&](uint32_t i, uint32_t v) {
        values[i] = v;
        return true;
    });
    return values;
}

// The combinations of the accepted-format table.
bool AcceptedCombination(const TTIFInfo& Info) {
    const std::vector<uint32_t>& bits = Info.BitsPerSample;
    const bool all8 = std::all_of(bits.begin(), bits.end(), [](uint32_t b) { return b == 8; });
    switch (Info.PhotometricInterpretation) {
    case 0:
    case 1:
    case 3:
        return Info.SamplesPerPixel == 1 && (bits[0] == 1 || bits[0] == 4 || bits[0] == 8);
    case 2:
        return (Info.SamplesPerPixel == 3 || Info.SamplesPerPixel == 4) && all8;
    case PhotometricCMYK:
        return Info.SamplesPerPixel == 4 && all8;
    default:
        return false;
    }
}

// Walks the directory chain from First. A chain that leaves the stream, or is longer than PGTIFMaxPictures
// (a loop), counts as one picture whose directory is the first.
void CountPictures(QIODevice& Stream, int64_t Base, int64_t Size, bool LittleEndian, uint32_t First,
                   int Index, int& PictureCount, uint32_t& Chosen) {
    uint32_t offset = First;
    Chosen = 0;
    int count = 0;
    bool broken = false;
    while (offset != 0 && !broken) {
        if (count == Index)
            Chosen = offset;
        const int64_t directory = Base + offset;
        broken = directory > Size - 2;
        if (broken)
            break;
        SeekInside(Stream, directory, Size);
        const int64_t link = directory + 2 + int64_t(EntrySize) * TIFReadWord(Stream, LittleEndian);
        broken = link > Size - 4;
        if (broken)
            break;
        SeekInside(Stream, link, Size);
        offset = TIFReadLong(Stream, LittleEndian);
        broken = ++count > PGTIFMaxPictures;
    }
    PictureCount = broken ? 1 : count;
    if (broken)
        Chosen = First;
}

const char* CompressionInfoText(uint32_t Compression) {
    switch (Compression) {
    case CompressionNone:
        return "Uncompr.";
    case 2:
        return "CCITT 1D";
    case 3:
        return "Group 3 F.";
    case 4:
        return "Group 4 F.";
    case 5:
        return "LZW";
    case 6:
        return "JPEG";
    case CompressionPackBits:
        return "PackBits";
    default:
        return "";
    }
}

void CheckCompression(uint32_t Compression) {
    switch (Compression) {
    case CompressionNone:
    case CompressionPackBits:
        return;
    case 2:
        Raise(QStringLiteral("Unsupported compression CCITT 1D"));
    case 3:
        Raise(QStringLiteral("Unsupported compression Group 3 Fax"));
    case 4:
        Raise(QStringLiteral("Unsupported compression Group 4 Fax"));
    case 5:
        Raise(QStringLiteral("Unsupported compression LZW"));
    case 6:
        Raise(QStringLiteral("Unsupported compression JPEG"));
    default:
        Raise(QStringLiteral("Unsupported compression %1").arg(Compression));
    }
}

// A single strip whose RowsPerStrip does not cover the picture: the picture's warning action decides
// whether the strip is taken to hold every row.
void WarnStripCount(TPGWarningAction Action) {
    const QString caption = QStringLiteral("TIFF-Warning");
    switch (Action) {
    case pgwaIgnore:
        return;
    case pgwaOKBox:
        MessageBox(StripCheckText, caption, mtWarning, mbOK);
        return;
    case pgwaOKCancelBox:
        if (MessageBox(StripCheckText, caption, mtWarning, mbOK | mbCancel) == mrOk)
            return;
        throw TUserAborted<EPGTIFFileFormatReader>(StripCheckText);
    case pgwaRaise:
        break;
    }
    throw EPGTIFFileFormatReader(StripCheckText);
}

// The file's bytes from the base through a window: bytes close to the last ones read, in either direction,
// cost no read of the stream, so strips that are padded, share their bytes or follow each other with small
// gaps cost what packed strips do. Every byte must lie inside the stream.
class TTIFWindow {
public:
    TTIFWindow(QIODevice& Stream, int64_t Base, int64_t Size) : Stream(Stream), Base(Base), Size(Size) {}

    uint8_t Byte(uint64_t P) {
        if (!Holds(P))
            Fill(P);
        return Window[size_t(P - WindowStart)];
    }

    // Count bytes from P on; as many as a window holds or more go straight from the stream when the window
    // does not have the first of them.
    void Read(uint64_t P, uint8_t* Target, size_t Count) {
        if (!Holds(P) && Count >= WindowSize) {
            SeekTo(P, Count);
            if (!ReadExact(Stream, Target, qint64(Count)))
                TIFRaiseEndOfFile();
            return;
        }
        while (Count > 0) {
            if (!Holds(P))
                Fill(P);
            const size_t chunk = std::min<size_t>(Count, size_t(WindowStart + Window.size() - P));
            std::memcpy(Target, Window.data() + (P - WindowStart), chunk);
            Target += chunk;
            Count -= chunk;
            P += chunk;
        }
    }

private:
    static constexpr int64_t WindowSize = 4096;

    bool Holds(uint64_t P) const { return P >= WindowStart && P - WindowStart < Window.size(); }

    // Positions the stream at P for Count bytes, all inside it; the stream stays where it is when it is
    // there already.
    void SeekTo(uint64_t P, uint64_t Count) {
        const uint64_t held = uint64_t(Size - Base); // from the base on
        if (P > held || Count > held - P)
            TIFRaiseEndOfFile();
        const int64_t position = Base + int64_t(P);
        if (Stream.pos() != position)
            SeekInside(Stream, position, Size);
    }

    // A window that holds P, as much of it as the stream holds; a byte at or past its end is the end of the
    // file. A gap shorter than a window after the last one is read over rather than sought past.
    void Fill(uint64_t P) {
        const uint64_t held = uint64_t(Size - Base);
        if (P >= held)
            TIFRaiseEndOfFile();
        const uint64_t end = WindowStart + Window.size();
        const uint64_t start = !Window.empty() && P >= end && P - end < uint64_t(WindowSize) ? end : P;
        Window.resize(size_t(std::min<uint64_t>(WindowSize, held - start)));
        SeekTo(start, Window.size());
        if (!ReadExact(Stream, Window.data(), qint64(Window.size())))
            TIFRaiseEndOfFile();
        WindowStart = start;
    }

    QIODevice& Stream;
    const int64_t Base;
    const int64_t Size;
    std::vector<uint8_t> Window; // empty until the first fill
    uint64_t WindowStart = 0;
};

// TIFReadRow: the rows of one strip after the other, through the window, each a piece at a time as its
// reader asks for them. A PackBits run may go on past the piece it started in: what it still owes is kept
// between pieces.
class TTIFRowReader {
public:
    TTIFRowReader(QIODevice& Stream, const TTIFInfo& Info, int64_t Base, int64_t Size, size_t RowBytes)
        : Info(Info), RowBytes(RowBytes), File(Stream, Base, Size) {}

    // Starts a strip at its offset.
    void StartStrip(uint64_t Offset) { P = Offset; }

    // Starts row Y of the picture, counted from the top, the next of the strip; its RowBytes bytes follow
    // through ReadPiece.
    void StartRow(uint32_t Y) {
        Row = Y;
        Coded = Owed = 0;
        // The longest encoding of a row takes a code byte for every byte of it (literals of one byte); codes
        // that run on past twice the row's bytes, and a few no-ops more, encode no row. They are refused
        // there: no-ops that every strip shares would otherwise cost each strip all of them again.
        CodesEnd = P + 2 * uint64_t(RowBytes) + SpareNoOps;
    }

    // The next Count bytes of the row into Target.
    void ReadPiece(uint8_t* Target, size_t Count) {
        if (Info.Compression == CompressionNone) {
            File.Read(P, Target, Count);
            P += Count;
            return;
        }
        // What the last run of the piece before still owes comes first.
        size_t done = std::min(Count, Owed);
        if (done > 0 && OwedLiteral) {
            File.Read(P, Target, done);
            P += done;
        } else if (done > 0) {
            std::memset(Target, Value, done);
        }
        Owed -= done;
        // Then codes, with the reader's state in locals: the calls that fetch their bytes would otherwise
        // make every step go through memory.
        uint64_t p = P;
        size_t coded = Coded, owed = Owed;
        bool literal = OwedLiteral;
        uint8_t value = Value;
        while (done < Count) {
            if (p >= CodesEnd)
                RaiseRowError();
            const int n = int8_t(File.Byte(p++));
            if (n == -128)
                continue;
            const size_t count = n >= 0 ? size_t(n) + 1 : size_t(1 - n);
            if (coded + count > RowBytes)
                RaiseRowError();
            coded += count;
            const size_t now = std::min(count, Count - done);
            literal = n >= 0;
            if (literal) {
                File.Read(p, Target + done, now);
                p += now;
            } else {
                value = File.Byte(p++);
                std::memset(Target + done, value, now);
            }
            owed = count - now;
            done += now;
        }
        P = p;
        Coded = coded;
        Owed = owed;
        OwedLiteral = literal;
        Value = value;
    }

private:
    [[noreturn]] void RaiseRowError() const {
        throw EPGTIFFileFormatReader(
            QStringLiteral("TIFF (PackBits): Invalid count of bytes in row %1").arg(Row));
    }

    static constexpr uint64_t SpareNoOps = 8;

    const TTIFInfo& Info;
    const size_t RowBytes;
    TTIFWindow File;
    uint64_t P = 0; // position in the current strip, from the base
    uint32_t Row = 0;
    uint64_t CodesEnd = 0;
    size_t Coded = 0; // bytes of the row that the codes read so far cover
    size_t Owed = 0;  // bytes of the last run still to store: copies of the file's, or of Value
    bool OwedLiteral = false;
    uint8_t Value = 0;
};

// Sorts strip keys (an offset above a strip number) that agree in their bytes above Shift / 8: by that byte,
// then each group of equal bytes by the next. Keys are swapped straight into their byte's group, so the sort
// needs no room beside the keys, and each level is one pass over them, where comparisons would take many.
void SortStrips(uint64_t* First, uint64_t* Last, int Shift) {
    if (Last - First <= 32) {
        std::sort(First, Last);
        return;
    }
    std::array<size_t, 256> count{};
    for (const uint64_t* key = First; key != Last; ++key)
        ++count[*key >> Shift & 0xFF];
    // Offsets of a small file leave the high bytes alike: such a byte sorts nothing.
    if (count[*First >> Shift & 0xFF] == size_t(Last - First)) {
        if (Shift > 0)
            SortStrips(First, Last, Shift - 8);
        return;
    }
    std::array<uint64_t*, 256> next, end;
    uint64_t* at = First;
    for (size_t d = 0; d < 256; ++d) {
        next[d] = at;
        end[d] = at += count[d];
    }
    for (size_t d = 0; d < 256; ++d)
        while (next[d] != end[d]) {
            uint64_t key = *next[d];
            for (size_t to = key >> Shift & 0xFF; to != d; to = key >> Shift & 0xFF)
                std::swap(key, *next[to]++);
            *next[d]++ = key;
        }
    if (Shift > 0)
        for (size_t d = 0; d < 256; First += count[d++])
            if (count[d] > 1)
                SortStrips(First, First + count[d], Shift - 8);
}

// Sets the colour table from ColorMap: red values, then green, then blue, each of Count div 3 entries, of
// which the picture keeps as many as its format can index.
void SetColorMap(TPixelGraphic& Picture, const std::vector<uint32_t>& ColorMap) {
    if (ColorMap.size() < 3)
        RaiseInvalid("ColorMap");
    const size_t stride = ColorMap.size() / 3;
    const int count = int(std::min<size_t>(stride, size_t(Picture.GetMaxColorCount())));
    Picture.SetColorCount(count);
    for (int i = 0; i < count; ++i)
        Picture.SetPaletteColor(i,
                                RGB(uint8_t(ColorMap[size_t(i)] / 256), uint8_t(ColorMap[stride + i] / 256),
                                    uint8_t(ColorMap[2 * stride + i] / 256)));
}

// The picture's BitCountNum for the directory's samples.
uint8_t PictureFormat(const TTIFInfo& Info) {
    const uint32_t bits = Info.BitsPerSample[0];
    return Info.SamplesPerPixel != 1 ? 3 : bits == 1 ? 0 : bits == 4 ? 1 : 2;
}

// Pixels of 32 bits (RGB with an extra sample, or CMYK) as three-byte pixels of the picture.
void StorePixels32(const TTIFInfo& Info, const uint8_t* Pixels, size_t Count, uint8_t* Target) {
    if (Info.PhotometricInterpretation != PhotometricCMYK)
        return TIFSwapRedBlue(Pixels, 4, Target, Count);
    for (size_t x = 0; x < Count; ++x, Pixels += 4, Target += 3) {
        const int k = Pixels[3];
        Target[0] = uint8_t(std::max(255 - Pixels[2] - k, 0));
        Target[1] = uint8_t(std::max(255 - Pixels[1] - k, 0));
        Target[2] = uint8_t(std::max(255 - Pixels[0] - k, 0));
    }
}

// Reads file row Y into the picture's storage row Target. A file row of 1 to 24 bits a pixel is no longer
// than the storage row and is read into it and brought to its layout in place; one of 32 bits is a third
// longer, and goes through Piece a part at a time, so that no file row is ever held beside the picture.
void ReadRowInto(TTIFRowReader& Rows, const TTIFInfo& Info, uint32_t Y, size_t RowBytes,
                 std::vector<uint8_t>& Piece, uint8_t* Target) {
    const uint32_t width = Info.ImageWidth;
    const uint32_t bits = Info.BitsPerSample[0] * Info.SamplesPerPixel;
    Rows.StartRow(Y);
    if (bits < 24) {
        Rows.ReadPiece(Target, RowBytes);
        TIFCopyIndexRow(Target, Target, RowBytes, uint64_t(bits) * width,
                        Info.PhotometricInterpretation == PhotometricWhiteIsZero);
    } else if (bits == 24) {
        Rows.ReadPiece(Target, RowBytes);
        TIFSwapRedBlue(Target, 3, Target, width);
    } else {
        const size_t piecePixels = Piece.size() / 4;
        for (size_t x = 0; x < width; x += piecePixels) {
            const size_t count = std::min<size_t>(piecePixels, width - x);
            Rows.ReadPiece(Piece.data(), 4 * count);
            StorePixels32(Info, Piece.data(), count, Target + 3 * x);
        }
    }
}

} // namespace

void TIFReadDirectory(QIODevice& Stream, int Index, int& PictureCount, TTIFInfo& Info, bool& LittleEndian,
                      qint64& Base, const std::function<void(const TTIFInfo&)>& CheckBeforeArrays) {
    Base = Stream.pos();
    PictureCount = 0;
    const int64_t size = Stream.size();
    char order[2];
    if (!ReadExact(Stream, order, 2))
        TIFRaiseEndOfFile();
    if (order[0] != order[1] || (order[0] != 'I' && order[0] != 'M'))
        Raise(QStringLiteral("Not a TIF file"));
    LittleEndian = order[0] == 'I';
    if (TIFReadWord(Stream, LittleEndian) != 42)
        Raise(QStringLiteral("Not a TIF file"));
    const uint32_t first = TIFReadLong(Stream, LittleEndian);

    uint32_t chosen = first;
    if (PGTIFCountPictures)
        CountPictures(Stream, Base, size, LittleEndian, first, Index, PictureCount, chosen);
    else
        PictureCount = 1;
    if (Index < 0 || Index > PictureCount - 1)
        RaiseInvalid("Index");

    TTIFEntries entries{Stream, Base, size, LittleEndian, {}};
    SeekInside(Stream, Base + chosen, size);
    entries.Bytes.resize(size_t(TIFReadWord(Stream, LittleEndian)) * EntrySize);
    if (!ReadExact(Stream, entries.Bytes.data(), qint64(entries.Bytes.size())))
        TIFRaiseEndOfFile();

    Info = TTIFInfo();
    Info.PlanarConfiguration = TIFTagValue(entries, tagPlanarConfiguration);
    if (Info.PlanarConfiguration > 1)
        RaiseInvalid("PlanarConfiguration");
    Info.NewSubfileType = TIFTagValue(entries, tagNewSubfileType);
    Info.ImageWidth = TIFTagValue(entries, tagImageWidth);
    Info.ImageLength = TIFTagValue(entries, tagImageLength);
    Info.Compression = TIFTagValue(entries, tagCompression);
    Info.PhotometricInterpretation = TIFTagValue(entries, tagPhotometricInterpretation);
    Info.SamplesPerPixel = TIFTagValue(entries, tagSamplesPerPixel, 1);
    if (Info.SamplesPerPixel != 1 && Info.SamplesPerPixel != 3 && Info.SamplesPerPixel != 4)
        Raise(QStringLiteral("Invalid SamplesPerPixel"));
    // The picture model and the strip arithmetic need at least one pixel and one row, in Integer range.
    if (Info.ImageWidth == 0 || Info.ImageWidth > uint32_t(INT_MAX))
        RaiseInvalid("ImageWidth");
    if (Info.ImageLength == 0 || Info.ImageLength > uint32_t(INT_MAX))
        RaiseInvalid("ImageLength");

    if (!TIFTagEntry(entries, tagBitsPerSample))
        Info.BitsPerSample.assign(Info.SamplesPerPixel, 1);
    else if (TIFTagCount(entries, tagBitsPerSample) != Info.SamplesPerPixel)
        Raise(QStringLiteral("Invalid count of SamplesPerPixel"));
    else
        Info.BitsPerSample = TIFTagArray(entries, tagBitsPerSample, 0, Info.SamplesPerPixel);
    if (!AcceptedCombination(Info))
        Raise(QStringLiteral("Invalid SamplesPerPixel"));

    Info.StripOffsetCount = TIFTagCount(entries, tagStripOffsets);
    Info.RowsPerStrip = TIFTagValue(entries, tagRowsPerStrip);
    if (Info.RowsPerStrip == 0) {
        if (Info.StripOffsetCount != 1)
            Raise(QStringLiteral("Invalid RowsPerStrip"));
        Info.RowsPerStrip = Info.ImageLength;
    }
    if (!CheckBeforeArrays)
        return;

    // Strips per image, or a single strip that the strip check may stretch over every row; StripByteCounts
    // are not used.
    const uint64_t strips = (uint64_t(Info.ImageLength) + Info.RowsPerStrip - 1) / Info.RowsPerStrip;
    if (Info.StripOffsetCount != strips && Info.StripOffsetCount != 1)
        throw EPGTIFFileFormatReader(StripCheckText);
    CheckBeforeArrays(Info);
    const uint8_t* offsets = TIFTagEntry(entries, tagStripOffsets);
    TIFTagValuesAt(entries, offsets, 0, Info.StripOffsetCount);
    Info.StripOffsetsEntry.assign(offsets, offsets + EntrySize);
    // The map holds its red values, then green, then blue; of each the picture uses no more than its 2^bits
    // entries. The map of a bilevel picture is not used.
    const uint32_t bits = Info.BitsPerSample[0];
    if (Info.PhotometricInterpretation == 3 && bits > 1) {
        const uint32_t stride = TIFTagCount(entries, tagColorMap) / 3;
        if (stride == 0)
            RaiseInvalid("ColorMap");
        const uint32_t used = std::min(stride, 1u << bits);
        for (uint32_t colour = 0; colour < 3; ++colour) {
            const std::vector<uint32_t> values = TIFTagArray(entries, tagColorMap, colour * stride, used);
            Info.ColorMap.insert(Info.ColorMap.end(), values.begin(), values.end());
        }
    }
}

TTIFFileFormatReader::TTIFFileFormatReader() {
    Extension = QStringLiteral("tif");
    Description = QStringLiteral("Tagged Image File Format");
    HasSignature = true;
}

TTIFFFileFormatReader::TTIFFFileFormatReader() {
    Extension = QStringLiteral("tiff");
}

bool TTIFFileFormatReader::IsFormat(const TFileFormatHeader& Header) const {
    return (Header[0] == 'I' && Header[1] == 'I' && Header[2] == 42 && Header[3] == 0) ||
           (Header[0] == 'M' && Header[1] == 'M' && Header[2] == 0 && Header[3] == 42);
}

void TTIFFileFormatReader::Read(QIODevice& Stream, TPixelGraphic& Picture, int Index) const {
    TTIFInfo info;
    int pictureCount;
    bool littleEndian;
    qint64 base;
    // RowsPerStrip 2^32 - 1, the format's default, is one strip: the arithmetic stays unsigned 64-bit.
    uint64_t rowsPerStrip = 0;
    uint64_t rowBytes = 0;
    const int64_t size = Stream.size();
    // Everything the picture's size decides is checked before the arrays, which grow with it, are read.
    TIFReadDirectory(Stream, Index, pictureCount, info, littleEndian, base, [&](const TTIFInfo& directory) {
        CheckCompression(directory.Compression);
        rowsPerStrip = directory.RowsPerStrip;
        const uint64_t strips = (uint64_t(directory.ImageLength) + rowsPerStrip - 1) / rowsPerStrip;
        if (strips != directory.StripOffsetCount) {
            WarnStripCount(Picture.GetReadWarningAction());
            rowsPerStrip = directory.ImageLength;
        }
        // A row needs its bytes in the file, or at least two bytes for every 128 with PackBits: a row the
        // stream cannot hold is its end.
        rowBytes =
            (uint64_t(directory.BitsPerSample[0]) * directory.SamplesPerPixel * directory.ImageWidth + 7) / 8;
        if ((directory.Compression == CompressionNone ? rowBytes : (rowBytes + 127) / 128 * 2) >
            uint64_t(size))
            TIFRaiseEndOfFile();
        // The strips from the first out of order on keep an 8-byte key each beside the pixels.
        CheckPixelMemory(int(directory.ImageWidth), int(directory.ImageLength), PictureFormat(directory),
                         8 * int64_t(directory.StripOffsetCount));
    });

    const uint8_t bitCountNum = PictureFormat(info);
    Picture.SetFormat(int(info.ImageWidth), int(info.ImageLength), bitCountNum);
    if (bitCountNum == 0)
        Picture.SetPaletteIdent(pBlackWhite);
    else if (bitCountNum < 3 && info.PhotometricInterpretation == 3)
        SetColorMap(Picture, info.ColorMap);
    else if (bitCountNum < 3)
        Picture.SetPaletteIdent(bitCountNum == 1 ? pGray16 : pGray256);

    std::vector<uint8_t> piece(
        info.SamplesPerPixel == 4 ? size_t(std::min<uint64_t>(rowBytes, uint64_t(RowPieceBytes))) : 0);
    TTIFRowReader rows(Stream, info, base, size, size_t(rowBytes));
    // Events name the reader as their sender; the reader itself is not changed through it. Each step is a
    // row, counted in the order the strips are read in.
    TProgressBracket progress(Picture, const_cast<TTIFFileFormatReader*>(this));
    const uint64_t height = info.ImageLength;
    uint64_t rowsRead = 0;
    // False when the user stopped the load.
    const auto readStrip = [&](uint64_t Strip, uint32_t Offset) {
        rows.StartStrip(Offset);
        const uint64_t first = Strip * rowsPerStrip;
        for (uint64_t y = first; y < std::min(first + rowsPerStrip, height); ++y) {
            uint8_t* target = Picture.GetScanLine(int(y));
            try {
                ReadRowInto(rows, info, uint32_t(y), size_t(rowBytes), piece, target);
            } catch (...) {
                // A row that failed part-way was not read: the picture keeps only the rows read before it.
                std::memset(target, 0, size_t(Picture.GetRowBytes()));
                throw;
            }
            if (progress.Step(int(rowsRead++), int(height)))
                return false;
        }
        return true;
    };

    // Strips are read in the order of their offsets, ties in strip order, so that they pass over the file
    // about once in whatever order their writer put them. Those in order are read as their offsets come in,
    // which costs no memory; each strip from the first out of order on keeps its offset above its number, as
    // an 8-byte key that sorts into that order.
    std::vector<uint64_t> later;
    uint32_t lastOffset = 0;
    bool stopped = false;
    const TTIFEntries offsets{Stream, base, size, littleEndian, info.StripOffsetsEntry};
    TIFTagValues(offsets, tagStripOffsets, 0, info.StripOffsetCount, [&](uint32_t Strip, uint32_t Offset) {
        if (later.empty() && Offset >= lastOffset) {
            lastOffset = Offset;
            stopped = !readStrip(Strip, Offset);
            return !stopped;
        }
        if (later.empty())
            later.reserve(info.StripOffsetCount - Strip);
        later.push_back(uint64_t(Offset) << 32 | Strip);
        return true;
    });
    if (stopped)
        return;
    if (!std::is_sorted(later.begin(), later.end()))
        SortStrips(later.data(), later.data() + later.size(), 56);
    constexpr size_t Ahead = 16;
    for (size_t k = 0; k < later.size(); ++k) {
        // Strips out of order put their rows all over the picture: the rows a few strips on are fetched
        // while this one is read.
        if (k + Ahead < later.size())
            __builtin_prefetch(Picture.GetScanLine(int(uint32_t(later[k + Ahead]) * rowsPerStrip)), 1);
        if (!readStrip(uint32_t(later[k]), uint32_t(later[k] >> 32)))
            return;
    }
}

void TTIFFileFormatReader::GetInfo(QIODevice& Stream, int Index, TFileFormatInfo& Info) const {
    TFileFormatReader::GetInfo(Stream, Index, Info);
    TTIFInfo tif;
    bool littleEndian;
    qint64 base;
    TIFReadDirectory(Stream, Index, Info.PictureCount, tif, littleEndian, base, {});

    static const char* const Photometric[] = {", WhiteIsZero", ", BlackIsZero", ", RGB", ", RGB Palette", "",
                                              ", CMYK"};
    // TIFReadDirectory accepts only the interpretations of this table.
    Info.Subformat = QLatin1String(littleEndian ? "I, " : "M, ") +
                     QLatin1String(CompressionInfoText(tif.Compression)) +
                     QLatin1String(Photometric[tif.PhotometricInterpretation]);
    if (tif.Compression >= 2 && tif.Compression <= 6)
        Info.Extra = QStringLiteral("(Unsupported compression)");
    Info.Width = int(tif.ImageWidth);
    Info.Height = int(tif.ImageLength);
    uint32_t bits = 0;
    for (uint32_t b : tif.BitsPerSample)
        bits += b;
    Info.BitsPerPixel = int(bits);
    Info.Colors = bits > 23 ? QStringLiteral("16.7 M") : QString::number(1u << bits);
}
