// BMP reading from hand-built bytes (layouts, compressions, masks and every damaged field the reader must
// refuse or survive), GetInfo's texts, the writer's layout and the progress events of reading.
#include "image-library/PGExceptions.h"
#include "image-library/PGSettings.h"
#include "image-library/PGraphic.h"
#include "image-library/testing/CountingDevice.h"
#include "image-library/testing/TestPictures.h"
#include "image-library/tests/BMPTestSupport.h"

#include <QBuffer>
#include <climits>
#include <functional>
#include <random>
#include <vector>

namespace {

// Loads the file into picture from a read-only QBuffer over a copy of its bytes. It returns the
// message of an Exception the load throws, or an empty string when the load succeeds. The read
// tests compare this string with their expected error text, and an empty expectation means
// success.
QString LoadError(TPixelGraphic& picture, const QByteArray& file) {
    QBuffer buffer;
    buffer.setData(file);
    buffer.open(QIODevice::ReadOnly);
    try {
        picture.LoadFromStream(buffer);
    } catch (const Exception& e) {
        return e.message();
    }
    return {};
}

// Collects pixel values row by row from y = 0, left to right, which is the order TReadCase::Values
// lists them in. A picture with no rows or no columns gives an empty vector, matching the cases
// that leave Values at its default.
std::vector<uint32_t> PixelValues(const TPixelGraphic& picture) {
    std::vector<uint32_t> values;
    for (int y = 0; y < picture.GetHeight(); ++y)
        for (int x = 0; x < picture.GetWidth(); ++x)
            values.push_back(picture.GetPixelValue(x, y));
    return values;
}

// A file whose DIB has the given header, table, optional masks and pixel bytes, pixels right behind.
QByteArray File(const TInfoHeader& h, const QByteArray& afterHeader, const QByteArray& pixels) {
    // The pixel offset handed to BmpFile counts from the start of the DIB. The "a gap before the
    // pixels" case passes it directly: a 40-byte header plus a two-entry table (8 bytes) plus a
    // 4-byte gap gives 52.
    const QByteArray dib = h.Bytes() + afterHeader;
    return BmpFile(dib + pixels, uint32_t(dib.size()));
}

// Each entry is four bytes, blue, green, red and a reserved zero, all equal to i, so index i reads
// back as grey i. Sixteen entries take 64 bytes and 256 take 1024.
QByteArray GrayTable(int entries) {
    QByteArray table;
    for (int i = 0; i < entries; ++i)
        table += Bytes({i, i, i, 0});
    return table;
}

// Sets only these fields; the rest keep TInfoHeader's defaults. That is why the 108-byte-header
// and planes cases start from Info and then change Size or Planes themselves.
TInfoHeader Info(int32_t width, int32_t height, uint16_t bits, uint32_t compression = 0,
                 uint32_t sizeImage = 0, uint32_t clrUsed = 0) {
    TInfoHeader h;
    h.Width = width;
    h.Height = height;
    h.BitCount = bits;
    h.Compression = compression;
    h.SizeImage = sizeImage;
    h.ClrUsed = clrUsed;
    return h;
}

// The red, green and blue masks as three little-endian 32-bit words, placed after the header when
// compression is 3 (bit fields).
QByteArray Masks(uint32_t r, uint32_t g, uint32_t b) {
    return Le32(r) + Le32(g) + Le32(b);
}

// Two rows of three blue-green-red pixels, each row 9 bytes plus 3 filler bytes to reach a 4-byte
// boundary. With a positive height the first file row is the bottom one, so its bytes 3, 2, 1
// become RGB(1, 2, 3) in the bottom-left pixel.
const QByteArray Rows24 =
    Bytes({3, 2, 1, 6, 5, 4, 9, 8, 7, 0, 0, 0, 13, 12, 11, 16, 15, 14, 19, 18, 17, 0, 0, 0});

struct TReadCase {
    const char* Name;
    QByteArray File;
    QString Error; // empty: the load succeeds with the size and values below
    int Width = 0;
    int Height = 0;
    std::vector<uint32_t> Values = {}; // from the top row, left to right
    int ColorCount = -1;               // -1: not checked
    // Copied into the global PGRound16BitColors for this case's load only, then restored.
    bool Round16 = true;
};

std::vector<TReadCase> ReadCases() {
    // The same text answers every compression the reader refuses: run-length data with a negative
    // height, RLE8 at 4 bits, bit fields at 24 bits, and a zero mask.
    const QString compressionText = QStringLiteral("BMP: BitmapInfoHeader.biCompression invalid");
    const QString endText = QStringLiteral("BMP: Unexpected end of file");
    // A run of 3 pixels of value 5, an end of line (0, 0) and an end of bitmap (0, 1), 6 bytes in
    // all. In a 4 x 2 bottom-up picture the run fills the bottom row, so the expected values read
    // 0, 0, 0, 0, 5, 5, 5, 0.
    const QByteArray rle8 = Bytes({3, 5, 0, 0, 0, 1});
    // Rows longer than the pieces of 16 KiB the reader takes 16- and 32-bit rows in: 32-bit rows of two
    // pieces and a pixel, bottom-up, and a 16-bit row whose data end inside its last pixel, in its second
    // piece.
    QByteArray wide32, wide16;
    std::vector<uint32_t> wide32Values, wide16Values;
    for (int row = 0; row < 2; ++row)
        for (int x = 0; x < 4097; ++x)
            wide32 += Bytes({x & 0xFF, x >> 4 & 0xFF, 7 - row, 0xAA});
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4097; ++x)
            wide32Values.push_back(RGB(uint8_t(6 + y), uint8_t(x >> 4), uint8_t(x)));
    for (int x = 0; x < 8193; ++x) {
        // Little-endian 5-5-5: the low byte 0x1F is blue 31, and the high byte 0x7C is red 31.
        // With Round16 false each 31 reads back as 248.
        wide16 += Bytes({0x1F, x % 2 ? 0 : 0x7C}); // blue, and red in every other pixel
        wide16Values.push_back(RGB(x % 2 || x == 8192 ? 0 : 248, 0, 248));
    }
    // Drops the high byte of pixel 8192, so the file ends inside that pixel. The missing byte
    // reads as zero, which is why the expected value of x == 8192 keeps blue 248 and has red 0.
    wide16.chop(1);
    // Worked example, "RLE8 absolute run is padded": 0, 3 introduces three literal pixels 7, 8, 9
    // plus one pad byte, so the next code 2, 4 starts on an even offset and writes 4, 4; then 0, 1
    // ends the bitmap, giving 7, 8, 9, 4, 4, 0. In "RLE8 runs are clipped to the row", a run of
    // 255 in a 2-wide row writes only 7, 7.
    return {
        {"24-bit rows are bottom-up with filler",
         File(Info(3, 2, 24), {}, Rows24),
         {},
         3,
         2,
         {RGB(11, 12, 13), RGB(14, 15, 16), RGB(17, 18, 19), RGB(1, 2, 3), RGB(4, 5, 6), RGB(7, 8, 9)}},
        {"top-down rows",
         File(Info(3, -2, 24), {}, Rows24),
         {},
         3,
         2,
         {RGB(1, 2, 3), RGB(4, 5, 6), RGB(7, 8, 9), RGB(11, 12, 13), RGB(14, 15, 16), RGB(17, 18, 19)}},
        {"core header with 3-byte entries",
         BmpFile(CoreHeader(2, 1, 1) + Bytes({0, 0, 0, 9, 8, 7}) + Bytes({0x40, 0, 0, 0}), 18),
         {},
         2,
         1,
         {0, 1},
         2},
        {"colours used 16 gives 16 entries",
         File(Info(1, 1, 8, 0, 0, 16), GrayTable(16), Bytes({15, 0, 0, 0})),
         {},
         1,
         1,
         {15},
         16},
        {"colours used 0 gives a full table",
         File(Info(1, 1, 8), GrayTable(256), Bytes({200, 0, 0, 0})),
         {},
         1,
         1,
         {200},
         256},
        {"RLE8 run and end of bitmap",
         File(Info(4, 2, 8, 1, 6), GrayTable(256), rle8),
         {},
         4,
         2,
         {0, 0, 0, 0, 5, 5, 5, 0}},
        {"RLE4 run alternates nibbles",
         File(Info(4, 1, 4, 2, 6), GrayTable(16), Bytes({4, 0xAB, 0, 0, 0, 1})),
         {},
         4,
         1,
         {0xA, 0xB, 0xA, 0xB}},
        {"RLE8 absolute run is padded",
         File(Info(6, 1, 8, 1, 10), GrayTable(256), Bytes({0, 3, 7, 8, 9, 0, 2, 4, 0, 1})),
         {},
         6,
         1,
         {7, 8, 9, 4, 4, 0}},
        {"RLE4 absolute run",
         File(Info(4, 1, 4, 2, 6), GrayTable(16), Bytes({0, 3, 0x12, 0x30, 0, 1})),
         {},
         4,
         1,
         {1, 2, 3, 0}},
        {"RLE8 delta moves right and up",
         File(Info(4, 3, 8, 1, 8), GrayTable(256), Bytes({1, 1, 0, 2, 1, 1, 1, 2})),
         {},
         4,
         3,
         {0, 0, 0, 0, 0, 0, 2, 0, 1, 0, 0, 0}},
        {"RLE8 delta cut short ends decoding",
         File(Info(2, 1, 8, 1, 4), GrayTable(256), Bytes({1, 1, 0, 2})),
         {},
         2,
         1,
         {1, 0}},
        {"RLE8 with a negative height", File(Info(4, -2, 8, 1, 6), GrayTable(256), rle8), compressionText},
        {"RLE8 compression with 4 bits", File(Info(4, 2, 4, 1, 6), GrayTable(16), rle8), compressionText},
        {"bit fields with 24 bits", File(Info(1, 1, 24, 3), Masks(1, 2, 4), Bytes({0, 0, 0, 0})),
         compressionText},
        {"16-bit 5-5-5 rounds up",
         File(Info(3, 1, 16), {}, Bytes({0xFF, 0x7F, 0, 0, 0x21, 0x04, 0, 0})),
         {},
         3,
         1,
         {RGB(255, 255, 255), 0, RGB(16, 16, 16)}},
        {"16-bit 5-5-5 without rounding",
         File(Info(3, 1, 16), {}, Bytes({0xFF, 0x7F, 0, 0, 0x21, 0x04, 0, 0})),
         {},
         3,
         1,
         {RGB(248, 248, 248), 0, RGB(8, 8, 8)},
         -1,
         false},
        {"16-bit 5-6-5 bit fields",
         File(Info(1, 1, 16, 3), Masks(0xF800, 0x07E0, 0x001F), Bytes({0xE0, 0x07, 0, 0})),
         {},
         1,
         1,
         {RGB(0, 255, 0)}},
        {"32-bit 8-bit fields keep their bytes",
         File(Info(1, 1, 32, 3), Masks(0xFF0000, 0xFF00, 0xFF), Bytes({0x33, 0x22, 0x11, 0})),
         {},
         1,
         1,
         {RGB(0x11, 0x22, 0x33)}},
        {"32-bit 10-10-10 keeps the top bits",
         File(Info(1, 1, 32, 3), Masks(0x3FF00000, 0x000FFC00, 0x3FF),
              Le32((1023u << 20) | (512u << 10) | 4)),
         {},
         1,
         1,
         {RGB(255, 128, 1)}},
        {"a gap before the pixels",
         BmpFile(Info(1, 1, 8, 0, 0, 2).Bytes() + GrayTable(2) + Bytes({0xEE, 0xEE, 0xEE, 0xEE}) +
                     Bytes({1, 0, 0, 0}),
                 52),
         {},
         1,
         1,
         {1}},
        {"a data offset beyond the stream is ignored",
         FileHeader(5000) + Info(1, 1, 8, 0, 0, 2).Bytes() + GrayTable(2) + Bytes({1, 0, 0, 0}),
         {},
         1,
         1,
         {1}},
        {"short pixel data keep zeros",
         File(Info(2, 2, 8), GrayTable(256), Bytes({4, 5})),
         {},
         2,
         2,
         {0, 0, 4, 5}},
        {"top-down data end after the first row",
         File(Info(2, -3, 8), GrayTable(256), Bytes({4, 5})),
         {},
         2,
         3,
         {4, 5, 0, 0, 0, 0}},
        {"32-bit data end inside a pixel",
         File(Info(2, 1, 32), {}, Bytes({1, 2, 3, 4, 5, 6})),
         {},
         2,
         1,
         {RGB(3, 2, 1), RGB(0, 6, 5)}},
        {"32-bit rows of more than one piece",
         File(Info(4097, 2, 32), {}, wide32),
         {},
         4097,
         2,
         wide32Values},
        {"16-bit data end in the second piece of a row",
         File(Info(8193, 1, 16), {}, wide16),
         {},
         8193,
         1,
         wide16Values,
         -1,
         false},
        {"16-bit data end after the first row",
         File(Info(2, 2, 16), {}, Bytes({0x1F, 0, 0x1F, 0})),
         {},
         2,
         2,
         {0, 0, RGB(0, 0, 255), RGB(0, 0, 255)}},
        // A side of 0 gives an empty picture of that size.
        {"16-bit picture without columns", File(Info(0, 5, 16), {}, {}), {}, 0, 5},
        {"picture without rows", File(Info(1, 0, 24), {}, Bytes({0, 0, 0, 0})), {}, 1, 0},
        {"RLE8 picture without rows", File(Info(4, 0, 8, 1, 6), GrayTable(256), rle8), {}, 4, 0, {}, 256},
        {"8-bit picture without rows keeps its table",
         File(Info(3, 0, 8, 0, 0, 2), GrayTable(2), {}),
         {},
         3,
         0,
         {},
         2},
        {"core picture without columns", BmpFile(CoreHeader(0, 1, 24) + Bytes({0, 0, 0, 0}), 12), {}, 0, 1},
        {"core picture without rows",
         BmpFile(CoreHeader(2, 0, 8) + QByteArray(3 * 256, 0), 12),
         {},
         2,
         0,
         {},
         256},
        // Damaged headers and tables.
        {"short header", FileHeader(54) + Info(1, 1, 24).Bytes().left(20), endText},
        {"short colour table", File(Info(1, 1, 8), GrayTable(2), {}), endText},
        {"short masks", File(Info(1, 1, 16, 3), Le32(0xF800), {}), endText},
        {"colours used beyond the data",
         File(Info(1, 1, 8, 0, 0, 0xFFFFFFFF), GrayTable(256), Bytes({1, 0, 0, 0})), endText},
        {"colours used of a 16-bit file overflow 32 bits",
         File(Info(1, 1, 16, 0, 0, 0x40000000), {}, Bytes({0, 0, 0, 0})), endText},
        {"height of -2^31", File(Info(1, INT_MIN, 24), {}, {}),
         QStringLiteral("BMP: BitmapInfoHeader.biHeight invalid")},
        {"zero mask", File(Info(1, 1, 16, 3), Masks(0xF800, 0, 0x1F), Bytes({0, 0, 0, 0})), compressionText},
        {"header of 108 bytes in a file",
         [] {
             // The header claims 108 bytes, and 68 zero bytes follow the 40 written so the claimed
             // header is really present. The reader still refuses the size in this case.
             TInfoHeader h = Info(1, 1, 24);
             h.Size = 108;
             return File(h, QByteArray(68, 0), Bytes({1, 2, 3, 0}));
         }(),
         QStringLiteral("BMP: Invalid size of BitmapInfoHeader/BitmapCoreHeader")},
        {"core planes", BmpFile(CoreHeader(1, 1, 24, 2) + Bytes({0, 0, 0, 0}), 12),
         QStringLiteral("BMP: BitmapCoreHeader.bcPlanes invalid")},
        {"core bit count", BmpFile(CoreHeader(1, 1, 16) + Bytes({0, 0, 0, 0}), 12),
         QStringLiteral("BMP: BitmapCoreHeader.bcBitCount invalid")},
        {"info planes",
         [] {
             // A planes field of 0 in an info header is refused with the biPlanes text.
             TInfoHeader h = Info(1, 1, 24);
             h.Planes = 0;
             return File(h, {}, Bytes({0, 0, 0, 0}));
         }(),
         QStringLiteral("BMP: BitmapInfoHeader.biPlanes invalid")},
        {"info bit count", File(Info(1, 1, 2), {}, Bytes({0, 0, 0, 0})),
         QStringLiteral("BMP: BitmapInfoHeader.biBitCount invalid")},
        {"negative width", File(Info(-1, 1, 24), {}, Bytes({0, 0, 0, 0})), QStringLiteral("Negative width")},
        // Run-length data that lie about their size or run beyond it.
        {"RLE8 image size beyond the stream",
         File(Info(4, 2, 8, 1, 0xFFFFFFFF), GrayTable(256), rle8),
         {},
         4,
         2,
         {0, 0, 0, 0, 5, 5, 5, 0}},
        {"RLE8 image size 0 decodes nothing",
         File(Info(4, 2, 8, 1, 0), GrayTable(256), rle8),
         {},
         4,
         2,
         {0, 0, 0, 0, 0, 0, 0, 0}},
        {"RLE8 absolute run beyond the data",
         File(Info(4, 1, 8, 1, 4), GrayTable(256), Bytes({0, 5, 1, 2})),
         {},
         4,
         1,
         {0, 0, 0, 0}},
        {"RLE4 absolute run beyond the data",
         File(Info(4, 1, 4, 2, 3), GrayTable(16), Bytes({0, 5, 0x12})),
         {},
         4,
         1,
         {0, 0, 0, 0}},
        {"RLE8 runs are clipped to the row",
         File(Info(2, 2, 8, 1, 10), GrayTable(256), Bytes({255, 7, 0, 2, 200, 0, 255, 9, 0, 1})),
         {},
         2,
         2,
         {0, 0, 7, 7}},
        {"RLE8 stops above the top row",
         File(Info(1, 1, 8, 1, 8), GrayTable(256), Bytes({1, 3, 0, 0, 1, 4, 0, 0})),
         {},
         1,
         1,
         {3}},
    };
}

TEST(BMPRead, HandBuiltFilesGiveTheirPixelsOrTheirError) {
    for (const TReadCase& c : ReadCases()) {
        SCOPED_TRACE(c.Name);
        // The global is restored right after the load, before any check, so each case starts from
        // the setting found before the test.
        const bool round = PGRound16BitColors;
        PGRound16BitColors = c.Round16;
        TPixelGraphic picture;
        const QString error = LoadError(picture, c.File);
        PGRound16BitColors = round;
        EXPECT_EQ(error.toStdString(), c.Error.toStdString());
        // A refused file must leave the picture empty with width 0, not partly filled.
        if (!c.Error.isEmpty()) {
            EXPECT_TRUE(picture.GetEmpty());
            EXPECT_EQ(picture.GetWidth(), 0);
            continue;
        }
        EXPECT_EQ(picture.GetWidth(), c.Width);
        EXPECT_EQ(picture.GetHeight(), c.Height);
        // A loaded picture counts as empty exactly when one of its sides is 0.
        EXPECT_EQ(picture.GetEmpty(), c.Width == 0 || c.Height == 0);
        EXPECT_EQ(PixelValues(picture), c.Values);
        // The colour count is checked only where a case sets it; the default -1 skips this check.
        if (c.ColorCount >= 0) {
            EXPECT_EQ(picture.GetColorCount(), c.ColorCount);
        }
    }
}

// Codes run-length codes of every kind: runs, absolute runs (padded), ends of line and deltas, in the
// proportions of a picture with some structure.
QByteArray RandomRunLengthCodes(std::mt19937& Rng, bool Is4Bit, int Codes) {
    QByteArray codes;
    for (int i = 0; i < Codes; ++i) {
        // Kinds by share of 100: 55 runs, 30 absolute runs, 12 ends of line and 3 deltas.
        const uint32_t kind = Rng() % 100;
        if (kind < 55) {
            // A run of 1 to 40 pixels of a random value; char() keeps the generator's low byte.
            codes += char(1 + Rng() % 40);
            codes += char(Rng());
        } else if (kind < 85) {
            // Counts start at 3 because after a 0 byte the counts 0, 1 and 2 are the escapes for
            // end of line, end of bitmap and delta.
            const int count = 3 + int(Rng() % 60);
            // In 4-bit data two pixels share a byte, so 5 pixels take 3 bytes.
            const int bytes = Is4Bit ? (count + 1) / 2 : count;
            codes += Bytes({0, count});
            // Pads the literal bytes to an even count, as absolute runs require: 3 bytes become 4,
            // and 4 stay 4.
            for (int k = 0; k < bytes + bytes % 2; ++k)
                codes += char(Rng());
        } else if (kind < 97) {
            codes += Bytes({0, 0});
        } else {
            // A delta moving 0 to 11 pixels right and 0 to 2 rows up.
            codes += Bytes({0, 2, int(Rng() % 12), int(Rng() % 3)});
        }
    }
    return codes;
}

// Run-length files that a reader could take piece by piece: codes that straddle any piece boundary, data
// that end before or after the image size says, and codes after the end of the bitmap or after the last
// row. The checksums are those of a reader that read all of the data first and decoded them afterwards;
// reading may go no further than the data that decide the picture and one piece of 64 KiB (and a code).
TEST(BMPRead, RunLengthDataGiveTheSamePixelsReadingNoFurtherThanNeeded) {
    // A fixed seed, with rle8, rle4 and head drawn from the one generator in this order. Changing
    // the seed or the order changes the data and so every checksum below.
    std::mt19937 rng(46);
    const QByteArray rle8 = RandomRunLengthCodes(rng, false, 60000);
    const QByteArray rle4 = RandomRunLengthCodes(rng, true, 60000);
    const QByteArray head = RandomRunLengthCodes(rng, false, 8000);
    const QByteArray endOfBitmap = Bytes({0, 1});
    // Read as codes, these bytes are 524288 runs of 9 pixels of value 9.
    const QByteArray runsOn = QByteArray(1 << 20, 9); // runs of 9 pixels of value 9
    // A sizeImage below 0 stands for the data's own size. The 4-bit files get a 16-entry table and
    // compression 2; the 8-bit files get 256 entries and compression 1.
    const auto file = [](int width, int height, bool is4Bit, const QByteArray& data, int64_t sizeImage = -1) {
        return File(Info(width, height, is4Bit ? 4 : 8, is4Bit ? 2 : 1,
                         uint32_t(sizeImage < 0 ? data.size() : sizeImage)),
                    GrayTable(is4Bit ? 16 : 256), data);
    };
    // The largest piece that reading may take beyond the bytes that decide the picture.
    constexpr int64_t Piece = 64 << 10;
    const int64_t all8 = rle8.size(), all4 = rle4.size();
    // Several cases share the checksum of plain rle8 + endOfBitmap. Damage after the codes (an
    // image size past the data, a literal run reaching past the end, a delta or run cut short)
    // must leave the picture exactly as the complete data would.
    const struct {
        const char* Name;
        QByteArray File;
        uint64_t Checksum;
        int64_t Needed; // the bytes of data that decide the picture
    } cases[] = {
        {"RLE8 codes over many pieces", file(64, 12000, false, rle8 + endOfBitmap), 18241684270541679544u,
         all8 + 2},
        {"RLE4 codes over many pieces", file(64, 12000, true, rle4 + endOfBitmap), 11236615122601987283u,
         all4 + 2},
        {"RLE8 data shorter than the image size", file(64, 12000, false, rle8, all8 + (1 << 20)),
         18241684270541679544u, all8},
        {"RLE8 image size shorter than the data", file(64, 12000, false, rle8, all8 / 2 + 1),
         12797874226568605524u, all8 / 2 + 1},
        {"RLE8 absolute run past the end", file(64, 12000, false, rle8 + Bytes({0, 200}) + QByteArray(99, 5)),
         18241684270541679544u, all8 + 101},
        {"RLE4 absolute run past the end", file(64, 12000, true, rle4 + Bytes({0, 200}) + QByteArray(99, 5)),
         11236615122601987283u, all4 + 101},
        {"RLE8 delta cut short", file(64, 12000, false, rle8 + Bytes({0, 2, 5})), 18241684270541679544u,
         all8 + 3},
        {"RLE8 run cut short", file(64, 12000, false, rle8 + Bytes({7})), 18241684270541679544u, all8 + 1},
        {"RLE8 end of bitmap before a mebibyte of runs", file(64, 12000, false, head + endOfBitmap + runsOn),
         6058546959499261217u, head.size() + 2},
        {"RLE8 picture full before a mebibyte of runs",
         file(3, 2, false, Bytes({3, 1, 0, 0, 3, 2, 0, 0}) + runsOn), 14207142199874401583u, 8},
        {"RLE8 top row past its width before a mebibyte of runs", file(1, 1, false, runsOn),
         952293705840594702u, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // Serves c.File and counts in BytesRead the bytes the reader takes.
        TCountingDevice device(c.File);
        TPixelGraphic picture;
        picture.LoadFromStream(device);
        EXPECT_EQ(PictureChecksum(picture), c.Checksum);
        // The bound is 54 (file header plus 40-byte header) + 1024 (a 256-entry table) + Needed +
        // one piece + 1024 of slack. For "top row past its width" that is 54 + 1024 + 2 + 65536 +
        // 1024 = 67640 bytes of a 1049654-byte file. For RLE4 files, with their 64-byte table, the
        // bound is looser.
        EXPECT_LE(device.BytesRead, 54 + 1024 + c.Needed + Piece + 1024);
    }
}

TEST(BMPRead, CoreTableColoursAndIndexRefusal) {
    TPixelGraphic picture;
    // A core header with 3-byte table entries (0, 0, 0) and (9, 8, 7). The pixel byte 0x40 has bit
    // pattern 0100 0000, so pixel 0 is index 0 and pixel 1 is index 1.
    ASSERT_EQ(
        LoadError(picture,
                  BmpFile(CoreHeader(2, 1, 1) + Bytes({0, 0, 0, 9, 8, 7}) + Bytes({0x40, 0, 0, 0}), 18)),
        QString());
    // The 3-byte entry 9, 8, 7 is read as blue, green, red.
    EXPECT_EQ(picture.GetPixelColor(1, 0), RGB(7, 8, 9));
    EXPECT_EQ(picture.GetBitCountNum(), 0);

    QBuffer buffer;
    buffer.setData(File(Info(1, 1, 24), {}, Bytes({0, 0, 0, 0})));
    buffer.open(QIODevice::ReadOnly);
    TBMPFileFormatReader reader;
    try {
        // A BMP holds one picture, so Read with index 1 must throw before touching picture.
        reader.Read(buffer, picture, 1);
        ADD_FAILURE() << "Index 1 was read";
    } catch (const EPGBMPFileFormatReader& e) {
        EXPECT_EQ(e.message(), QStringLiteral("BMP: Index invalid"));
    }
    TFileFormatInfo info;
    try {
        // GetInfo refuses the same index with a text of its own.
        reader.GetInfo(buffer, 1, info);
        ADD_FAILURE() << "GetInfo took Index 1";
    } catch (const EPGBMPFileFormatReader& e) {
        EXPECT_EQ(e.message(), QStringLiteral("BMP: Invalid value for Index"));
    }
}

TEST(BMPGetInfo, DescribesEachHeaderKind) {
    struct {
        QByteArray File;
        QString Subformat;
        int Width, Height, Bits;
        QString Colors;
    } const cases[] = {
        {File(Info(3, -2, 24), {}, Rows24), "Windows, RGB, Top-Down", 3, -2, 24, "16.7M"},
        {File(Info(4, 2, 8, 1, 6), GrayTable(256), Bytes({0, 1})), "Windows, RLE8", 4, 2, 8, "256"},
        {File(Info(4, 2, 4, 2, 6), GrayTable(16), Bytes({0, 1})), "Windows, RLE4", 4, 2, 4, "16"},
        {File(Info(5, 6, 16, 3), Masks(0xF800, 0x7E0, 0x1F), {}), "Windows", 5, 6, 16, "64K"},
        {File(Info(5, 6, 32), {}, {}), "Windows, RGB", 5, 6, 32, "16.7M"},
        {BmpFile(CoreHeader(7, 8, 1), 12), "OS/2", 7, 8, 1, "2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Subformat.toStdString());
        QBuffer buffer;
        buffer.setData(c.File);
        buffer.open(QIODevice::ReadOnly);
        TFileFormatInfo info;
        // Index 0 succeeds, and the next check requires the stream to be back at position 0
        // afterwards. The reported Height keeps its sign, so a top-down file gives -2.
        ASSERT_TRUE(GetStreamFileFormatInfo(buffer, QString(), 0, info));
        EXPECT_EQ(buffer.pos(), 0);
        EXPECT_EQ(info.Description, QStringLiteral("Bitmap"));
        EXPECT_EQ(info.Subformat, c.Subformat);
        EXPECT_EQ(info.Width, c.Width);
        EXPECT_EQ(info.Height, c.Height);
        EXPECT_EQ(info.BitsPerPixel, c.Bits);
        EXPECT_EQ(info.Colors, c.Colors);
        EXPECT_EQ(info.PictureCount, 1);
        // Index 1 is answered with false, not with an exception.
        EXPECT_FALSE(GetStreamFileFormatInfo(buffer, QString(), 1, info));
    }
}

TEST(BMPWrite, HeaderCountsTheTableThatWasWritten) {
    TPixelGraphic picture;
    picture.SetFormat(5, 3, 1);
    picture.SetPaletteIdent(pGray16);
    picture.SetPixelValue(4, 0, 9);
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    BMPStreamWriter->Write(buffer, picture);
    const QByteArray file = buffer.data();
    const auto u32 = [&](int at) { return GetLE32(reinterpret_cast<const uint8_t*>(file.constData()) + at); };
    // 14-byte file header + 40-byte info header + 16 table entries of 4 bytes + the pixel data.
    ASSERT_EQ(file.size(), 54 + 64 + picture.GetImageSize());
    // Standard BMP offsets are used here: the file size at byte 2, the pixel offset at 10 (54 + 64
    // = 118), biClrUsed at 14 + 32 and biSizeImage at 14 + 20.
    EXPECT_EQ(u32(2), uint32_t(file.size()));
    EXPECT_EQ(u32(10), 118u);
    EXPECT_EQ(u32(14 + 32), 16u);
    EXPECT_EQ(u32(14 + 20), uint32_t(picture.GetImageSize()));

    // A paletted picture without a table gets the format's full table, black.
    TPixelGraphic bare;
    bare.SetFormat(3, 1, 2);
    // The picture has no table at all, which is what makes the writer supply one.
    ASSERT_EQ(bare.GetColorCount(), 0);
    QBuffer bareBuffer;
    bareBuffer.open(QIODevice::WriteOnly);
    BMPStreamWriter->Write(bareBuffer, bare);
    const QByteArray bareFile = bareBuffer.data();
    // 54 header bytes, 256 entries of 4 bytes, then 4 bytes of image data.
    EXPECT_EQ(bareFile.size(), 54 + 1024 + 4);
    EXPECT_EQ(GetLE32(reinterpret_cast<const uint8_t*>(bareFile.constData()) + 46), 256u);
    // All 1024 table bytes are zero, so every entry is black.
    EXPECT_EQ(bareFile.mid(54, 1024), QByteArray(1024, 0));
}

TEST(BMPRead, ProgressStepsAbortAndEndEvents) {
    struct {
        const char* Name;
        QByteArray File;
        int AbortAt; // 0: never
        std::vector<int> Steps;
        int Max;
        bool Raises;
    } const cases[] = {
        {"uncompressed data in ten reads",
         File(Info(10, 10, 24), {}, QByteArray(320, 7)),
         0,
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10},
         10,
         false},
        {"abort after the third read",
         File(Info(10, 10, 24), {}, QByteArray(320, 7)),
         3,
         {1, 2, 3},
         10,
         false},
        {"16 bits report rows with the height as Max",
         File(Info(1, 3, 16), {}, QByteArray(12, 0)),
         0,
         {0, 1, 2},
         3,
         false},
        // Read as they are decoded: a step for each tenth of the data decoded.
        {"run-length data report the tenths they decode",
         File(Info(200, 1, 8, 1, 200), GrayTable(256), QByteArray(200, 1)),
         0,
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10},
         10,
         false},
        {"short run-length data report nothing",
         File(Info(4, 2, 8, 1, 6), GrayTable(256), Bytes({3, 5, 0, 0, 0, 1})),
         0,
         {},
         0,
         false},
        {"a damaged file still ends", File(Info(1, 1, 8), GrayTable(2), {}), 0, {}, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TPixelGraphic picture;
        std::vector<int> steps;
        std::vector<int> maxima;
        int starts = 0, ends = 0;
        picture.SetOnProgressStart([&](TObject*) { ++starts; });
        picture.SetOnProgressEnd([&](TObject*) { ++ends; });
        // Every event must come from the picture being loaded. A case stops the load by setting
        // abort when the step reaches AbortAt.
        picture.SetOnProgress([&](TObject* sender, int step, int max, bool& abort) {
            EXPECT_EQ(sender, &picture);
            steps.push_back(step);
            maxima.push_back(max);
            abort = c.AbortAt != 0 && step == c.AbortAt;
        });
        // An error message is expected exactly when the case says the load raises.
        EXPECT_EQ(LoadError(picture, c.File).isEmpty(), !c.Raises);
        EXPECT_EQ(steps, c.Steps);
        // Every step of a load reports the same Max.
        EXPECT_EQ(maxima, std::vector<int>(c.Steps.size(), c.Max));
        // Start and end each fire once, also when the load is aborted or raises.
        EXPECT_EQ(starts, 1);
        EXPECT_EQ(ends, 1);
        // The file is bottom-up, so pixel (0, 0) lies in the last row of the file. The file's
        // bytes are all 7, so a value of 0 shows that the reads after the third never happened.
        if (c.AbortAt == 3) { // the rest of the pixels were never read
            EXPECT_EQ(picture.GetPixelValue(0, 0), 0u);
        }
    }
}

} // namespace
