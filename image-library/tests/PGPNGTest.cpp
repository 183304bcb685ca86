// The PNG reader and writer against netpbm, pngcheck and python3-pil, and on files built here chunk by chunk.
#include "image-library/formats/PGPNG.h"

#include "framework/testing/MessageBoxSpy.h"
#include "image-library/PGExceptions.h"
#include "image-library/PGSettings.h"
#include "image-library/PGraphic.h"
#include "image-library/testing/ChildCost.h"
#include "image-library/testing/CountingDevice.h"
#include "image-library/testing/HostileFiles.h"
#include "image-library/testing/Oracles.h"
#include "image-library/testing/ProgressLog.h"
#include "image-library/testing/TestPictures.h"

#include <QBuffer>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <optional>
#include <ostream>

// Lets googletest print a QString in a failed expectation as quoted UTF-8 text instead of as an
// opaque object; it is declared at global scope beside QString so that googletest's lookup finds
// it.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace {

// Each reader case sets this colour on the picture before reading, and the oracles spell it out as
// rgb:20/40/80 for colour files and rgb:4a/4a/4a for grey ones.
constexpr TColor PictureBackground = RGB(0x20, 0x40, 0x80); // grey files compose over (R + G + B) div 3 = $4A

// Sets a library setting for the test's scope.
template <class T> class TSetting {
public:
    // Saved takes the old value before the assignment, so the destructor can put it back.
    TSetting(T& Variable, T Value) : Variable(Variable), Saved(Variable) { Variable = Value; }
    // Restores on scope exit, so a failing ASSERT that leaves the scope early still leaves the
    // setting as it was for the next case.
    ~TSetting() { Variable = Saved; }

private:
    T& Variable;
    T Saved;
};

// Reads the whole byte array as picture index 0 with a fresh reader.
void ReadPng(const QByteArray& png, TPixelGraphic& picture) {
    ReadFromBytes(TPNGFileFormatReader(), png, picture);
}

// Index is passed through unchanged, so a nonzero index reaches the reader's own check.
TFileFormatInfo PngInfo(const QByteArray& png, int index = 0) {
    return Info(TPNGFileFormatReader(), png, index);
}

QByteArray WritePng(TPixelGraphic& picture) {
    return Written(TPNGFileFormatWriter(), picture);
}

// The message of the exception Action raises, or "" when it raises none.
QString RaisedMessage(const std::function<void()>& action) {
    // Only the format's own exception is caught; any other exception leaves this function and
    // fails the calling test.
    try {
        action();
    } catch (const EPGPNGFileFormatReaderWriter& e) {
        return e.message();
    }
    // A null QString, so callers can compare it with QString() or test isEmpty().
    return {};
}

// Only the tool's standard output is kept, which holds the PAM or PNM of the decoded pixels.
QByteArray Pngtopam(const QByteArray& png, const QStringList& args = {}) {
    return RunTool(QStringLiteral("pngtopam"), args, png).Out;
}

// Test pictures for pnmtopng: grey ramps that use every level, pictures of n distinct colours.
TPnm Gray(int width, int height, int maxVal) {
    TPnm pnm{width, height, 1, maxVal, {}};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            pnm.Samples.push_back(uint16_t((x * 37 + y * 11) % (maxVal + 1)));
    return pnm;
}

TPnm FewColors(int width, int height, int n) {
    TPnm pnm{width, height, 3, 255, {}};
    for (int i = 0; i < width * height; ++i) {
        const int k = i % n; // 53 is odd, so the reds and thus the colours are distinct
        // Green and blue use other multipliers so that the channels do not move together.
        pnm.Samples.insert(pnm.Samples.end(),
                           {uint16_t(k * 53 % 256), uint16_t(k * 97 % 256), uint16_t(k * 31 % 256)});
    }
    return pnm;
}

TPnm Photo16(int width, int height) {
    TPnm pnm = GeneratedPhoto(width, height);
    // The photo's 8-bit samples become the high bytes of 16-bit samples.
    pnm.MaxVal = 65535;
    for (size_t i = 0; i < pnm.Samples.size(); ++i)
        pnm.Samples[i] = uint16_t(pnm.Samples[i] << 8 | (i * 29 % 256));
    return pnm;
}

QByteArray Pnmtopng(const TPnm& pnm, QStringList args = {}, const TPnm* alpha = nullptr) {
    // Declared at function scope so the file still exists when pnmtopng opens it by name.
    QTemporaryFile alphaFile;
    if (alpha) {
        alphaFile.open();
        alphaFile.write(EncodePnm(*alpha));
        // Flushed so that pnmtopng reads every byte of the alpha PNM and not only what the buffer
        // has written.
        alphaFile.flush();
        args << QStringLiteral("-alpha=") + alphaFile.fileName();
    }
    // The picture goes to pnmtopng on standard input; its PNG comes back on standard output.
    return RunTool(QStringLiteral("pnmtopng"), args, EncodePnm(pnm)).Out;
}

// python3-pil writes a 9 x 6 picture in the mode named, with alpha from 0 through partial values to 255.
QByteArray PilPng(const QString& mode) {
    return RunPython(QStringLiteral(R"(
import io, sys
from PIL import Image
mode, w, h = sys.argv[1], 9, 6
px = lambda x, y: ((x * 29 + y * 7) % 256, (x * 5 + y * 41) % 256, (x * y * 13) % 256, (x * 32 + y * 16) % 256 if (x + y) % 3 else (0, 255)[y % 2])
if mode == 'P':
    im = Image.new('P', (w, h))
    im.putpalette([c for i in range(6) for c in (i * 40, 255 - i * 40, i * 7)])
    im.putdata([(x + y) % 6 for y in range(h) for x in range(w)])
    im.info['transparency'] = bytes([0, 128, 255, 60, 255, 255])
elif mode == 'I;16':
    im = Image.new('I', (w, h))
    im.putdata([(x * 7919 + y * 6007) % 65536 for y in range(h) for x in range(w)])
    im = im.convert('I;16')
else:
    im = Image.new('RGBA', (w, h))
    im.putdata([px(x, y) for y in range(h) for x in range(w)])
    im = im.convert(mode)
out = io.BytesIO()
im.save(out, 'PNG', **({'transparency': im.info['transparency']} if mode == 'P' else {}))
sys.stdout.buffer.write(out.getvalue())
)"),
                     {mode})
        .Out;
}

// python3-pil's decoding composed over Color ("#rrggbb"), as a PPM.
QByteArray PilOver(const QByteArray& png, const QString& color) {
    // Converts whatever was decoded to RGBA and alpha-composites it over a solid picture of the
    // given colour, then drops alpha, so the PPM shows what a reader composing over that colour
    // must produce.
    return RunPython(QStringLiteral(R"(
import io, sys
from PIL import Image
im = Image.open(io.BytesIO(sys.stdin.buffer.read())).convert('RGBA')
out = io.BytesIO()
Image.alpha_composite(Image.new('RGBA', im.size, sys.argv[1]), im).convert('RGB').save(out, 'PPM')
sys.stdout.buffer.write(out.getvalue())
)"),
                     {color}, png)
        .Out;
}

// PNG files built chunk by chunk, for what no encoder at hand writes.
QByteArray BigEndian(std::initializer_list<uint32_t> values, int bytes = 4) {
    // Writes each value with its most significant byte first and keeps only the low Bytes bytes:
    // BigEndian({45455}) is 00 00 B1 8F, and BigEndian({9}, 2) is 00 09.
    QByteArray out;
    for (uint32_t v : values)
        for (int b = bytes - 1; b >= 0; --b)
            out.append(char(v >> (8 * b)));
    return out;
}

struct TRawPng {
    // The defaults describe a 1 x 1 8-bit grey picture, which most cases below change only in
    // their samples and chunks.
    int Width = 1;
    int Height = 1;
    int BitDepth = 8;
    int ColorType = 0;
    // Each entry is one sample at BitDepth bits, unpacked; ImageData packs them.
    std::vector<uint16_t> Samples;  // row by row, every channel of a pixel
    std::vector<QByteArray> Chunks; // placed between IHDR and IDAT
    int Interlace = 0;              // Adam7 for 1, where ImageData serves only pictures of one pixel
};

QByteArray ImageData(const TRawPng& raw) {
    // Samples per pixel by colour type: grey 0 has 1, RGB 2 has 3, palette 3 has 1, grey with
    // alpha 4 has 2 and RGBA 6 has 4; types 1 and 5 get 0.
    static constexpr int Channels[7] = {1, 0, 3, 1, 2, 0, 4};
    const int perRow = raw.Width * Channels[raw.ColorType];
    QByteArray rows;
    for (int y = 0; y < raw.Height; ++y) {
        // Every row starts with its own filter byte, so the packed bits of one row never run into
        // the next.
        rows.append('\0'); // filter type None
        uint32_t bits = 0;
        int count = 0;
        for (int i = 0; i < perRow; ++i) {
            // Samples are shifted in from the right, so the first sample ends up in the high bits:
            // at 2 bits, samples 0, 1, 2, 3 build 0b00011011 and emit the byte 0x1B.
            bits = bits << raw.BitDepth | raw.Samples[size_t(y * perRow + i)];
            // Emits every whole byte as soon as eight bits are pending; a 16-bit sample emits its
            // high byte, then its low byte. Bits above the pending count are never emitted, so
            // their loss from the 32-bit shift is harmless.
            for (count += raw.BitDepth; count >= 8; count -= 8)
                rows.append(char(bits >> (count - 8)));
        }
        // A row that ends inside a byte is padded with zero bits at the bottom: 5 samples at 2
        // bits leave 2 bits pending after the first byte, shifted left by 6.
        if (count)
            rows.append(char(bits << (8 - count)));
    }
    return qCompress(rows).mid(4); // Qt puts the length before zlib's own stream
}

// Raw's header and chunks with Data as the image data, in IDAT chunks of at most ChunkSize bytes.
QByteArray PngWithData(const TRawPng& raw, const QByteArray& data, qsizetype chunkSize) {
    // The 8-byte PNG signature; the length is given explicitly rather than taken from the string.
    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    // IHDR holds width and height in four bytes each, then one byte each for bit depth, colour
    // type, compression 0, filter 0 and the interlace method, 13 bytes in all.
    png += PngChunk(
        "IHDR",
        BigEndian({uint32_t(raw.Width), uint32_t(raw.Height)}) +
            BigEndian({uint32_t(raw.BitDepth), uint32_t(raw.ColorType), 0, 0, uint32_t(raw.Interlace)}, 1));
    // Raw's extra chunks go in their listed order, so a test controls what the reader meets before
    // the image data.
    for (const QByteArray& c : raw.Chunks)
        png += c;
    // Splits the data into IDAT chunks of ChunkSize bytes, the last one shorter; a chunk size of 1
    // gives one IDAT per byte of zlib data.
    for (qsizetype at = 0; at < data.size(); at += chunkSize)
        png += PngChunk("IDAT", data.mid(at, chunkSize));
    return png + PngChunk("IEND", {});
}

QByteArray BuildPng(const TRawPng& raw) {
    const QByteArray data = ImageData(raw);
    // The whole image data in a single IDAT.
    return PngWithData(raw, data, data.size());
}

// Offset of a chunk's length field.
qsizetype ChunkAt(const QByteArray& png, const char* type) {
    // Finds the first occurrence of the four type letters anywhere in the file, and steps back
    // over the 4-byte length that precedes a chunk's type.
    return png.indexOf(type) - 4;
}

struct TReaderCase {
    const char* Name;
    std::function<QByteArray()> MakePng;
    std::function<QByteArray(const QByteArray&)> Oracle; // PNM of the pixels, over the background named
    // Expected bit-count code of the picture: the cases give 0 for two-level files, 1 for 2- and
    // 4-bit ones, 2 for 8-bit grey and palette, and 3 for colour.
    uint8_t BitCountNum;
    // Expected palette size, 0 for true colour.
    int ColorCount;
    // Largest difference allowed per sample between the picture and the oracle's 8-bit PNM.
    int Tolerance = 0;
};

TEST(PNGReader, DecodesEncodersFilesAsPngtopamDoes) {
    SKIP_UNLESS_TOOL("pnmtopng");
    SKIP_UNLESS_TOOL("pngtopam");
    SKIP_UNLESS_PIL();
    // Builds an oracle that runs pngtopam on a file with these arguments.
    const auto pam = [](QStringList args) {
        return [args](const QByteArray& png) { return Pngtopam(png, args); };
    };
    const auto plain = pam({});
    // -mix makes pngtopam compose alpha over the given background, the same colour the picture
    // holds.
    const auto overPicture = pam({"-mix", "-background=rgb:20/40/80"});
    // Grey pictures compose over the grey of the picture's background, so their oracle asks for 4a
    // in every channel.
    const auto overPictureGray = pam({"-mix", "-background=rgb:4a/4a/4a"});
    // pngtopam honours an RGB tRNS only for some colours: PIL stands in there.
    const auto pilOver = [](QString color) {
        return [color](const QByteArray& png) { return PilOver(png, color); };
    };
    const TPnm photo = GeneratedPhoto(21, 13);
    // Turns the photo's first pixel into "=rgb:rr/gg/bb", each sample as two lowercase hex digits
    // padded with '0', so that colour becomes the one marked transparent by tRNS.
    const QString firstColor = QStringLiteral("=rgb:%1/%2/%3")
                                   .arg(photo.Samples[0], 2, 16, QLatin1Char('0'))
                                   .arg(photo.Samples[1], 2, 16, QLatin1Char('0'))
                                   .arg(photo.Samples[2], 2, 16, QLatin1Char('0'));
    // One alpha ramp, the size of the photo, serves every case with alpha.
    const TPnm mask = Gray(21, 13, 255);
    // The 16-bit photo needs an alpha PNM with the same 16-bit maximum, built from the same ramp.
    TPnm mask16 = mask;
    mask16.MaxVal = 65535;
    for (uint16_t& v : mask16.Samples)
        v = uint16_t(v * 257 + 100);
    // Width 5 at 2 bits leaves 10 bits per row, a partial last byte; the three-entry palette shows
    // that ColorCount follows the PLTE size; the 16-bit photo with alpha allows a difference of 1
    // for rounding while composing.
    const TReaderCase cases[] = {
        {"grey 1 bit", [] { return Pnmtopng(Gray(13, 9, 1)); }, plain, 0, 2},
        {"grey 2 bits, width 5", [] { return Pnmtopng(Gray(5, 9, 3)); }, plain, 1, 4},
        {"grey 4 bits", [] { return Pnmtopng(Gray(13, 9, 15)); }, plain, 1, 16},
        {"grey 8 bits", [] { return Pnmtopng(Gray(13, 9, 255)); }, plain, 2, 256},
        {"palette 1 bit", [] { return Pnmtopng(FewColors(13, 9, 2)); }, plain, 0, 2},
        {"palette 2 bits, 3 entries", [] { return Pnmtopng(FewColors(13, 9, 3)); }, plain, 1, 3},
        {"palette 4 bits", [] { return Pnmtopng(FewColors(13, 9, 16)); }, plain, 1, 16},
        {"palette 8 bits", [] { return Pnmtopng(FewColors(20, 12, 200)); }, plain, 2, 200},
        {"RGB", [&] { return Pnmtopng(photo, {"-force"}); }, plain, 3, 0},
        {"RGB 16 bits", [] { return Pnmtopng(Photo16(21, 13)); }, plain, 3, 0},
        {"RGB interlaced", [&] { return Pnmtopng(photo, {"-interlace"}); }, plain, 3, 0},
        {"grey 2 bits interlaced", [] { return Pnmtopng(Gray(13, 9, 3), {"-interlace"}); }, plain, 1, 4},
        {"gAMA and tIME",
         [&] {
             return Pnmtopng(photo, {"-gamma", "0.45455", "-modtime", "2020-01-01 10:00:00"});
         },
         plain, 3, 0},
        {"RGB with tRNS",
         [&] {
             return Pnmtopng(photo, {"-force", "-transparent", firstColor});
         },
         pilOver("#204080"), 3, 0},
        {"RGB with tRNS and bKGD",
         [&] {
             return Pnmtopng(photo, {"-force", "-transparent", firstColor, "-background", "rgb:ff/00/c0"});
         },
         pilOver("#ff00c0"), 3, 0},
        {"palette with tRNS",
         [] {
             return Pnmtopng(FewColors(13, 9, 16), {"-transparent", "=rgb:00/00/00"});
         },
         plain, 1, 16},
        {"RGB with alpha", [&] { return Pnmtopng(photo, {}, &mask); }, overPicture, 3, 0},
        {"RGB 16 bits with alpha", [&] { return Pnmtopng(Photo16(21, 13), {}, &mask16); }, overPicture, 3, 0,
         1},
        {"grey with alpha", [&] { return Pnmtopng(Gray(21, 13, 251), {"-force"}, &mask); }, overPictureGray,
         2, 256},
        {"grey with alpha and bKGD",
         [&] {
             return Pnmtopng(Gray(21, 13, 251), {"-force", "-background", "rgb:30/30/30"}, &mask);
         },
         pam({"-mix", "-background=rgb:30/30/30"}), 2, 256},
        {"PIL grey 16 bits", [] { return PilPng("I;16"); }, plain, 2, 256},
        {"PIL RGBA", [] { return PilPng("RGBA"); }, overPicture, 3, 0},
        {"PIL LA", [] { return PilPng("LA"); }, overPictureGray, 2, 256},
        {"PIL palette with tRNS", [] { return PilPng("P"); }, plain, 1, 6},
    };
    for (const TReaderCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const QByteArray png = c.MakePng();
        ASSERT_TRUE(png.startsWith("\x89PNG"));
        TPixelGraphic picture;
        // Set before reading, because the reader composes transparent pixels over the background
        // the picture already holds.
        picture.SetBackGroundValue(PictureBackground);
        ReadPng(png, picture);
        EXPECT_EQ(picture.GetBitCountNum(), c.BitCountNum);
        EXPECT_EQ(picture.GetColorCount(), c.ColorCount);
        // The oracle's output is reduced to 8-bit RGB before the comparison, so 16-bit oracles
        // compare with the picture too.
        EXPECT_LE(LargestDifference(PnmFromPicture(picture), Rgb8FromPnm(c.Oracle(png))), c.Tolerance);
    }
}

TEST(PNGReader, GetInfoDescribesTheHeaders) {
    const std::vector<uint16_t> pixel4{1, 2, 3, 4};
    // Extra names the ancillary chunks in lowercase in their file order, and Colors is given as
    // text as the reader formats it.
    struct {
        TRawPng Raw;
        const char *Subformat, *Extra;
        int BitsPerPixel;
        const char* Colors;
    } cases[] = {
        {{1,
          1,
          8,
          0,
          {7},
          {PngChunk("gAMA", BigEndian({45455})), PngChunk("tIME", BigEndian({7, 228, 1, 2, 3, 4, 5}, 1))}},
         "GrayScale",
         "(gama, time)",
         8,
         "256"},
        {{1, 1, 16, 0, {7}, {}}, "GrayScale", "", 16, "64K?"},
        {{1, 1, 2, 3, {1}, {PngChunk("PLTE", QByteArray(9, 'x')), PngChunk("bKGD", BigEndian({2}, 1))}},
         "palette",
         "(plte, bkgd)",
         2,
         "4"},
        {{1, 1, 8, 6, pixel4, {}}, "RGB, alpha", "", 32, "16.7M?"},
        {{1, 1, 8, 4, {1, 2}, {}}, "GrayScale, alpha", "", 16, "64K?"},
        {{1,
          1,
          8,
          2,
          {1, 2, 3},
          {PngChunk("gAMA", BigEndian({45455})), PngChunk("sBIT", BigEndian({5, 6, 5}, 1)),
           PngChunk("cHRM", BigEndian({31270, 32900, 64000, 33000, 30000, 60000, 15000, 6000})),
           PngChunk("PLTE", QByteArray(6, 'x')), PngChunk("tRNS", BigEndian({1, 2, 3}, 2)),
           PngChunk("bKGD", BigEndian({4, 5, 6}, 2)), PngChunk("hIST", BigEndian({1, 1}, 2)),
           PngChunk("pHYs", BigEndian({2835, 2835}) + BigEndian({1}, 1)),
           PngChunk("oFFs", BigEndian({5, 6}) + BigEndian({0}, 1)),
           PngChunk("tIME", BigEndian({7, 228, 1, 2, 3, 4, 5}, 1))}},
         "RGB",
         "(gama, sbit, chrm, plte, trns, bkgd, hist, phys, offs, time)",
         24,
         "16.7M"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Subformat);
        // Each file holds a single 1 x 1 picture, hence the fixed width and picture count checked
        // below.
        const TFileFormatInfo info = PngInfo(BuildPng(c.Raw));
        EXPECT_EQ(info.Subformat, c.Subformat);
        EXPECT_EQ(info.Extra, c.Extra);
        EXPECT_EQ(info.BitsPerPixel, c.BitsPerPixel);
        EXPECT_EQ(info.Colors, c.Colors);
        EXPECT_EQ(info.Width, 1);
        EXPECT_EQ(info.PictureCount, 1);
    }
    // The built files above need no tools; only the remaining checks depend on pnmtopng.
    SKIP_UNLESS_TOOL("pnmtopng");
    const TFileFormatInfo interlaced = PngInfo(Pnmtopng(GeneratedPhoto(5, 3), {"-force", "-interlace"}));
    EXPECT_EQ(interlaced.Subformat, "RGB, interlaced");
    EXPECT_EQ(interlaced.Height, 3);
    const TFileFormatInfo palette = PngInfo(Pnmtopng(FewColors(5, 3, 2)));
    EXPECT_EQ(palette.Subformat, "palette");
    EXPECT_EQ(palette.Extra, "(plte)");
    EXPECT_EQ(palette.Colors, "2");
}

TEST(PNGReader, ComposesOverTheRightBackgroundInTheRowsScale) {
    // Two 16-bit RGBA pixels: the first fully transparent, the second opaque.
    const std::vector<uint16_t> rgba16{0x1111, 0x2222, 0x3333, 0, 0xAAAA, 0xBBBB, 0xCCCC, 0xFFFF};
    // The expected colour RGB(0x12, 0xFF, 0x00) is the high byte of each 16-bit bKGD sample.
    const QByteArray bkgd16 = PngChunk("bKGD", BigEndian({0x1234, 0xFF00, 0x00FF}, 2));
    const QByteArray palette = PngChunk("PLTE", BigEndian({10, 20, 30, 40, 50, 60, 70, 80, 90}, 1));
    struct {
        const char* Name;
        TRawPng Raw;
        bool UseFileBackground;
        TColor Before; // the picture's background colour when reading starts
        std::vector<TColor> Colors;
        // Shown by the cases: an 8-bit grey bKGD of 0x40 stays 0x40, and a 4-bit grey bKGD of 5
        // stays 5, in the file's scale rather than as a colour.
        uint32_t BackGroundValue; // afterwards: a colour at 24 bits, else an index
    } cases[] = {
        {"8-bit RGBA over the picture's colour",
         {2, 1, 8, 6, {1, 2, 3, 0, 4, 5, 6, 255}, {}},
         true,
         PictureBackground,
         {PictureBackground, RGB(4, 5, 6)},
         PictureBackground},
        {"16-bit RGBA over its bKGD",
         {2, 1, 16, 6, rgba16, {bkgd16}},
         true,
         PictureBackground,
         {RGB(0x12, 0xFF, 0x00), RGB(0xAA, 0xBB, 0xCC)},
         RGB(0x12, 0xFF, 0x00)},
        {"16-bit RGBA with the file's background off",
         {2, 1, 16, 6, rgba16, {bkgd16}},
         false,
         PictureBackground,
         {PictureBackground, RGB(0xAA, 0xBB, 0xCC)},
         PictureBackground},
        {"8-bit grey with tRNS over its bKGD",
         {2, 1, 8, 0, {9, 10}, {PngChunk("tRNS", BigEndian({9}, 2)), PngChunk("bKGD", BigEndian({0x40}, 2))}},
         true,
         PictureBackground,
         {RGB(0x40, 0x40, 0x40), RGB(10, 10, 10)},
         0x40},
        {"4-bit grey with tRNS over its bKGD",
         {2, 1, 4, 0, {9, 10}, {PngChunk("tRNS", BigEndian({9}, 2)), PngChunk("bKGD", BigEndian({5}, 2))}},
         true,
         PictureBackground,
         {RGB(85, 85, 85), RGB(170, 170, 170)},
         5},
        // Grey 1 of 3 becomes white, 3; the neighbours in the same byte keep their values.
        {"2-bit grey with tRNS over white",
         {4, 1, 2, 0, {0, 1, 2, 3}, {PngChunk("tRNS", BigEndian({1}, 2))}},
         true,
         clWhite,
         {RGB(0, 0, 0), RGB(255, 255, 255), RGB(170, 170, 170), RGB(255, 255, 255)},
         clWhite},
        {"palette with tRNS keeps its entries and takes an index",
         {2,
          1,
          8,
          3,
          {0, 2},
          {palette, PngChunk("tRNS", BigEndian({0, 0, 0}, 1)), PngChunk("bKGD", BigEndian({1}, 1))}},
         true,
         PictureBackground,
         {RGB(10, 20, 30), RGB(70, 80, 90)},
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // Declared inside the loop, so each case restores the setting before the next one sets it.
        TSetting useFile(PGPNGUseFileBackground, c.UseFileBackground);
        TPixelGraphic picture;
        picture.SetBackGroundValue(c.Before);
        ReadPng(BuildPng(c.Raw), picture);
        for (int x = 0; x < c.Raw.Width; ++x)
            EXPECT_EQ(picture.GetPixelColor(x, 0), c.Colors[size_t(x)]) << x;
        EXPECT_EQ(picture.GetBackGroundValue(), c.BackGroundValue);
    }
    // The picture's background is an index into its old table, which the file's shorter one replaces.
    TPixelGraphic paletted;
    // The picture starts as a paletted picture whose background index 200 lies far past the file's
    // three-entry palette; reading must still give the opaque index 2 its colour.
    paletted.SetFormat(1, 1, 2);
    paletted.SetPaletteIdent(pGray256);
    paletted.SetBackGroundValue(200);
    ReadPng(BuildPng({2, 1, 8, 3, {0, 2}, {palette, PngChunk("tRNS", BigEndian({0}, 1))}}), paletted);
    EXPECT_EQ(paletted.GetPixelColor(1, 0), RGB(70, 80, 90));
}

TEST(PNGReader, TakesFileGammaFromGamaOnly) {
    const QByteArray srgb = PngChunk("sRGB", BigEndian({0}, 1));
    const QByteArray badProfile =
        PngChunk("iCCP", QByteArray("name\0\0", 6) + qCompress("no profile").mid(4));
    struct {
        const char* Name;
        std::vector<QByteArray> Chunks;
        long double FileGamma;
    } cases[] = {
        {"none", {}, 1.8L},
        {"gAMA 0.45455", {PngChunk("gAMA", BigEndian({45455}))}, 2.2L},
        {"sRGB only", {srgb}, 1.8L},
        {"gAMA 1.0 with sRGB", {PngChunk("gAMA", BigEndian({100000})), srgb}, 1.0L},
        {"bad iCCP", {badProfile}, 1.8L},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const QByteArray png = BuildPng({1, 1, 8, 0, {7}, c.Chunks});
        TPixelGraphic picture;
        // Any warning raises here, so the bad iCCP case passes only if it yields no warning at
        // all.
        picture.SetReadWarningAction(pgwaRaise);
        // A file gamma of 3 matches none of the expected values, so a reader that leaves it
        // untouched fails every case.
        picture.SetFileGamma(3);
        ReadPng(png, picture);
        EXPECT_NEAR(double(picture.GetFileGamma()), double(c.FileGamma), 1e-4);
        // Extra lists gAMA but not sRGB: only the gAMA cases, the two-chunk one and the 2.2 one,
        // expect "(gama)".
        EXPECT_EQ(PngInfo(png).Extra, c.Chunks.size() == 2 || c.FileGamma == 2.2L ? "(gama)" : "");
    }
}

TEST(PNGLoading, LoadsAndSavesThroughTheRegistriesCorrectingTheFileGamma) {
    // The test main started the library, which registered both.
    ASSERT_TRUE(dynamic_cast<const TPNGFileFormatWriter*>(FindFileFormatWriter("png")));
    // The value is compared as it stands; its meaning is defined by the writer.
    ASSERT_EQ(FindFileFormatWriter("png")->CanWriteResolutions, 255);
    QTemporaryDir dir;
    const QString path = dir.filePath("x.png");
    // Grey 128 of a file for gamma 2.2 shows on the 1.8 display as 255 * (128 / 255)^(2.2 / 1.8).
    const int corrected = int(std::lrint(255 * std::pow(128 / 255.0, 2.2 / 1.8)));
    struct {
        const char* Name;
        std::vector<QByteArray> Chunks;
        int Gray;
    } cases[] = {
        {"no gAMA", {}, 128},
        {"gAMA 0.45455", {PngChunk("gAMA", BigEndian({45455}))}, corrected},
        {"sRGB only", {PngChunk("sRGB", BigEndian({0}, 1))}, 128},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // A 1 x 1 grey picture of 128, with or without the chunks of the case.
        file.write(BuildPng({1, 1, 8, 0, {128}, c.Chunks}));
        file.close();
        TPixelGraphic picture;
        picture.LoadFromFile(path);
        EXPECT_EQ(picture.GetPixelColor(0, 0), RGB(uint8_t(c.Gray), uint8_t(c.Gray), uint8_t(c.Gray)));
        // After the correction the loaded picture is at the display gamma of 1.8, whatever the
        // file declared.
        EXPECT_EQ(double(picture.GetFileGamma()), 1.8);
    }

    TPixelGraphic photo;
    PictureFromPnm(GeneratedPhoto(17, 5), photo);
    // Saved and loaded by path through the same registries; the pixels must come back exactly.
    photo.SaveToFile(path);
    TPixelGraphic back;
    back.LoadFromFile(path);
    EXPECT_EQ(PnmFromPicture(back), PnmFromPicture(photo));
}

// The log of a run that reports steps 0 .. Count - 1 against Max, after what Before logged.
std::string Steps(int count, int max, std::string before = {}) {
    // Steps(2, 5, "C") gives "CSp0/5p1/5E": the start mark, one entry per step against Max, then
    // the end mark.
    std::string text = before + "S";
    for (int step = 0; step < count; ++step)
        text.append("p").append(std::to_string(step)).append("/").append(std::to_string(max));
    return text + "E";
}

TEST(PNGProgress, ReportsEveryRowOfEveryPassAndStopsOnAbort) {
    SKIP_UNLESS_TOOL("pnmtopng");
    const QByteArray interlaced = Pnmtopng(GeneratedPhoto(9, 10), {"-force", "-interlace"});
    {
        TPixelGraphic picture;
        TProgressLog log(picture);
        const TPNGFileFormatReader reader;
        QBuffer buffer;
        buffer.setData(interlaced);
        buffer.open(QIODevice::ReadOnly);
        reader.Read(buffer, picture, 0);
        // Nine by ten interlaced gives 70 steps, ten rows in each of the seven Adam7 passes, each
        // reported against 70.
        EXPECT_EQ(log.Text, Steps(70, 70, "C")); // the change is SetFormat's
        EXPECT_EQ(log.Sender, &reader);
    }
    // Cut right after the image data: reading on to the end would fail, so an abort must not read on.
    const QByteArray cut = interlaced.left(ChunkAt(interlaced, "IEND"));
    struct {
        const char* Name;
        QByteArray Png;
        int AbortAt;
    } cases[] = {
        {"first row, interlaced", cut, 0},
        {"2-bit grey, row 2", Pnmtopng(Gray(9, 10, 3)), 2},
        {"2-bit grey, interlaced, first pass", Pnmtopng(Gray(9, 10, 3), {"-interlace"}), 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TPixelGraphic full;
        // A reference read of the whole file; the cut file cannot serve, so the first case reads
        // the uncut one.
        ReadPng(c.AbortAt ? c.Png : interlaced, full);
        // Only the row-2 case is built without -interlace.
        const bool interlacedFile = c.AbortAt != 2;
        TPixelGraphic picture;
        TProgressLog log(picture);
        log.AbortAt = c.AbortAt;
        ReadPng(c.Png, picture);
        // The step at which the abort is asked for is itself logged, hence AbortAt + 1 steps; a
        // plain file reports against its 10 rows, an interlaced one against 70.
        EXPECT_EQ(log.Text, Steps(c.AbortAt + 1, c.AbortAt == 2 ? 10 : 70, "C"));
        // Non-interlaced rows arrive whole; the first pass of an interlaced file brings every eighth pixel of
        // every eighth row.
        for (int y = 0; y < 10; ++y)
            for (int x = 0; x < 9; ++x) {
                // With AbortAt 8 the steps reached are rows 0 to 8 of the first pass, which fills
                // rows 0 and 8 at columns 0 and 8; every other pixel must still be 0.
                const bool delivered = y <= c.AbortAt && (!interlacedFile || (y % 8 == 0 && x % 8 == 0));
                EXPECT_EQ(picture.GetPixelValue(x, y), delivered ? full.GetPixelValue(x, y) : 0u)
                    << x << "," << y;
            }
    }
}

// The picture's colours, black for indices beyond its table.
TPnm ExpectedColors(const TPixelGraphic& picture) {
    TPnm pnm{picture.GetWidth(), picture.GetHeight(), 3, 255, {}};
    for (int y = 0; y < pnm.Height; ++y)
        for (int x = 0; x < pnm.Width; ++x) {
            // At bit-count code 3 the value is a colour itself; otherwise it is an index.
            const uint32_t v = picture.GetPixelValue(x, y);
            // Indices at or past the colour count take entry 0's colour, which is what the padded
            // palette of the short-table case gives them.
            const TColor color = picture.GetBitCountNum() == 3           ? v
                                 : v < uint32_t(picture.GetColorCount()) ? picture.IndexToColor(v)
                                                                         : picture.IndexToColor(0);
            pnm.Samples.insert(pnm.Samples.end(), {GetRValue(color), GetGValue(color), GetBValue(color)});
        }
    return pnm;
}

struct TWriterCase {
    const char* Name;
    uint8_t BitCountNum;
    // Any other ident asks the picture for that built-in table instead.
    TPaletteIdent Ident; // pUnknown: a table of Colors entries of our own
    int Colors;
    TColorResolution Resolution;
    const char* PngType;
};

TEST(PNGWriter, WritesEveryResolutionThatOthersReadBack) {
    SKIP_UNLESS_TOOL("pngcheck");
    SKIP_UNLESS_TOOL("pngtopam");
    const TWriterCase cases[] = {
        {"black and white", 0, pBlackWhite, 2, crBlackWhite, "1-bit palette"},
        {"two colours", 0, pUnknown, 2, cr2Colors, "1-bit palette"},
        {"16 greys", 1, pGray16, 16, cr16Grays, "4-bit palette"},
        {"16 system colours", 1, pSys16, 16, cr16SystemColors, "4-bit palette"},
        {"16 colours", 1, pUnknown, 16, cr16Colors, "4-bit palette"},
        {"256 greys", 2, pGray256, 256, cr256Grays, "8-bit grayscale"},
        {"256 colours", 2, pUnknown, 256, cr256Colors, "8-bit palette"},
        {"true colour", 3, pTrueColor, 0, crTrueColor, "24-bit RGB"},
        // Pixels beyond a short table: the palette grows to cover them with the first entry's colour.
        {"short table", 1, pUnknown, 3, cr16Colors, "4-bit palette"},
    };
    for (const TWriterCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TPixelGraphic picture;
        if (c.BitCountNum == 3)
            PictureFromPnm(GeneratedPhoto(23, 7), picture);
        else {
            // Pixel values (x * 7 + y * 3) mod the largest count the bit count allows, so with a
            // 3-entry table at 4 bits they reach indices far past the table.
            picture.SetFormat(23, 7, c.BitCountNum);
            if (c.Ident == pUnknown) {
                picture.SetColorCount(c.Colors);
                for (int i = 0; i < c.Colors; ++i)
                    picture.SetPaletteColor(i, RGB(uint8_t(i * 53), uint8_t(i * 97), uint8_t(255 - i)));
            } else
                picture.SetPaletteIdent(c.Ident);
            for (int y = 0; y < 7; ++y)
                for (int x = 0; x < 23; ++x)
                    picture.SetPixelValue(x, y, uint32_t((x * 7 + y * 3) % (picture.GetMaxColorCount())));
        }
        ASSERT_EQ(ColorResolutionOf(picture), c.Resolution);
        const QByteArray png = WritePng(picture);

        // pngcheck reads the PNG from standard input ("-") and prints each chunk verbosely.
        const QString check = QString::fromUtf8(RunTool("pngcheck", {"-v", "-"}, png).Out);
        EXPECT_TRUE(check.contains(QStringLiteral("23 x 7 image, %1, non-interlaced").arg(c.PngType)))
            << check.toStdString();
        EXPECT_TRUE(check.contains("No errors detected")) << check.toStdString();
        // 0.55556 is 1 / 1.8, the gamma the writer declares.
        EXPECT_TRUE(check.contains(QRegularExpression("chunk gAMA .*length 4: 0.55556")))
            << check.toStdString();
        QStringList chunks;
        for (const auto& m : QRegularExpression("chunk (\\w{4})").globalMatch(check))
            chunks << m.captured(1);
        // 256 greys are written as 8-bit grayscale, which needs no PLTE; every other paletted case
        // carries one.
        EXPECT_EQ(chunks.join(" "), c.BitCountNum == 3 || c.Ident == pGray256 ? "IHDR gAMA IDAT IEND"
                                                                              : "IHDR gAMA PLTE IDAT IEND");

        const TPnm colors = ExpectedColors(picture);
        // pngtopam's decoding must match the picture's colours exactly, not only the library's own
        // reader.
        EXPECT_EQ(Rgb8FromPnm(Pngtopam(png)), colors);
        TPixelGraphic back;
        ReadPng(png, back);
        EXPECT_EQ(PnmFromPicture(back), colors);
        // The reader leaves the table unnamed; naming it lets the resolution be compared with the
        // one written.
        back.DetectPaletteIdent(); // as loading does
        EXPECT_EQ(ColorResolutionOf(back), c.Resolution);
    }
}

TEST(PNGWriter, ReportsEveryRowAndWritesNoGammaWhenTold) {
    TSetting writeGamma(PGPNGWriteGamma, false);
    TPixelGraphic picture;
    // Three wide, a hundred high, true colour, all pixels left as they are.
    picture.SetFormat(3, 100, 3);
    TProgressLog log(picture);
    log.AbortAt = 5;
    const TPNGFileFormatWriter writer;
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    writer.Write(buffer, picture);
    // Rows 0 to 99 are reported against 99, and no "C" is logged because the writer changes no
    // format.
    EXPECT_EQ(log.Text, Steps(100, 99)); // the abort asked for at row 5 does not stop writing
    EXPECT_EQ(log.Sender, &writer);
    // With PGPNGWriteGamma off the file holds no gAMA chunk.
    EXPECT_FALSE(buffer.data().contains("gAMA"));
    EXPECT_TRUE(buffer.data().endsWith(PngChunk("IEND", {})));
}

TEST(PNGErrors, DamagedFilesAndRefusedCallsRaiseWithTheFormatsTag) {
    // A 5 x 4 RGB picture, 60 samples of 99.
    const QByteArray good = BuildPng({5, 4, 8, 2, std::vector<uint16_t>(60, 99), {}});
    const qsizetype idat = ChunkAt(good, "IDAT");
    auto flip = [&](qsizetype at) {
        QByteArray bad = good;
        // XOR with 0x55 always changes the byte.
        bad[at] = char(bad[at] ^ 0x55);
        return bad;
    };
    QByteArray badZlib = good;
    badZlib.replace(idat, good.size() - idat, PngChunk("IDAT", "\x78\x9c garbage") + PngChunk("IEND", {}));
    struct {
        const char* Name;
        QByteArray Png;
        const char* Message;
    } cases[] = {
        {"bad IHDR checksum", flip(29), "PNG: IHDR: CRC error"},
        {"bad IDAT checksum", flip(ChunkAt(good, "IEND") - 1), "PNG: IDAT: CRC error"},
        {"cut in the image data", good.left(idat + 12), "PNG: Read Error"},
        {"no IEND", good.left(ChunkAt(good, "IEND")), "PNG: Read Error"},
        {"bad zlib data", badZlib, "PNG: IDAT: invalid"},
        {"empty", {}, "PNG: Read Error"},
        {"not a PNG", QByteArray("GIF89a and more bytes"), "PNG: Not a PNG file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TPixelGraphic picture;
        EXPECT_TRUE(RaisedMessage([&] { ReadPng(c.Png, picture); }).startsWith(c.Message));
    }
    // Info checks IHDR's CRC too and raises the same message.
    EXPECT_TRUE(RaisedMessage([&] { PngInfo(flip(29)); }).startsWith("PNG: IHDR: CRC error"));
    TPixelGraphic picture;
    EXPECT_EQ(RaisedMessage([&] {
                  QBuffer buffer;
                  buffer.open(QIODevice::ReadOnly);
                  // The buffer is empty, yet the message is about the index, so index 1 is refused
                  // before any byte is read.
                  TPNGFileFormatReader().Read(buffer, picture, 1);
              }),
              "PNG: Index invalid");
    EXPECT_EQ(RaisedMessage([&] { PngInfo(good, 1); }), "PNG: Invalid value for Index");
    picture.SetFormat(2, 2, 3);
    EXPECT_EQ(RaisedMessage([&] {
                  QBuffer readOnly;
                  readOnly.open(QIODevice::ReadOnly);
                  // A buffer opened read-only makes the write fail with the format's write error.
                  TPNGFileFormatWriter().Write(readOnly, picture);
              }),
              "PNG: Write Error");

    const TPNGFileFormatReader reader;
    TFileFormatHeader header{};
    // Only the first eight bytes of the header, the signature, are filled; the rest stay zero.
    std::copy_n(good.begin(), 8, header.begin());
    EXPECT_TRUE(reader.IsFormat(header));
    // The last byte of the signature is cleared, so the header no longer matches.
    header[7] = 0;
    EXPECT_FALSE(reader.IsFormat(header));
}

// Each way the read warning action answers codec warnings of Distinct texts, the first of them Warning: the
// boxes shown, and what the read raises (nothing when it goes on).
struct TWarningCase {
    // The read warning action the picture is set to.
    TPGWarningAction Action;
    // The button the message box spy answers with.
    TModalResult Answer;
    // Boxes expected: one per distinct warning when the read goes on, one when Cancel stops it,
    // none when nothing is shown.
    size_t Boxes;
    QString Message;
};
// pgwaOKBox shows only an OK button, so even a Cancel answer goes on; pgwaOKCancelBox answered
// Cancel stops after its first box; pgwaRaise raises the first warning with the format's tag.
std::vector<TWarningCase> WarningCases(const QString& Warning, size_t Distinct = 1) {
    return {{pgwaIgnore, mrOk, 0, {}},
            {pgwaOKBox, mrCancel, Distinct, {}},
            {pgwaOKCancelBox, mrOk, Distinct, {}},
            {pgwaOKCancelBox, mrCancel, 1, "PNG: Operation aborted on user request"},
            {pgwaRaise, mrOk, 0, "PNG: " + Warning}};
}

// A load asks about each warning text once: a thousand repeated chunks, a thousand warnings of one text, are
// one box, and the warnings after it go on as the first did.
TEST(PNGErrors, WarningsFollowTheReadWarningActionOnceForEachText) {
    // A damaged ancillary chunk is only worth a warning, and so is a repeated one.
    QByteArray text = PngChunk("tEXt", QByteArray("Title\0x", 7));
    // Flipping the chunk's last byte breaks its CRC but leaves its length and type intact.
    text[text.size() - 1] = char(text[text.size() - 1] ^ 1);
    const QByteArray damaged = BuildPng({1, 1, 8, 0, {7}, {text}});
    QByteArray both = DuplicatedChunkPng(1000);
    // Offset 33 is the end of the signature and IHDR, so the damaged text comes before the
    // repeated chunks.
    both.insert(33, text); // behind IHDR
    // The same fault in chunks of many names is one question.
    QByteArray named = BuildPng({1, 1, 8, 0, {7}, {}});
    for (int i = 0; i < 500; ++i) {
        // Names run qaNa, qbNa and so on; a lowercase first letter marks a chunk as ancillary, so
        // its damage is only a warning.
        QByteArray chunk = PngChunk(QByteArray("q") + char('a' + i % 26) + 'N' + char('a' + i / 26), "x");
        chunk[chunk.size() - 1] = char(chunk[chunk.size() - 1] ^ 1);
        // Each chunk goes in at offset 33, so the last one made, i = 499, comes first in the file:
        // 499 mod 26 = 5 and 499 / 26 = 19 name it qfNt.
        named.insert(33, chunk);
    }
    const struct {
        const char* Name;
        QByteArray Png;
        QStringList Texts; // the distinct warnings in their order
    } files[] = {
        {"a damaged text chunk", damaged, {"tEXt: CRC error"}},
        {"1000 pHYs chunks", DuplicatedChunkPng(1000), {"pHYs: duplicate"}},
        {"500 damaged chunks of other names", named, {"qfNt: CRC error"}},
        {"a damaged text chunk before 1000 pHYs chunks", both, {"tEXt: CRC error", "pHYs: duplicate"}},
    };
    for (const auto& f : files)
        for (const TWarningCase& c : WarningCases(f.Texts[0], size_t(f.Texts.size()))) {
            // The action and the answer folded into one number to tell the cases apart in a
            // failure.
            SCOPED_TRACE(std::string(f.Name) + ", action " + std::to_string(int(c.Action) * 10 + c.Answer));
            MessageBoxSpy boxes(c.Answer);
            TPixelGraphic picture;
            picture.SetReadWarningAction(c.Action);
            EXPECT_EQ(RaisedMessage([&] { ReadPng(f.Png, picture); }), c.Message);
            ASSERT_EQ(boxes.Requests.size(), c.Boxes);
            for (size_t i = 0; i < c.Boxes; ++i) {
                EXPECT_EQ(boxes.Requests[i].Caption, "PNG Warning");
                EXPECT_EQ(boxes.Requests[i].Text, f.Texts[qsizetype(i)]);
                EXPECT_EQ(boxes.Requests[i].Type, mtWarning);
                // Only pgwaOKBox shows a lone OK button; pgwaOKCancelBox shows OK and Cancel.
                EXPECT_EQ(boxes.Requests[i].Buttons, c.Action == pgwaOKBox ? mbOK : mbOK | mbCancel);
            }
            if (c.Message.isEmpty()) {
                // When the read goes on the single grey pixel of 7 is read intact.
                EXPECT_EQ(picture.GetPixelColor(0, 0), RGB(7, 7, 7));
            }
        }
    // Info reports the first warning by raising it with the format's tag.
    EXPECT_EQ(RaisedMessage([&] { PngInfo(damaged); }), "PNG: tEXt: CRC error");
}

// A 43-byte file whose ancillary chunk declares 0x7FFFFFFF bytes: reading it must cost almost nothing,
// whatever the reader does with the codec's warning about the length.
TEST(PNGErrors, HugeDeclaredChunksCostNoMemory) {
    // The first 33 bytes: the signature and IHDR of a 1 x 1 grey picture.
    const QByteArray start = BuildPng({1, 1, 8, 0, {7}, {}}).left(33); // signature and IHDR
    for (const char* type : {"tEXt", "zTXt", "iTXt", "sPLT", "pCAL", "sCAL"})
        for (TPGWarningAction action : {pgwaIgnore, pgwaOKBox, pgwaOKCancelBox, pgwaRaise}) {
            SCOPED_TRACE(std::string(type) + " " + std::to_string(int(action)));
            // The chunk's length field claims 0x7FFFFFFF bytes, but only two data bytes follow: 33
            // + 4 + 4 + 2 = 43.
            const QByteArray png = start + BigEndian({0x7FFFFFFF}) + QByteArray(type, 4) + "ab";
            ASSERT_EQ(png.size(), 43);
            MessageBoxSpy boxes(mrOk);
            // The read runs in a child process so its peak memory can be measured apart from this
            // process.
            const std::optional<TChildCost> cost = RunInChild(
                [&] {
                    TPixelGraphic picture;
                    picture.SetReadWarningAction(action);
                    ReadPng(png, picture);
                    return std::string();
                },
                256);
            // Without a cost the child's peak memory could not be measured, and the case is
            // skipped.
            if (!cost)
                GTEST_SKIP() << "the peak memory cannot be reset here (/proc/self/clear_refs)";
            EXPECT_TRUE(cost->Finished);
            // A reader that allocated the declared length would grow by far more than 20 MB.
            EXPECT_LT(cost->PeakGrowthMB, 20);
            TPixelGraphic picture;
            picture.SetReadWarningAction(action);
            // Read again here to check that the short file still ends in the format's error,
            // whatever the warning action did.
            EXPECT_TRUE(RaisedMessage([&] { ReadPng(png, picture); }).startsWith("PNG: "))
                << "the file is cut short";
        }
}

// A 1 x 1 picture whose image data run on with a gibibyte of zeros, a file of 1 MB: it takes no more of the
// file than a 1 x 1 picture, and the rest is the codec's warning through the warning action, not a gibibyte
// inflated. Image data that end as they should give no warning, in chunks down to single bytes.
TEST(PNGReader, ImageDataAfterTheLastRowCostNothing) {
    const TRawPng gray{1, 1, 8, 0, {7}, {}};
    // One row: filter byte None and the grey sample 7.
    const QByteArray row("\0\7", 2);
    const QByteArray exact = ZlibWithZeros(row, 0);
    const QByteArray runOn = ZlibWithZeros(row, 1024);
    // The compressed run-on stream stays under 2 MiB (2 << 20), however much it inflates to.
    ASSERT_LT(runOn.size(), 2 << 20);
    TPixelGraphic onePixel;
    TCountingDevice genuine(PngWithData(gray, exact, exact.size()));
    // Reading the file that ends exactly gives the baseline count of reads from the device.
    TPNGFileFormatReader().Read(genuine, onePixel, 0);
    const TRawPng photo{5, 4, 8, 2, std::vector<uint16_t>(60, 99), {}};
    // A 1 x 1 interlaced picture has its only pixel in the first pass; the six later passes are
    // empty.
    const TRawPng interlaced{1, 1, 8, 0, {7}, {}, 1}; // only the first pass has a row
    const struct {
        const char* Name;
        TRawPng Raw;
        QByteArray Png;
        bool RunsOn;
    } files[] = {
        {"a gibibyte of zeros after the row", gray, PngWithData(gray, runOn, runOn.size()), true},
        {"the same in chunks of 4 KiB", gray, PngWithData(gray, runOn, 4096), true},
        {"the same interlaced", interlaced, PngWithData(interlaced, runOn, runOn.size()), true},
        {"a 1 x 1 picture in chunks of one byte", gray, PngWithData(gray, exact, 1), false},
        {"a 5 x 4 picture in chunks of one byte", photo, PngWithData(photo, ImageData(photo), 1), false},
    };
    for (const auto& f : files)
        for (const TWarningCase& a : WarningCases("IDAT: Too much image data")) {
            SCOPED_TRACE(std::string(f.Name) + ", action " + std::to_string(int(a.Action) * 10 + a.Answer));
            MessageBoxSpy boxes(a.Answer);
            TPixelGraphic picture;
            picture.SetReadWarningAction(a.Action);
            TCountingDevice device(f.Png);
            const QString message = RaisedMessage([&] { TPNGFileFormatReader().Read(device, picture, 0); });
            // Only the run-on files warn; image data that end where they should give no message in
            // any action.
            EXPECT_EQ(message, f.RunsOn ? a.Message : QString());
            ASSERT_EQ(boxes.Requests.size(), f.RunsOn ? a.Boxes : 0u);
            if (!boxes.Requests.empty()) {
                EXPECT_EQ(boxes.Requests[0].Text, "IDAT: Too much image data");
            }
            if (message.isEmpty()) {
                // The last sample is the bottom-right grey, so the picture must be read through to
                // its end.
                const uint8_t last = uint8_t(f.Raw.Samples.back());
                EXPECT_EQ(picture.GetPixelColor(f.Raw.Width - 1, f.Raw.Height - 1), RGB(last, last, last));
            }
            // Whether the warning stopped the read or not.
            if (f.RunsOn) {
                // At most one read more than the exact file and at most 32 KiB (32 << 10) read,
                // whether the warning stopped the read or not.
                EXPECT_LE(device.Reads, genuine.Reads + 1);
                EXPECT_LE(device.BytesRead, 32 << 10);
            }
        }
}

} // namespace
