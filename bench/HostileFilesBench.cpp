// The hostile files of the image library's tests, timed here where the tests only count their work: each
// load beside writing every byte of the picture its file declares, which any decoding of it costs at least,
// (none when it is beyond the memory limit), or beside loading the genuine file of the same picture, with the
// peak memory of both; the PNG warnings a load asks about; and TIFF strips in every order beside packed
// strips, read from files on disk.
#include "bench/ToolTiming.h"
#include "framework/MessageBox.h"
#include "image-library/PGExceptions.h"
#include "image-library/PGSettings.h"
#include "image-library/PGraphic.h"
#include "image-library/PGraphicInit.h"
#include "image-library/testing/ChildCost.h"
#include "image-library/testing/CountingDevice.h"
#include "image-library/testing/HostileFiles.h"

#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <numeric>
#include <random>

namespace {

constexpr qint64 MB = 1 << 20;
// Strips out of order sort a key each and write their rows all over the picture, where strips in order keep
// nothing and only pass over the file: allowed five times the time of strips in order.
constexpr double OutOfOrder = 5;

void Load(const QByteArray& File, qint64 Size, const char* Ext, TPGWarningAction Action = pgwaIgnore) {
    TCountingDevice in(File, Size);
    TPixelGraphic picture;
    picture.SetReadWarningAction(Action);
    try {
        picture.LoadFromStreamExt(in, QString::fromLatin1(Ext));
    } catch (const Exception&) {
    }
}

void WriteDeclaredPicture(const THostileFile& f) {
    TPixelGraphic declared;
    if (f.Width > 0 && TPixelGraphic::FitsPixelMemory(f.Width, f.Height, uint8_t(f.BitCountNum)))
        declared.SetFormat(f.Width, f.Height, uint8_t(f.BitCountNum));
    if (declared.GetImageSize() > 0)
        std::memset(declared.GetBits(), 1, size_t(declared.GetImageSize()));
}

// Milliseconds of the fastest of Runs loads, and the peak memory of one in a child process.
struct TLoadCost {
    double Ms;
    long long PeakMB;
};
TLoadCost LoadCost(const QByteArray& File, qint64 Size, const char* Ext, int Runs) {
    const double ms = Milliseconds([&] { Load(File, Size, Ext); }, Runs);
    const std::optional<TChildCost> child = RunInChild(
        [&] {
            Load(File, Size, Ext);
            return std::string();
        },
        16384, 600);
    return {ms, child && child->Finished ? child->PeakGrowthMB : -1};
}

// A family beside its genuine file: the time of each, their ratio against Limit (by default the bound of a
// genuine load and a second more), and the peak memory of each.
void ReportBesideGenuine(const char* Name, const QByteArray& File, qint64 Size, const char* Ext,
                         const QByteArray& Genuine, int Runs = 3,
                         const char* GenuineName = "its genuine file", double Limit = 0) {
    const TLoadCost hostile = LoadCost(File, Size, Ext, Runs);
    const TLoadCost genuine = LoadCost(Genuine, 0, Ext, Runs);
    Report(Name, hostile.Ms, GenuineName, genuine.Ms,
           Limit > 0 ? Limit : (genuine.Ms + 1000) / std::max(genuine.Ms, 0.1));
    std::printf("%-44s %9lld MB   %-34s %9lld MB   peak memory\n", "", hostile.PeakMB, "", genuine.PeakMB);
}

// The families at the sizes they were found at, larger than the tests' own.
void LargerFamilies() {
    std::printf("\nThe same families at the sizes they were found at:\n");
    const auto inOrder = [](uint32_t count) {
        std::vector<uint32_t> order(count);
        std::iota(order.begin(), order.end(), 0u);
        return order;
    };
    {
        const std::vector<QByteArray> rows = GreyRows(1, 65536);
        ReportBesideGenuine("4.5 MB PackBits TIFF of 1 x 65536, 4M no-ops",
                            StripTiff(rows, true, {"", inOrder(65536), 0, true, 4 << 20}), 0, "tif",
                            StripTiff(rows, true, {"", inOrder(65536)}));
    }
    {
        const std::vector<QByteArray> rows = GreyRows(3, 4 << 20);
        ReportBesideGenuine("PackBits TIFF of 3 x 4M, 4K no-ops",
                            StripTiff(rows, true, {"", inOrder(4 << 20), 0, true, 4096}), 0, "tif",
                            StripTiff(rows, true, {"", inOrder(4 << 20)}), 1);
    }
    // The same offsets in order keep nothing beside the rows; out of order, each strip keeps a key, the keys
    // are sorted and the rows land all over the picture, which costs about what strips in random order do
    // beside packed ones.
    const QByteArray inOrderOffsets = ByteOffsetTiff(32 << 20, false);
    ReportBesideGenuine("TIFF of 1 x 32M, one-byte offsets in order", inOrderOffsets, 0, "tif",
                        WrittenGreyTiff(1, 32 << 20), 1);
    ReportBesideGenuine("TIFF of 1 x 32M, one-byte offsets out of order", ByteOffsetTiff(32 << 20, true), 0,
                        "tif", inOrderOffsets, 1, "the same offsets in order", OutOfOrder);
    const QByteArray genuineRle = RunLengthBmp(4, QByteArray::fromHex("01070001"));
    ReportBesideGenuine("3 GB RLE8 BMP of 1 x 1 claiming 4 GiB", RunLengthBmp(0xFFFFFFFF, {}), 3072 * MB,
                        "bmp", genuineRle);
}

// Files of many warnings of one text, loaded with the default OK/Cancel box and OK to every box asked.
void PngWarnings() {
    std::printf("\nPNG warnings asked about, OK to each, beside a file of one pHYs chunk:\n");
    int boxes = 0;
    const TMessageBoxHandler previous = SetMessageBoxHandler([&](const TMessageBoxRequest&) {
        ++boxes;
        return mrOk;
    });
    for (const auto& [name, copies] :
         {std::pair{"PNG of one pHYs chunk", 1}, std::pair{"12 KB PNG of 1000 pHYs chunks", 1000},
          std::pair{"42 MB PNG of 2M pHYs chunks", 2 << 20}}) {
        const QByteArray png = DuplicatedChunkPng(copies);
        boxes = 0;
        const double ms = Milliseconds([&] { Load(png, 0, "png", pgwaOKCancelBox); }, 1);
        std::printf("%-44s %9.1f ms   %d boxes asked for %d warnings\n", name, ms, boxes, copies - 1);
    }
    SetMessageBoxHandler(previous);
}

// 3 x 4M grey in one strip a row: the case where a seek or a refill a strip costs most.
void StripOrders(const QTemporaryDir& dir) {
    constexpr int Height = 4 << 20;
    std::vector<QByteArray> rows;
    rows.reserve(Height);
    for (int y = 0; y < Height; ++y)
        rows.push_back(QByteArray(1, char(y)) + char(y >> 8) + char(y >> 16));
    std::vector<uint32_t> inOrder(Height);
    std::iota(inOrder.begin(), inOrder.end(), 0u);
    std::vector<uint32_t> shuffled = inOrder;
    std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(42));
    const TStripLayout layouts[] = {{"packed strips", inOrder},
                                    {"strips padded to 4 bytes", inOrder, 1},
                                    {"strips in random order", shuffled},
                                    {"strips all at one offset", inOrder, 0, true}};
    std::printf("\nTIFF strips in every order, from files on disk:\n");
    double packed = 0;
    for (const TStripLayout& layout : layouts) {
        const QString name = dir.filePath(QString::fromLatin1(layout.Name) + QStringLiteral(".tif"));
        QFile file(name);
        file.open(QIODevice::WriteOnly);
        file.write(StripTiff(rows, false, layout));
        file.close();
        const double ms = Milliseconds([&] {
            TPixelGraphic picture;
            picture.LoadFromFile(name);
        });
        if (packed == 0)
            packed = ms;
        Report((std::string("TIFF 3 x 4M, ") + layout.Name).c_str(), ms, "packed strips", packed,
               layout.Order == inOrder ? 3 : OutOfOrder);
    }
}

} // namespace

int main() {
    const TPGraphicScope library;
    std::printf("Loading each hostile file beside writing every byte of the picture it declares, or beside "
                "loading its genuine file:\n");
    for (const THostileFile& f : HostileFiles()) {
        const QByteArray file = f.File();
        if (f.Genuine) {
            ReportBesideGenuine(f.Name, file, f.Size, f.Ext, f.Genuine());
            continue;
        }
        const double load = Milliseconds([&] { Load(file, f.Size, f.Ext); });
        const double reference = Milliseconds([&] { WriteDeclaredPicture(f); });
        // A picture that takes no time to write is no yardstick: the figure stands alone.
        if (reference < 0.1)
            std::printf("%-44s %9.1f ms   (a picture of %d x %d)\n", f.Name, load, f.Width, f.Height);
        else
            // As much as the picture written and a second more, the bound the tests once timed.
            Report(f.Name, load, "the declared picture written", reference, (reference + 1000) / reference);
    }
    LargerFamilies();
    PngWarnings();
    QTemporaryDir dir;
    StripOrders(dir);
    return 0;
}
