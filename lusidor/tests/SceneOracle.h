// The simulated board's scene as its documentation states it, for tests that check grabbed frames: the
// five samples with their pixel counts and the levels they show, the dark ground, the moving spot, and an
// accumulation ended as the camera window ends one.
#pragma once

#include "framework/testing/FakeClock.h"
#include "image-library/PGraphic.h"
#include "lusidor/vs_drv.h"

#include <algorithm>
#include <array>
#include <cstdint>

struct TSceneDisc {
    int Cx, Cy, R;
    uint64_t Pixels;
    uint32_t Normal, NormalWithGain; // a normal frame's level with the gain control off and on
    uint32_t Accumulated;            // after 0.94 s with the gain control on
};

// Brightest first.
inline constexpr std::array<TSceneDisc, 5> SceneDiscs = {{{400, 380, 10, 317, 39, 56, 179},
                                                          {128, 96, 40, 5025, 25, 37, 150},
                                                          {384, 160, 20, 1257, 16, 24, 120},
                                                          {160, 352, 30, 2821, 10, 15, 89},
                                                          {300, 250, 5, 81, 5, 9, 60}}};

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
