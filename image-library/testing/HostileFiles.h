// Test support: picture files built byte by byte whose tricks would make a careless reader pay far more than
// their pictures are worth. The hostile-file test counts what reading them costs; the benchmark times it.
#pragma once

#include <QByteArray>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// A progressive JPEG of Scans scans that hold no data at all, each after a comment of Padding bytes: every
// scan is a whole pass over the coefficients, which the codec fills with zeros, and the comments make the
// bytes a reader takes in tell how many scans it went through.
QByteArray EmptyScansJpeg(int Width, int Height, int Components, int Scans, int Padding);
// The file size of one scan of EmptyScansJpeg with its comment.
int EmptyScanBytes(int Components, int Padding);

// A PNG chunk with its length and checksum.
QByteArray PngChunk(const char* Type, const QByteArray& Data);
// A 1 x 1 grey PNG with Copies pHYs chunks before its image data: each copy after the first is a warning of
// the codec, all of the same text.
QByteArray DuplicatedChunkPng(int Copies);
// A zlib stream of Data followed by ZeroMiB mebibytes of zeros, about a thousandth of their size.
QByteArray ZlibWithZeros(const QByteArray& Data, int ZeroMiB);

// A little-endian 8-bit grey TIFF of RowsPerStrip rows a strip (with PackBits each row one literal packet,
// after NoOps codes -128). The strips lie in the file in the order Order names them, each followed by Padding
// bytes; Shared puts every strip's offset at the first strip's bytes, the only ones in the file.
struct TStripLayout {
    const char* Name;
    std::vector<uint32_t> Order; // of the strips
    int Padding = 0;
    bool Shared = false;
    int NoOps = 0;
    uint32_t RowsPerStrip = 1;
};
QByteArray StripTiff(const std::vector<QByteArray>& Rows, bool PackBits, const TStripLayout& Layout);
// The rows of a grey picture Width pixels wide, each different from its neighbours.
std::vector<QByteArray> GreyRows(int Width, int Height);

// An uncompressed 1 x Height grey TIFF of one strip a row whose offsets are BYTE values: the rows are 200
// bytes of the file, which the strips take in turn, or (Shuffled) in an order far from the strips' own.
QByteArray ByteOffsetTiff(uint32_t Height, bool Shuffled);

// An 8-bit grey picture as the library's TIFF writer makes it.
QByteArray WrittenGreyTiff(int Width, int Height);

// A little-endian PackBits CMYK TIFF of one strip whose rows are runs of 128 bytes (32 grey pixels each, a
// grey of its own for every run), each run two bytes of the file.
QByteArray CmykRunsTiff(uint32_t Width, uint32_t Height);

// A 1 x 1 RLE8 BMP whose image size claims SizeImage bytes for Data.
QByteArray RunLengthBmp(uint32_t SizeImage, const QByteArray& Data);

// Files are made when they are wanted: a test of one of them does not build them all.
using TFileMaker = std::function<QByteArray()>;

struct THostileFile {
    const char* Name;
    TFileMaker File;
    qint64 Size; // the file's size: File, then zeros
    const char* Ext;
    std::string Outcome;            // the start of what loading it gives, pgwaIgnore answering warnings
    int Width, Height, BitCountNum; // the picture the file declares
    long long FilledMB;             // the memory its data can fill
    qint64 ReadKB;                  // the most of the file that reading it may take
    // The picture as its writer makes it, for the benchmark to set beside the file; none where writing the
    // declared picture is the yardstick.
    TFileMaker Genuine = {};
};
// The files, at the library's own pixel limit (PGMaxPixelMemory of 1 GiB).
std::vector<THostileFile> HostileFiles();
