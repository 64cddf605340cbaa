#pragma once

#include <utility>
#include <vector>

// The inner loop of grain rendering: one grain's run of samples within a chunk, inside the
// source. Sample k of a run reads the source at `position + k * speed` with four-point
// Catmull-Rom interpolation (so frames i-1 .. i+2 around every position must exist), takes its
// window value from the 1024-entry table at age `age + k`, and adds
//     leftGain * a * L  and  rightGain * a * R,   a = levels[k] * window * norm,
// to outLeft[k] and outRight[k]. The vector renderers compute exactly the same arithmetic, in
// the same order, for 4 samples at once; the best one this processor runs is chosen once, at
// first use.
namespace GrainKernel
{
struct Run
{
    const float* left = nullptr;
    const float* right = nullptr; // the same as `left` for a mono source
    double position = 0.0, speed = 1.0;
    int offset = 0; // sample k reads at position + (offset + k) * speed, as the engine counts
    int age = 0;
    float invDuration = 1.0f, riseScale = 2.0f, fallScale = 2.0f;
    const float* window = nullptr; // the raised-cosine table
    float norm = 1.0f, leftGain = 1.0f, rightGain = 1.0f;
    const float* levels = nullptr; // the voice's level for each sample of the run
    float* outLeft = nullptr;
    float* outRight = nullptr;
    int count = 0;
};

using Renderer = void (*) (const Run&);

void renderScalar (const Run& run);
// Samples `first` .. count - 1 of the run (the vector renderers finish with it).
void renderScalarFrom (const Run& run, int first);

// The fastest renderer this processor can run.
Renderer best();

// Every renderer this processor can run, by instruction set name ("scalar" included).
std::vector<std::pair<const char*, Renderer>> available();
} // namespace GrainKernel
