#include "image-library/testing/HostileFiles.h"

#include "framework/StreamIO.h"
#include "image-library/PGraphic.h"
#include "image-library/formats/PGTIFFWrite.h"
#include "image-library/testing/TestPictures.h"

#include <algorithm>
#include <cstring>
#include <numeric>
#include <tuple>
#include <zlib.h>

namespace {

constexpr long long MB = 1 << 20;

QByteArray Le16(uint16_t v) {
    QByteArray b(2, 0);
    PutLE16(reinterpret_cast<uint8_t*>(b.data()), v);
    return b;
}
QByteArray Le32(uint32_t v) {
    QByteArray b(4, 0);
    PutLE32(reinterpret_cast<uint8_t*>(b.data()), v);
    return b;
}
QByteArray Be16(uint16_t v) {
    return QByteArray(1, char(v >> 8)) + QByteArray(1, char(v));
}
QByteArray Be32(uint32_t v) {
    return Be16(uint16_t(v >> 16)) + Be16(uint16_t(v));
}

// A little-endian TIFF directory of Entries (tag, type, count, value) at offset 8, sorted as given.
QByteArray TiffDirectory(const std::vector<std::tuple<uint16_t, uint16_t, uint32_t, uint32_t>>& Entries) {
    QByteArray b = QByteArray("II*\0", 4) + Le32(8) + Le16(uint16_t(Entries.size()));
    for (const auto& [tag, type, count, value] : Entries)
        b += Le16(tag) + Le16(type) + Le32(count) + Le32(value);
    return b + Le32(0);
}

// A TIFF of one 8-bit palette pixel whose StripOffsets, StripByteCounts and ColorMap hold the given counts of
// BYTE values, all over one block of Data bytes; a count of 1 is a LONG that fits the pixel.
QByteArray TiffWithArrays(uint32_t StripOffsets, uint32_t StripByteCounts, uint32_t ColorMap, int Data) {
    const uint32_t data = 8 + 2 + 10 * 12 + 4;
    const uint32_t pixel = data + uint32_t(Data);
    const auto array = [&](uint16_t tag, uint32_t count, uint32_t single) {
        return std::tuple<uint16_t, uint16_t, uint32_t, uint32_t>{tag, count == 1 ? 4 : 1, count,
                                                                  count == 1 ? single : data};
    };
    return TiffDirectory({{256, 3, 1, 1},
                          {257, 3, 1, 1},
                          {258, 3, 1, 8},
                          {259, 3, 1, 1},
                          {262, 3, 1, 3},
                          array(273, StripOffsets, pixel),
                          {277, 3, 1, 1},
                          {278, 3, 1, 1},
                          array(279, StripByteCounts, 1),
                          array(320, ColorMap, 0)}) +
           QByteArray(Data, 0) + QByteArray(1, 0);
}

// The directory of an 8-bit grey TIFF of one row a strip (GreyDirectorySize bytes, as TiffDirectory lays it
// out); StripOffsets and StripByteCounts are the given entries: type, count, and value or array offset.
using TTagArray = std::tuple<uint16_t, uint32_t, uint32_t>;
constexpr uint32_t GreyDirectorySize = 2 + 9 * 12 + 4;
QByteArray GreyRowStripsDirectory(uint32_t Width, uint32_t Height, uint16_t Compression,
                                  const TTagArray& Offsets, const TTagArray& ByteCounts,
                                  uint32_t RowsPerStrip = 1) {
    const auto [offsetType, offsetCount, offsetValue] = Offsets;
    const auto [countType, countCount, countValue] = ByteCounts;
    return TiffDirectory({{256, 4, 1, Width},
                          {257, 4, 1, Height},
                          {258, 3, 1, 8},
                          {259, 3, 1, Compression},
                          {262, 3, 1, 1},
                          {273, offsetType, offsetCount, offsetValue},
                          {277, 3, 1, 1},
                          {278, 4, 1, RowsPerStrip},
                          {279, countType, countCount, countValue}});
}

// An 8-bit grey TIFF of one row a strip whose arrays of LONG offsets and byte counts follow the directory;
// the rest of the file is the zeros of its size.
QByteArray TiffOfRowStrips(uint32_t Width, uint32_t Height) {
    const uint32_t arrays = 8 + GreyDirectorySize;
    return GreyRowStripsDirectory(Width, Height, 1, {4, Height, arrays}, {4, Height, arrays});
}

QByteArray BmpHeader(int32_t Width, int32_t Height, uint16_t BitCount, uint32_t Compression = 0,
                     uint32_t SizeImage = 0) {
    const uint32_t table = BitCount <= 8 ? 4u << BitCount : 0;
    return QByteArray("BM") + Le32(54 + table) + Le32(0) + Le32(54 + table) + Le32(40) +
           Le32(uint32_t(Width)) + Le32(uint32_t(Height)) + Le16(1) + Le16(BitCount) + Le32(Compression) +
           Le32(SizeImage) + QByteArray(16, 0) + QByteArray(int(table), 0);
}

// A 1 x 1 grey PNG of the value 7 with the image data given.
QByteArray OnePixelPng(const QByteArray& ImageData) {
    return QByteArray("\x89PNG\r\n\x1a\n", 8) +
           PngChunk("IHDR", Be32(1) + Be32(1) + QByteArray("\x08\0\0\0\0", 5)) + PngChunk("IDAT", ImageData) +
           PngChunk("IEND", {});
}

} // namespace

QByteArray EmptyScansJpeg(int Width, int Height, int Components, int Scans, int Padding) {
    // One quantization table of ones and a DC table whose only code, "0", is the difference 0.
    QByteArray b = QByteArray::fromHex("ffd8ffdb004300") + QByteArray(64, 1) +
                   QByteArray::fromHex("ffc4001400") + QByteArray(1, 1) + QByteArray(16, 0);
    b += QByteArray::fromHex("ffc2") + Be16(uint16_t(8 + 3 * Components)) + QByteArray(1, 8) +
         Be16(uint16_t(Height)) + Be16(uint16_t(Width)) + QByteArray(1, char(Components));
    for (int c = 1; c <= Components; ++c)
        b += QByteArray(1, char(c)) + QByteArray::fromHex("1100");
    for (int s = 0; s < Scans; ++s) {
        b += QByteArray::fromHex("fffe") + Be16(uint16_t(2 + Padding)) + QByteArray(Padding, 'c');
        b += QByteArray::fromHex("ffda") + Be16(uint16_t(6 + 2 * Components)) +
             QByteArray(1, char(Components));
        for (int c = 1; c <= Components; ++c)
            b += QByteArray(1, char(c)) + QByteArray(1, 0);
        b += QByteArray::fromHex("000000");
    }
    return b + QByteArray::fromHex("ffd9");
}

int EmptyScanBytes(int Components, int Padding) {
    return 4 + Padding + 2 + 2 + 1 + 2 * Components + 3 + 3;
}

QByteArray PngChunk(const char* Type, const QByteArray& Data) {
    const QByteArray body = QByteArray(Type, 4) + Data;
    const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(body.constData()), uInt(body.size()));
    return Be32(uint32_t(Data.size())) + body + Be32(uint32_t(crc));
}

// Each mebibyte is deflated by itself up to a flush, so its blocks refer to nothing before them and repeat as
// they are; the checksum is combined from the pieces'.
QByteArray ZlibWithZeros(const QByteArray& Data, int ZeroMiB) {
    const auto deflated = [](const QByteArray& bytes) {
        z_stream z{};
        deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY); // raw blocks, without header or sum
        QByteArray out(int(deflateBound(&z, uLong(bytes.size()))) + 16, '\0');
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.constData()));
        z.avail_in = uInt(bytes.size());
        z.next_out = reinterpret_cast<Bytef*>(out.data());
        z.avail_out = uInt(out.size());
        deflate(&z, Z_FULL_FLUSH);
        out.truncate(qsizetype(z.total_out));
        deflateEnd(&z);
        return out;
    };
    const QByteArray mebibyte(1 << 20, '\0');
    const QByteArray zeros = deflated(mebibyte);
    const uLong zerosSum = adler32(1, reinterpret_cast<const Bytef*>(mebibyte.constData()), 1 << 20);
    uLong sum = adler32(1, reinterpret_cast<const Bytef*>(Data.constData()), uInt(Data.size()));
    QByteArray stream = QByteArray("\x78\x01", 2) + deflated(Data);
    for (int i = 0; i < ZeroMiB; ++i) {
        stream += zeros;
        sum = adler32_combine(sum, zerosSum, 1 << 20);
    }
    return stream + QByteArray("\x03\x00", 2) + Be32(uint32_t(sum)); // an empty last block
}

QByteArray DuplicatedChunkPng(int Copies) {
    QByteArray png = OnePixelPng(ZlibWithZeros(QByteArray("\0\7", 2), 0));
    const QByteArray pHYs = PngChunk("pHYs", Be32(3780) + Be32(3780) + QByteArray(1, 1));
    png.insert(8 + 25, pHYs.repeated(Copies)); // behind the signature and IHDR
    return png;
}

QByteArray StripTiff(const std::vector<QByteArray>& Rows, bool PackBits, const TStripLayout& Layout) {
    const uint32_t height = uint32_t(Rows.size()), rowsPerStrip = Layout.RowsPerStrip;
    const auto strip = [&](uint32_t k) {
        QByteArray bytes;
        for (uint32_t y = k * rowsPerStrip; y < std::min((k + 1) * rowsPerStrip, height); ++y)
            bytes +=
                PackBits ? QByteArray(Layout.NoOps, '\x80') + char(Rows[y].size() - 1) + Rows[y] : Rows[y];
        return bytes;
    };
    const uint32_t count = (height + rowsPerStrip - 1) / rowsPerStrip;
    std::vector<uint32_t> offsets(count, 8), sizes(count);
    QByteArray data;
    if (Layout.Shared) {
        data = strip(0);
        sizes.assign(count, uint32_t(data.size()));
    } else {
        for (uint32_t k : Layout.Order) {
            const QByteArray bytes = strip(k);
            offsets[k] = uint32_t(8 + data.size());
            sizes[k] = uint32_t(bytes.size());
            data += bytes + QByteArray(Layout.Padding, '\xEE');
        }
    }
    data += QByteArray(data.size() % 2, '\0');
    const uint32_t directory = uint32_t(8 + data.size());
    const uint32_t arrays = directory + GreyDirectorySize;
    QByteArray tiff =
        GreyRowStripsDirectory(uint32_t(Rows[0].size()), height, PackBits ? 32773 : 1, {4, count, arrays},
                               {4, count, arrays + 4 * count}, rowsPerStrip);
    PutLE32(reinterpret_cast<uint8_t*>(tiff.data()) + 4, directory);
    tiff.insert(8, data);
    for (const std::vector<uint32_t>* values : {&offsets, &sizes})
        for (uint32_t v : *values)
            tiff += Le32(v);
    return tiff;
}

std::vector<QByteArray> GreyRows(int Width, int Height) {
    std::vector<QByteArray> rows(size_t(Height), QByteArray(Width, '\0'));
    for (int y = 0; y < Height; ++y)
        for (int x = 0; x < Width; ++x)
            rows[size_t(y)][x] = char(1 + (y + 7 * x) % 251);
    return rows;
}

QByteArray ByteOffsetTiff(uint32_t Height, bool Shuffled) {
    constexpr uint32_t Rows = 200, First = 8;
    const uint32_t arrays = First + Rows + GreyDirectorySize;
    QByteArray tiff = GreyRowStripsDirectory(1, Height, 1, {1, Height, arrays}, {4, 1, 1});
    PutLE32(reinterpret_cast<uint8_t*>(tiff.data()) + 4, First + Rows);
    QByteArray rows(Rows, '\0');
    for (uint32_t i = 0; i < Rows; ++i)
        rows[i] = char(1 + i);
    tiff.insert(First, rows);
    QByteArray offsets(qsizetype(Height), '\0');
    for (uint32_t y = 0; y < Height; ++y)
        offsets[y] = char(First + (Shuffled ? y * 7919 % Rows : uint64_t(y) * Rows / Height));
    return tiff + offsets;
}

QByteArray WrittenGreyTiff(int Width, int Height) {
    TPixelGraphic picture;
    picture.SetFormat(Width, Height, 2);
    picture.SetPaletteIdent(pGray256);
    for (int y = 0; y < Height; ++y)
        std::memset(picture.GetScanLine(y), y % 251, size_t(Width));
    return Written(TTIFFileFormatWriter(), picture);
}

QByteArray CmykRunsTiff(uint32_t Width, uint32_t Height) {
    const uint64_t rowBytes = 4 * uint64_t(Width);
    const uint64_t runs = (rowBytes + 127) / 128;
    QByteArray row(qsizetype(2 * runs), '\0');
    for (uint64_t k = 0; k < runs; ++k) {
        const uint64_t length = std::min<uint64_t>(128, rowBytes - 128 * k);
        // A single byte is a literal of one; longer runs repeat their byte.
        row[qsizetype(2 * k)] = char(length == 1 ? 0 : 1 - int(length));
        row[qsizetype(2 * k + 1)] = char(k * 37 % 128);
    }
    constexpr uint32_t bits = 8 + 2 + 9 * 12 + 4, data = bits + 8;
    const QByteArray strip = row.repeated(qsizetype(Height));
    return TiffDirectory({{256, 4, 1, Width},
                          {257, 4, 1, Height},
                          {258, 3, 4, bits},
                          {259, 3, 1, 32773},
                          {262, 3, 1, 5},
                          {273, 4, 1, data},
                          {277, 3, 1, 4},
                          {278, 4, 1, Height},
                          {279, 4, 1, uint32_t(strip.size())}}) +
           Le16(8).repeated(4) + strip;
}

QByteArray RunLengthBmp(uint32_t SizeImage, const QByteArray& Data) {
    return BmpHeader(1, 1, 8, 1, SizeImage) + Data;
}

std::vector<THostileFile> HostileFiles() {
    const std::string jpegRefused = "EPGJPGFileFormatReaderWriter JPG: ";
    const int tiffData = 16 << 20;
    // Each empty scan, a pass over all blocks, comes with 4 KiB of comment: 32 passes, half again the most
    // a real encoder writes, stay within 128 KiB of the file.
    constexpr int scanPadding = 4096;
    const auto scansKB = [](int components) {
        return 32LL * EmptyScanBytes(components, scanPadding) / 1024 + 64;
    };
    constexpr uint32_t PackBitsHeight = 16384;
    constexpr uint32_t StripsHeight = 8 << 20;
    constexpr uint32_t CmykWidth = 357913900;
    const auto packBitsStrips = [](int noOps) {
        std::vector<uint32_t> order(PackBitsHeight);
        std::iota(order.begin(), order.end(), 0u);
        return StripTiff(GreyRows(1, PackBitsHeight), true, {"", order, 0, noOps > 0, noOps});
    };
    return {
        // The scans fill the coefficients, 128 bytes a block of 8 x 8 samples, whatever they hold.
        {"999 empty scans of 16000 x 16000 grey",
         [=] { return EmptyScansJpeg(16000, 16000, 1, 999, scanPadding); }, 0, "jpg", jpegRefused, 16000,
         16000, 2, 2000LL * 2000 * 128 / MB, scansKB(1)},
        {"882 empty scans of 5000 x 5000 colour",
         [=] { return EmptyScansJpeg(5000, 5000, 3, 882, scanPadding); }, 0, "jpg", jpegRefused, 5000, 5000,
         3, 3 * 625LL * 625 * 128 / MB, scansKB(3)},
        {"TIFF arrays far beyond a pixel",
         [=] { return TiffWithArrays(tiffData, tiffData, tiffData, tiffData); }, 0, "tif",
         "EPGTIFFileFormatReader TIFF: NumStripOffsets", 1, 1, 2, 0, 64},
        {"TIFF colour map far beyond 8 bits", [=] { return TiffWithArrays(1, 1, tiffData, tiffData); }, 0,
         "tif", "loaded 1 x 1", 1, 1, 2, 0, 64},
        {"TIFF byte counts far beyond a strip", [=] { return TiffWithArrays(1, tiffData, 768, tiffData); }, 0,
         "tif", "loaded 1 x 1", 1, 1, 2, 0, 64},
        // 64M strips, whose offsets fill 256 MiB of the file.
        {"268 MB TIFF of 64 x 64M grey", [] { return TiffOfRowStrips(64, 64 << 20); }, (256 + 12) * MB, "tif",
         "EPixelGraphic CreateDIBSection failed", 64, 64 << 20, 2, 0, 64},
        // Every strip starts at the same megabyte of no-op codes: rows of one byte whose codes run on that
        // far
        // are refused at the first.
        {"1.1 MB PackBits TIFF of 1 x 16384 behind 1M no-ops", [=] { return packBitsStrips(1 << 20); }, 0,
         "tif", "EPGTIFFileFormatReader TIFF (PackBits): Invalid count of bytes in row 0", 1, PackBitsHeight,
         2, 0, 128, [=] { return packBitsStrips(0); }},
        // Each strip's offset and number, 8 bytes, beside rows of 4 bytes.
        {"8 MB TIFF of 1 x 8M, one-byte offsets out of order",
         [] { return ByteOffsetTiff(StripsHeight, true); }, 0, "tif", "loaded 1 x 8388608", 1, StripsHeight,
         2, 12LL * StripsHeight / MB, StripsHeight / 1024 + 64,
         [] { return WrittenGreyTiff(1, StripsHeight); }},
        // Strips in order keep nothing beside the rows.
        {"8 MB TIFF of 1 x 8M, one-byte offsets in order", [] { return ByteOffsetTiff(StripsHeight, false); },
         0, "tif", "loaded 1 x 8388608", 1, StripsHeight, 2, 4LL * StripsHeight / MB,
         StripsHeight / 1024 + 64, [] { return WrittenGreyTiff(1, StripsHeight); }},
        // One row of CMYK pixels, 4 bytes each in the file for 3 in the picture, which fills the limit.
        // The genuine file is a square picture of the same runs.
        {"22 MB PackBits TIFF of one CMYK row 357913900 wide", [] { return CmykRunsTiff(CmykWidth, 1); }, 0,
         "tif", "loaded 357913900 x 1", CmykWidth, 1, 3, 1024, CmykWidth / 16 / 1024 + 64,
         [] { return CmykRunsTiff(18918, 18918); }},
        {"P6 of 2147483647 x 2147483647",
         [] { return QByteArray("P6\n2147483647 2147483647\n255\n") + QByteArray(8, 1); }, 0, "ppm",
         "EPGPxMFileFormatReader PBM, PGM, PPM: Unexpected end of file", 0, 0, 3, 0, 64},
        {"54-byte 32-bit BMP of 357913941 x 1", [] { return BmpHeader(357913941, 1, 32); }, 0, "bmp",
         "loaded 357913941 x 1", 357913941, 1, 3, 0, 64},
        // A file row of 32-bit pixels is a third larger than the picture's row, which fills the limit.
        {"1.4 GB 32-bit BMP of 357913941 x 1", [] { return BmpHeader(357913941, 1, 32); },
         54 + 4LL * 357913941, "bmp", "loaded 357913941 x 1", 357913941, 1, 3, 1024,
         4LL * 357913941 / 1024 + 64, [] { return BmpHeader(357913941, 1, 24) + QByteArray(1 << 30, '\0'); }},
        {"54-byte top-down BMP of 18918 x 18918", [] { return BmpHeader(18918, -18918, 24); }, 0, "bmp",
         "loaded 18918 x 18918", 18918, 18918, 3, 0, 64},
        // Zeros: the first code ends the only row.
        {"1 GB RLE8 BMP of 1 x 1 claiming 4 GiB", [] { return RunLengthBmp(0xFFFFFFFF, {}); }, 1024 * MB,
         "bmp", "loaded 1 x 1", 1, 1, 2, 0, 128,
         [] { return RunLengthBmp(4, QByteArray::fromHex("01070001")); }},
        {"tiny run-length TGA of 65535 x 65535",
         [] {
             return QByteArray::fromHex("00000a000000000000000000ffffffff1800") +
                    QByteArray::fromHex("ff010203ff010203");
         },
         0, "tga", "EPGTGAFileFormatReader TGA: Unexpected end of file", 0, 0, 3, 0, 64},
        // A gibibyte of zeros after the row, in a file of 1 MB.
        {"1 x 1 PNG whose image data run on",
         [] { return OnePixelPng(ZlibWithZeros(QByteArray("\0\7", 2), 1024)); }, 0, "png", "loaded 1 x 1", 1,
         1, 2, 0, 64},
    };
}
