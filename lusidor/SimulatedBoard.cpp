// The simulated frame-grabber board: the protocol's state machine and the synthetic scene.
#include "lusidor/SimulatedBoard.h"

#include "lusidor/vs_drv.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace {

// The period of the sync square wave, and the exposure of every capture that no ended accumulation
// lengthens.
constexpr uint64_t FramePeriodMs = 40;
// Configuration arrives one bit per ConfigData write: the whole bitstream, then TrailerBits bits
// that must all be 1.
constexpr int ConfigurationBits = int(BitstreamSize) * 8;
constexpr int TrailerBits = 8;
constexpr int MarkerSize = 6;
constexpr int MarkerTop = 480;
// The card needs its reset held 1 ms and 2 ms of rest after it. A millisecond count has surely seen a
// whole millisecond pass only once it has moved on by two.
constexpr uint64_t ResetPulseTicks = 2;
// By the same rule, 2 ms of rest have surely passed only once the count has moved on by three.
constexpr uint64_t ResetRecoveryTicks = 3;

// The scene's lights in thousandths of H per second: the ground's four, then the samples'. A pixel of the
// scene holds the index of its light.
constexpr uint32_t Lights[] = {3, 4, 5, 6, 1900, 900, 440, 210, 90};
// Indices 0-3 are the ground's lights, so the discs take 4, 5, … in the order Discs lists them,
// each matching the light at that index.
constexpr uint8_t FirstSampleLight = 4;
constexpr uint8_t MarkerLight = FirstSampleLight; // the brightest sample's

struct TDisc {
    int Cx, Cy, R;
};
// MakeScene indexes without bounds checks, so every disc must lie wholly inside the frame; the
// widest reach here is 400 + 6 = 406.
constexpr TDisc Discs[] = {{400, 383, 6}, {128, 96, 9}, {384, 162, 7}, {160, 353, 8}, {300, 252, 5}};

// Fills the ground with the repeating indices (x + y) mod 4, then paints each disc over it with
// its own light index.
std::vector<uint8_t> MakeScene() {
    std::vector<uint8_t> scene(size_t(FrameSize) * FrameSize);
    for (int y = 0; y < FrameSize; ++y)
        for (int x = 0; x < FrameSize; ++x)
            scene[size_t(y) * FrameSize + x] = uint8_t((x + y) % 4);
    uint8_t light = FirstSampleLight;
    for (const TDisc& d : Discs) {
        for (int y = d.Cy - d.R; y <= d.Cy + d.R; ++y)
            for (int x = d.Cx - d.R; x <= d.Cx + d.R; ++x)
                if ((x - d.Cx) * (x - d.Cx) + (y - d.Cy) * (y - d.Cy) <= d.R * d.R)
                    scene[size_t(y) * FrameSize + x] = light;
        ++light;
    }
    return scene;
}

// The level a pixel shows after gathering `light` (thousandths of H per second) with `gain` for
// `exposureMs`: 257 q / (1 + q), q = (G / H)^(2/3), rounded down and at most 255.
uint8_t Brightness(uint32_t light, uint64_t gain, uint64_t exposureMs) {
    // Thousandths of H per second times milliseconds gives millionths of H. For the brightest
    // sample in a normal frame: 1900 * 1 * 40 / 1e6 = 0.076 H.
    const double gathered = double(light) * double(gain) * double(exposureMs) / 1e6; // in H
    // The cube root of the square is the 2/3 power, and it stays defined at zero. For 0.076 H, q ≈
    // 0.179, and 257 * 0.179 / 1.179 rounds down to 39, the table's value.
    const double q = std::cbrt(gathered * gathered);
    // The curve passes 255 once q reaches 127.5, that is at G ≈ 1440 H, so the min caps the level
    // there.
    return uint8_t(std::min(255.0, std::floor(257 * q / (1 + q))));
}

// In and Out use this to tell a port used the wrong way from a port the board does not have.
bool IsOutput(int offset) {
    using namespace BoardPort;
    for (const uint16_t output : {ReadStart, RowAdvance, StartFrame, SerialControl, LutAddress, LutData,
                                  ControlRegister, ResetLow, ResetHigh, ConfigData})
        if (offset == output)
            return true;
    return false;
}

// Rising edges of the square wave (at every multiple of the period) in the interval (from, to].
uint64_t RisingEdges(uint64_t from, uint64_t to) {
    // Integer division counts the multiples of the period up to each bound. From 35 to 85 gives 2
    // - 0 = 2 edges (40 and 80). From 40 to 79 gives 1 - 1 = 0, because `from` itself is excluded.
    return to / FramePeriodMs - from / FramePeriodMs;
}

} // namespace

// LastTick(Clock()) depends on Clock being declared, and so initialised, before it. Rebuilt starts
// zeroed because configuration bits are only OR'ed into it. Frame holds zeros until the first
// capture.
SimulatedBoard::SimulatedBoard(uint16_t base, std::function<uint32_t()> clock)
    : Base(base), Clock(std::move(clock)), LastTick(Clock()), Elapsed(LastTick),
      Expected(OpenConfigurationStream()->readAll()), Scene(MakeScene()), Rebuilt(int(BitstreamSize), 0),
      Frame(Scene.size()) {}

uint64_t SimulatedBoard::Now() {
    const uint32_t tick = Clock();
    // The unsigned 32-bit difference survives a wrap: from 0xFFFFFFF0 to 0x10 it gives 32.
    Elapsed += uint32_t(tick - LastTick);
    LastTick = tick;
    return Elapsed;
}

void SimulatedBoard::Violation(uint16_t port, const QString& what) {
    // The port is printed as three hex digits, for example "0x300: …".
    Log << QString("0x%1: %2").arg(port, 3, 16, QChar(u'0')).arg(what);
}

uint8_t SimulatedBoard::In(uint16_t port) {
    const int offset = port - Base;
    if (offset == BoardPort::Status) {
        if (!Configured || Sync == SyncSignal::StuckHigh)
            return 0xFF;
        if (Sync == SyncSignal::StuckLow)
            return 0;
        // The sync is high during the first half of each period: 0-19 ms of each 40.
        return Now() % FramePeriodMs < FramePeriodMs / 2 ? SyncMask : 0;
    }
    if (offset == BoardPort::PixelData)
        return ReadPixel(port);
    Violation(port, IsOutput(offset) ? "read from a port that is only written"
                                     : "read from a port the board does not have");
    return 0xFF;
}

uint8_t SimulatedBoard::ReadPixel(uint16_t port) {
    if (!Configured)
        return 0xFF;
    if (!Reading) {
        Violation(port, "pixel read outside a read-out (no ReadStart, or all 512 rows done)");
        return 0xFF;
    }
    if (Col == FrameSize) {
        Violation(port, QString("more than 512 reads in row %1").arg(Row));
        return 0xFF;
    }
    // Reset zeroes the lookup table, so pixels read 0 until LutData entries are written.
    return Lut[Frame[size_t(Row) * FrameSize + Col++]];
}

void SimulatedBoard::Out(uint16_t port, uint8_t value) {
    const int offset = port - Base;
    using namespace BoardPort;
    if (offset == PixelData || offset == Status) {
        Violation(port, "write to a port that is only read");
        return;
    }
    if (!IsOutput(offset)) {
        Violation(port, "write to a port the board does not have");
        return;
    }
    // The strobes and the register address carry no data: anything but 0 on them is a driver fault.
    const bool strobe = offset == ReadStart || offset == RowAdvance || offset == ResetLow ||
                        offset == ResetHigh || offset == LutAddress;
    if (strobe && value != 0)
        Violation(port, QString("value 0x%1 where only 0 is written").arg(value, 2, 16, QChar(u'0')));
    switch (offset) {
    // Reset runs on every ResetHigh, even on a configured board, so the logic must be loaded again
    // after it.
    case ResetHigh:
        Reset();
        ResetAsserted = true;
        ResetHighTime = Now();
        return;
    case ResetLow:
        if (!ResetAsserted)
            Violation(port, "second reset step without the first");
        else if (Now() - ResetHighTime < ResetPulseTicks)
            Violation(port, "reset held for less than 1 ms");
        // Configuration is opened even after a violation, so one driver fault does not hide the
        // faults that follow it.
        ResetAsserted = false;
        AwaitingConfiguration = true;
        ResetLowTime = Now();
        return;
    case ConfigData:
        TakeConfigurationBit(port, value);
        return;
    }
    if (!Configured)
        return; // without its logic the board ignores everything but reset and configuration
    switch (offset) {
    case ReadStart:
        // ReadStart restarts the read-out at row 0 even in the middle of one.
        Reading = true;
        Row = 0;
        Col = 0;
        return;
    case RowAdvance:
        TakeRowAdvance(port);
        return;
    case StartFrame:
        TakeStartFrame(port, value);
        return;
    case SerialControl:
        TakeSerialLevel(value);
        return;
    case LutAddress:
        // LutData and ControlRegister both need this selection first. Each LutAddress write
        // rewinds the table to entry 0.
        AddressSelected = true;
        LutIndex = 0;
        return;
    case LutData:
        if (!AddressSelected)
            Violation(port, "lookup-table entry without an address");
        else if (LutIndex == int(Lut.size()))
            Violation(port, "more than 256 lookup-table entries");
        else
            Lut[size_t(LutIndex++)] = value;
        return;
    // The control register's value is only checked, never stored.
    default: // ControlRegister
        if (!AddressSelected)
            Violation(port, "control register written without an address");
        else if (value != ControlRegisterValue)
            Violation(port, QString("control register 0x%1, not 0x5c").arg(value, 2, 16, QChar(u'0')));
        return;
    }
}

// Captures, ControlByte, Frame, HeldExposure, Sync and Log survive a reset, so the marker's
// position carries on across it.
void SimulatedBoard::Reset() {
    Configured = false;
    AwaitingConfiguration = false;
    ConfigBits = 0;
    TrailerIntact = true;
    Rebuilt.fill(0);
    AddressSelected = false;
    LutIndex = 0;
    Lut.fill(0);
    SerialLevel = 0;
    Shift = 0;
    ShiftedBits = 0;
    Accumulating = false;
    HeldCaptures = 0;
    Armed = false;
    Reading = false;
}

void SimulatedBoard::TakeConfigurationBit(uint16_t port, uint8_t value) {
    if (!AwaitingConfiguration) {
        Violation(port, "configuration bit without a reset before it, or after the trailer");
        return;
    }
    // Only the first bit is checked for the rest after reset.
    if (ConfigBits == 0 && Now() - ResetLowTime < ResetRecoveryTicks)
        Violation(port, "configuration begun less than 2 ms after the reset");
    const int bit = value & 1;
    // Bits fill each byte least significant first: bit 10 lands in byte 1 as its bit 2.
    if (ConfigBits < ConfigurationBits)
        Rebuilt[ConfigBits / 8] = char(uint8_t(Rebuilt[ConfigBits / 8]) | bit << (ConfigBits % 8));
    else
        TrailerIntact = TrailerIntact && bit;
    if (++ConfigBits == ConfigurationBits + TrailerBits) {
        AwaitingConfiguration = false;
        // Once the last bit arrives, AwaitingConfiguration turns false, so any further bit counts
        // as a violation until the next reset.
        Configured = TrailerIntact && Rebuilt == Expected;
    }
}

void SimulatedBoard::TakeSerialLevel(uint8_t value) {
    // The camera samples the data bit on each rising edge of the clock bit, least significant bit first.
    if (!(SerialLevel & 0x02) && (value & 0x02)) {
        Shift = uint8_t(Shift | (value & 1) << ShiftedBits);
        if (++ShiftedBits == 8) {
            ApplyControlByte(Shift);
            Shift = 0;
            ShiftedBits = 0;
        }
    }
    // The level is stored on every write, so the next rising edge can be detected.
    SerialLevel = value;
}

// Bit 1 is the accumulate bit. Repeated bytes that keep it set do not restart the timing. Clearing
// it holds the measured length for the next two captures.
void SimulatedBoard::ApplyControlByte(uint8_t byte) {
    ControlByte = byte;
    const bool accumulate = byte & 0x02;
    if (accumulate && !Accumulating)
        AccumulationStart = Now();
    if (!accumulate && Accumulating) {
        HeldExposure = Now() - AccumulationStart;
        HeldCaptures = 2;
    }
    Accumulating = accumulate;
}

void SimulatedBoard::TakeStartFrame(uint16_t port, uint8_t value) {
    if (value == 1) {
        // A repeated 1 keeps the first arming time.
        if (!Armed)
            ArmTime = Now();
        Armed = true;
    } else if (value == 0) {
        // A capture needs a sync rising edge between arming and release. Armed at 35 and released
        // at 45 captures (edge at 40); armed at 41 and released at 79 does not.
        if (Armed && RisingEdges(ArmTime, Now()) > 0)
            Capture();
        Armed = false;
    } else {
        Violation(port, QString("value 0x%1 where only 0 or 1 is written").arg(value, 2, 16, QChar(u'0')));
    }
}

void SimulatedBoard::TakeRowAdvance(uint16_t port) {
    if (!Reading) {
        Violation(port, "row advance outside a read-out");
        return;
    }
    if (Col != FrameSize)
        Violation(port, QString("row %1 advanced after %2 of its 512 reads").arg(Row).arg(Col));
    Col = 0;
    // After row 511 advances, Reading turns false, so further pixel reads and row advances are
    // logged as violations.
    Reading = ++Row < FrameSize;
}

void SimulatedBoard::Capture() {
    uint64_t exposure = FramePeriodMs;
    if (HeldCaptures > 0) {
        exposure = HeldExposure;
        --HeldCaptures;
    }
    // Bit 3 of the control byte doubles the gain.
    const uint64_t gain = (ControlByte & 0x08) ? 2 : 1;
    // One level is computed per light, nine in all, and the scene's indices then map straight onto
    // them.
    std::array<uint8_t, std::size(Lights)> levels;
    for (size_t i = 0; i < levels.size(); ++i)
        levels[i] = Brightness(Lights[i], gain, exposure);
    std::transform(Scene.begin(), Scene.end(), Frame.begin(), [&](uint8_t light) { return levels[light]; });
    // The marker uses the count before this capture, so the first frame's marker is at column 16.
    // At n = 19 it spans columns 472-477.
    const int markerLeft = 16 + 24 * (Captures % 20);
    for (int y = MarkerTop; y < MarkerTop + MarkerSize; ++y)
        std::fill_n(Frame.begin() + ptrdiff_t(y) * FrameSize + markerLeft, MarkerSize, levels[MarkerLight]);
    ++Captures;
}
