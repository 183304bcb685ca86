// The frame-grabber board in software: it answers the driver's port protocol as the card does, so tests,
// benchmarks and a machine without the card can run the acquisition, and it logs every protocol breach.
//
// The camera looks at a luminescence plate: a dark ground that glows faintly and five round samples that
// glow steadily, each at its own strength. The light of column x and row y of a frame (row 0 is read first;
// column 511 is the last read of a row and falls into the picture's row padding) is given in thousandths of
// H per second, H being the light that brings a pixel to mid-grey:
//   ground   3 + (x + y) mod 4
//   five samples, each the pixels with (x - cx)^2 + (y - cy)^2 <= r^2, and the levels they show:
//                                     normal frame    accumulated 1 s
//      cx   cy   r   light   pixels   gain 1  gain 2   (0.94 s), gain 2
//     400  383   6    1900      113       39      56       179
//     128   96   9     900      253       25      37       150
//     384  162   7     440      149       16      24       120
//     160  353   8     210      197       10      15        89
//     300  252   5      90       81        5       9        60
//   a 6 x 6 spot with the brightest sample's light in rows 480-485, its left column 16 + 24 * (n mod 20) in
//   the n-th captured frame (n from 0), so that live view shows the frames moving on.
// A pixel gathers G = light * gain * exposure, with gain 2 while the control byte has automatic gain control
// on and 1 while off, and shows 257 q / (1 + q) rounded down, at most 255, where q = (G / H)^(2/3). Like a
// film's curve it rises steeply in the dark and flattens toward white, so that every exposure of 0.5 to
// 600 s gives a picture: the ground shows 0-1 in a normal frame and 7-12 after 1 s, and only the brightest
// sample reaches 255 (at G = 1440 H), after about 380 s with gain 2. Frames are read out through the lookup
// table.
// The exposure is 40 ms, except for the two captures after an accumulation ends (the strobe that ends it
// and the grab that reads it): they get the accumulation's length, from the control byte that set the
// accumulate bit to the one that cleared it. Gamma correction is not modelled.
//
// No sample is wider than 19 pixels, so that the profile of 27 rows that the measurement's automatic
// threshold reads around a click at a sample's middle holds the sample's rise and fall with ground beyond
// both: the threshold then lies between the ground and the sample, and the click measures the whole sample,
// its rim included. With each sample's bottom pixel where x + y = 1 (mod 4) this holds at every exposure at
// which the samples show, with automatic gain on and off.
//
// The sync bit is a 40 ms square wave (high for the first 20 ms of each period) once the logic is
// configured; an unconfigured board floats every read to 0xFF, so its sync never moves.
#pragma once

#include "framework/PortAccess.h"
#include "framework/TickCount.h"

#include <QByteArray>
#include <QStringList>
#include <array>
#include <functional>
#include <vector>

enum class SyncSignal { SquareWave, StuckHigh, StuckLow };

class SimulatedBoard : public PortAccess {
public:
    // `clock` gives the milliseconds the board lives by; tests pass one that reads their fake clock
    // without advancing it.
    explicit SimulatedBoard(uint16_t base, std::function<uint32_t()> clock = GetTickCount);

    uint8_t In(uint16_t port) override;
    void Out(uint16_t port, uint8_t value) override;

    void SetSync(SyncSignal signal) { Sync = signal; }
    bool IsConfigured() const { return Configured; }
    uint8_t LastControlByte() const { return ControlByte; }
    int CapturedFrames() const { return Captures; }
    const QStringList& Violations() const { return Log; }

private:
    uint64_t Now();
    void Violation(uint16_t port, const QString& what);
    void Reset();
    void TakeConfigurationBit(uint16_t port, uint8_t value);
    void TakeSerialLevel(uint8_t value);
    void ApplyControlByte(uint8_t byte);
    void TakeStartFrame(uint16_t port, uint8_t value);
    void TakeRowAdvance(uint16_t port);
    void Capture();
    uint8_t ReadPixel(uint16_t port);

    uint16_t Base;
    std::function<uint32_t()> Clock;
    uint32_t LastTick;
    uint64_t Elapsed; // the clock's milliseconds with its 32-bit wraps undone
    SyncSignal Sync = SyncSignal::SquareWave;
    QStringList Log;
    QByteArray Expected;        // the bitstream the logic accepts
    std::vector<uint8_t> Scene; // each pixel's light, as an index into the scene's few lights

    // Reset and configuration.
    bool ResetAsserted = false;
    bool AwaitingConfiguration = false;
    bool Configured = false;
    uint64_t ResetHighTime = 0;
    uint64_t ResetLowTime = 0;
    int ConfigBits = 0;
    bool TrailerIntact = true;
    QByteArray Rebuilt;

    // Registers behind LutAddress.
    bool AddressSelected = false;
    int LutIndex = 0;
    std::array<uint8_t, 256> Lut{};

    // Camera control byte.
    uint8_t SerialLevel = 0;
    uint8_t Shift = 0;
    int ShiftedBits = 0;
    uint8_t ControlByte = 0;
    bool Accumulating = false;
    uint64_t AccumulationStart = 0;
    uint64_t HeldExposure = 0;
    int HeldCaptures = 0;

    // Capture and read-out.
    bool Armed = false;
    uint64_t ArmTime = 0;
    int Captures = 0;
    std::vector<uint8_t> Frame;
    bool Reading = false;
    int Row = 0;
    int Col = 0;
};
