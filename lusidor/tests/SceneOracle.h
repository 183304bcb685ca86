// The simulated board's scene as its documentation states it, for tests that check grabbed frames: the
// five samples with their pixel counts and the levels they show, the response that gives those levels, the
// dark ground, the moving spot, and an accumulation ended as the camera window ends one.
#pragma once

#include "framework/testing/FakeClock.h"
#include "image-library/PGraphic.h"
#include "lusidor/vs_drv.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

struct TSceneDisc {
    int Cx, Cy, R;
    uint32_t Light; // thousandths of H per second
    uint64_t Pixels;
    uint32_t Normal, NormalWithGain; // a normal frame's level with the gain control off and on
    uint32_t Accumulated;            // after 0.94 s with the gain control on

    bool Holds(int x, int y) const { return (x - Cx) * (x - Cx) + (y - Cy) * (y - Cy) <= R * R; }
};

// Brightest first.
inline constexpr std::array<TSceneDisc, 5> SceneDiscs = {{{400, 383, 6, 1900, 113, 39, 56, 179},
                                                          {128, 96, 9, 900, 253, 25, 37, 150},
                                                          {384, 162, 7, 440, 149, 16, 24, 120},
                                                          {160, 353, 8, 210, 197, 10, 15, 89},
                                                          {300, 252, 5, 90, 81, 5, 9, 60}}};

// The level that `light` shows after `ms` with `gain`, from the stated response: 257 q / (1 + q) rounded down
// and at most 255, q = (G / H)^(2/3) for the G = light * gain * exposure gathered.
inline uint32_t SceneLevel(uint32_t light, uint32_t gain, uint64_t ms) {
    const double gathered = double(light) * gain * double(ms) / 1e6;
    const double q = std::pow(gathered, 2.0 / 3);
    return uint32_t(std::min(255.0, std::floor(257 * q / (1 + q))));
}

// The light of the plate at (x, y), the moving spot aside.
inline uint32_t SceneLight(int x, int y) {
    for (const TSceneDisc& d : SceneDiscs)
        if (d.Holds(x, y))
            return d.Light;
    return 3 + uint32_t((x + y) % 4);
}

// The pixels of a grabbed frame that differ from the plate after `ms` with `gain`, with the moving spot of
// the board's capture number `capture` (from 0) in rows 480-485 at the brightest sample's light.
inline int SceneDifferences(const TPixelGraphic& frame, uint32_t gain, uint64_t ms, int capture) {
    const int spotLeft = 16 + 24 * (capture % 20);
    int differences = 0;
    for (int y = 0; y < VideoHeight; ++y)
        for (int x = 0; x < VideoWidth; ++x) {
            const bool spot = y >= 480 && y < 486 && x >= spotLeft && x < spotLeft + 6;
            const uint32_t light = spot ? SceneDiscs[0].Light : SceneLight(x, y);
            differences += frame.GetPixelValue(x, y) != SceneLevel(light, gain, ms);
        }
    return differences;
}

// An accumulation of `ms` on the test's `clock`, which the board reads, started and ended with the control
// bytes and the strobe of the camera window, the gain control on at its end: the next grab reads it.
inline void AccumulateOnBoard(FakeClock& clock, uint32_t ms) {
    SendControlByte(1, 1, 0, 1, 7);
    clock.Now += ms;
    SendControlByte(0, 1, 0, 1, 7);
    PortOut(PortMap.StartFrame, 1);
    WaitFrameSync();
    PortOut(PortMap.StartFrame, 0);
    WaitFrameSync();
    SendControlByte(0, 1, 1, 1, 7);
}

// The ground of a normal frame: 0 with the gain control off, and with it on 1 but where x + y is a
// multiple of 4.
inline uint32_t SceneGround(int x, int y, bool gain) {
    return gain && (x + y) % 4 != 0 ? 1 : 0;
}

// Sum of the pixels above `threshold` in the square of half-side r + 2 around the disc: the ground stays at
// or below the threshold, so this is the disc's sum whatever its exact outline.
inline uint64_t DiscSum(const TPixelGraphic& picture, const TSceneDisc& d, uint32_t threshold) {
    uint64_t sum = 0;
    for (int y = d.Cy - d.R - 2; y <= d.Cy + d.R + 2; ++y)
        for (int x = d.Cx - d.R - 2; x <= d.Cx + d.R + 2; ++x)
            if (const uint32_t v = picture.GetPixelValue(x, y); v > threshold)
                sum += v;
    return sum;
}

// Left column of the moving spot (rows 480-485), or -1 when the picture shows none: the first pixel of row
// 482 above the ground of the row's first 16 columns, where the spot never is.
inline int MarkerLeft(const TPixelGraphic& picture) {
    uint32_t ground = 0;
    for (int x = 0; x < 16; ++x)
        ground = std::max(ground, picture.GetPixelValue(x, 482));
    for (int x = 16; x < 511; ++x)
        if (picture.GetPixelValue(x, 482) > ground + 2)
            return x;
    return -1;
}
