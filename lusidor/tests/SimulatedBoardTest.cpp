// The simulated board driven by the real driver: configuration accepted only bit for bit, frames of the
// documented scene arriving top row first, gain and accumulation, the sync options, and the protocol log.
#include "lusidor/SimulatedBoard.h"

#include "BoardTestFixture.h"
#include "SceneOracle.h"
#include "image-library/PGraphic.h"

namespace {

// Each test gets a fresh simulated board whose clock is the fixture's Clock, so advancing
// Clock.Now, as AccumulateOnBoard does, moves the board's time too.
class SimulatedBoardTest : public BoardTestFixture {
protected:
    void SetUp() override {
        BoardTestFixture::SetUp();
        Board = Install(std::make_unique<SimulatedBoard>(0x300, [this] { return Clock.Now; }));
        // 511 columns by 512 rows: the corner checks use x up to 510, and MarkerLeft scans row 482
        // up to column 510.
        Video.SetFormat(511, 512, 2);
    }
    void TearDown() override {
        // Any report the fixture collected fails the test. The streamed text is evaluated only
        // when the expectation fails, so front() is never reached on an empty list.
        EXPECT_TRUE(Reports.empty()) << Reports.front().Text.toStdString();
        BoardTestFixture::TearDown();
    }

    void Init(const QByteArray& videocamera) {
        InitBoard(WriteSettings("[System]\nBasePort=300\n[Videocamera]\n" + videocamera));
    }
    // An ASSERT inside a void helper returns only from the helper: after a failed grab the test
    // goes on with the last frame read.
    void Grab() {
        ASSERT_TRUE(GrabFrame());
        ASSERT_TRUE(ReadFrame(&Video));
    }
    // ResetHigh comes before ResetLow, with 1 ms between them. The reversed order and the step
    // with no delay are both logged as breaches in ProtocolBreaches.
    void Reset() {
        PortOut(PortMap.ResetHigh, 0);
        DelayMs(1);
        PortOut(PortMap.ResetLow, 0);
        DelayMs(2);
    }
    SimulatedBoard* Board = nullptr;
    TPixelGraphic Video;
};

} // namespace

TEST_F(SimulatedBoardTest, InitBoard_LeavesItConfiguredWithAnEmptyLog) {
    Init("aru=1\ngamma=1\n");
    EXPECT_TRUE(Board->IsConfigured());
    EXPECT_EQ(Board->LastControlByte(), 0xFC);
    Grab();
    EXPECT_EQ(Board->CapturedFrames(), 1);
    EXPECT_TRUE(Board->Violations().isEmpty()) << Board->Violations().join("\n").toStdString();
}

TEST_F(SimulatedBoardTest, WrongBitOrderOrMissingTrailer_LeavesItUnconfiguredAndGrabsFail) {
    const QByteArray bitstream = OpenConfigurationStream()->readAll();
    Reset();
    // Shifting right by k puts bit k in the lowest bit of each write. Counting k down sends each
    // byte's bits in the reverse of the second pass's order.
    for (const char byte : bitstream)
        for (int k = 7; k >= 0; --k) // most significant bit first
            PortOut(PortMap.ConfigData, uint8_t(uint8_t(byte) >> k));
    // A trailer of eight 1 bits follows, so only the bit order is wrong in this pass.
    for (int k = 0; k < 8; ++k)
        PortOut(PortMap.ConfigData, 1);
    EXPECT_FALSE(Board->IsConfigured());
    EXPECT_FALSE(GrabFrame());

    Reset();
    for (const char byte : bitstream)
        for (int k = 0; k < 8; ++k)
            PortOut(PortMap.ConfigData, uint8_t(uint8_t(byte) >> k));
    LoadIdentityLut(); // no trailer
    EXPECT_FALSE(Board->IsConfigured());
    EXPECT_FALSE(GrabFrame());
    // Neither stream is a protocol breach: the board only stays unconfigured.
    EXPECT_TRUE(Board->Violations().isEmpty()) << Board->Violations().join("\n").toStdString();
}

TEST_F(SimulatedBoardTest, Frame_ArrivesTopRowFirstWithTheDocumentedDiscSums) {
    Init("aru=1\n");
    Grab();
    // With aru=1 the gain control is on and the ground is at most 1, so threshold 1 leaves only
    // the discs.
    for (const TSceneDisc& disc : SceneDiscs)
        EXPECT_EQ(DiscSum(Video, disc, 1), disc.Pixels * disc.NormalWithGain) << disc.Cx;
    // These points cover both ground levels. For (0,0), x + y is a multiple of 4, so the ground
    // reads 0; the other points read 1.
    for (const auto& [x, y] : {std::pair{0, 0}, {510, 0}, {0, 511}, {510, 511}, {250, 40}, {251, 40}})
        EXPECT_EQ(Video.GetPixelValue(x, y), SceneGround(x, y, true)) << x << "," << y;
    for (int y : {0, 1, 2, 3, 300})
        EXPECT_EQ(Video.GetScanLine(y)[511], SceneGround(511, y, true)) << y;
    EXPECT_TRUE(Board->Violations().isEmpty()) << Board->Violations().join("\n").toStdString();
}

TEST_F(SimulatedBoardTest, Marker_MovesBetweenFrames) {
    Init("aru=0\n");
    Grab();
    // Capture 0 puts the spot at 16 + 24 × 0 = 16, and capture 1 at 40.
    EXPECT_EQ(MarkerLeft(Video), 16);
    Grab();
    EXPECT_EQ(MarkerLeft(Video), 40);
}

TEST_F(SimulatedBoardTest, Brightness_FollowsGainLookupTableAndAccumulation) {
    // The documented table is the stated response's.
    for (const TSceneDisc& disc : SceneDiscs) {
        // For the brightest disc: 1900 × 40 / 1e6 = 0.076 H, q ≈ 0.179, and floor(257 q / (1 + q))
        // = 39.
        EXPECT_EQ(disc.Normal, SceneLevel(disc.Light, 1, 40)) << disc.Cx;
        EXPECT_EQ(disc.NormalWithGain, SceneLevel(disc.Light, 2, 40)) << disc.Cx;
        EXPECT_EQ(disc.Accumulated, SceneLevel(disc.Light, 2, 940)) << disc.Cx;
    }
    Init("aru=0\n");
    Grab();
    for (const TSceneDisc& disc : SceneDiscs)
        EXPECT_EQ(Video.GetPixelValue(disc.Cx, disc.Cy), disc.Normal) << disc.Cx;

    // The whole plate after 0.94 s, the ground included; the third capture is a normal frame again.
    AccumulateOnBoard(Clock, 940);
    Grab();
    // CapturedFrames() already counts this grab, so subtracting one gives its number from 0, which
    // places the spot where SceneDifferences looks for it.
    EXPECT_EQ(SceneDifferences(Video, 2, 940, Board->CapturedFrames() - 1), 0);
    Grab();
    const TSceneDisc& dim = SceneDiscs.back();
    // AccumulateOnBoard leaves the gain control on, so this frame shows NormalWithGain even though
    // the board was set up with aru=0.
    EXPECT_EQ(Video.GetPixelValue(dim.Cx, dim.Cy), dim.NormalWithGain);

    // The 256 writes after address 0 load the table inverted. The dimmest disc's level 9 then
    // reads 246.
    PortOut(PortMap.LutAddress, 0);
    for (int i = 0; i < 256; ++i)
        PortOut(PortMap.LutData, uint8_t(255 - i));
    Grab();
    EXPECT_EQ(Video.GetPixelValue(dim.Cx, dim.Cy), 255u - dim.NormalWithGain);
    EXPECT_TRUE(Board->Violations().isEmpty()) << Board->Violations().join("\n").toStdString();
}

TEST_F(SimulatedBoardTest, SyncOptions_SquareWaveFindsAnEdgeStuckLevelsTimeOut) {
    Init("");
    const uint32_t start = Clock.Now;
    EXPECT_TRUE(WaitFrameSync());
    // The square wave gives an edge within 45 ms on the test's clock.
    EXPECT_LE(Clock.Now - start, 45u);
    Board->SetSync(SyncSignal::StuckHigh);
    EXPECT_FALSE(WaitFrameSync());
    Board->SetSync(SyncSignal::StuckLow);
    // With no edge, the grab fails before a frame is captured.
    EXPECT_FALSE(GrabFrame());
    EXPECT_EQ(Board->CapturedFrames(), 0);
}

TEST_F(SimulatedBoardTest, ProtocolBreaches_AreLoggedOneByOne) {
    Init("");
    const auto readRow = [](int reads) {
        PortOut(PortMap.ReadStart, 0);
        for (int i = 0; i < reads; ++i)
            PortIn(PortMap.PixelData);
    };
    const std::pair<const char*, std::function<void()>> breaches[] = {
        {"foreign port", [] { PortIn(0x305); }},
        {"write to an input", [] { PortOut(PortMap.Status, 0); }},
        {"read of an output", [] { PortIn(PortMap.StartFrame); }},
        {"pixel before ReadStart", [] { PortIn(PortMap.PixelData); }},
        {"row advanced early",
         [&] {
             readRow(1);
             PortOut(PortMap.RowAdvance, 0);
         }},
        {"513 reads in a row", [&] { readRow(513); }},
        {"control register value", [] { PortOut(PortMap.ControlRegister, 0x5D); }},
        {"reset steps reversed", [] { PortOut(PortMap.ResetLow, 0); }},
        {"reset too short",
         [] {
             // There is no delay between the two steps, unlike the 1 ms in Reset.
             PortOut(PortMap.ResetHigh, 0);
             PortOut(PortMap.ResetLow, 0);
         }},
    };
    for (const auto& [name, breach] : breaches) {
        // The count is taken for each breach, so a breach that logs none or two fails under its
        // own name.
        const qsizetype before = Board->Violations().size();
        breach();
        EXPECT_EQ(Board->Violations().size(), before + 1) << name;
    }
}
