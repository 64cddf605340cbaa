#pragma once

#include <algorithm>
#include <cmath>

// The master stage's soft clipper: transparent up to 0.7, then a tanh knee that never
// reaches full scale.
namespace SoftClip
{
constexpr float belowFullScale = 0.99999994f; // the largest float below 1

inline float process (float x)
{
    const float magnitude = std::abs (x);
    if (magnitude <= 0.7f)
        return x;
    // In float, tanh of a large value rounds to 1; keep the output strictly inside full scale.
    const float shaped = std::min (0.7f + 0.3f * std::tanh ((magnitude - 0.7f) / 0.3f), belowFullScale);
    return std::copysign (shaped, x);
}
} // namespace SoftClip
