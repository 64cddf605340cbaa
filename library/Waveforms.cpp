/*
 * Builds the built-in one-channel sources from sums of sines, one formula per entry in types(),
 * spreading `cycles` periods over `frames` samples. Each result is marked builtIn so read
 * positions wrap round.
 */
#include "library/Waveforms.h"

#include <cmath>

namespace Waveforms
{
const juce::StringArray& types()
{
    static const juce::StringArray list{ "sine", "square", "triangle", "saw" };
    return list;
}

namespace
{
// Each shape is a Fourier series cut off at harmonic 19: square uses the odd harmonics at 1/k,
// triangle the odd ones at 1/k², and saw every harmonic at 1/k. All are scaled by 0.8.
double valueAt (int type, double phi)
{
    constexpr double fourOverPi = 1.2732395447351628;
    constexpr double eightOverPiSquared = 0.8105694691387022;
    constexpr double twoOverPi = 0.6366197723675814;

    double sum = 0.0;
    switch (type)
    {
        case 0:
            return 0.8 * std::sin (phi);
        case 1:
            for (int k = 1; k <= 19; k += 2)
                sum += std::sin (k * phi) / k;
            return 0.8 * fourOverPi * sum;
        case 2:
            for (int k = 1; k <= 19; k += 2)
                sum += (((k - 1) / 2) % 2 == 0 ? 1.0 : -1.0) * std::sin (k * phi) / (k * k);
            return 0.8 * eightOverPiSquared * sum;
        default:
            for (int k = 1; k <= 19; ++k)
                sum += std::sin (k * phi) / k;
            return 0.8 * twoOverPi * sum;
    }
}
} // namespace

std::unique_ptr<SampleData> generate (const juce::String& type)
{
    // The type is matched exactly against types(). An unknown name gives null.
    const int index = types().indexOf (type, false);
    if (index < 0)
        return nullptr;

    auto data = std::make_unique<SampleData>();
    data->buffer.setSize (1, frames);
    data->sampleRate = sampleRate;
    data->builtIn = true;
    // "saw" is named "SAW (BUILT-IN)".
    data->name = type.toUpperCase() + " (BUILT-IN)";

    auto* out = data->buffer.getWritePointer (0);
    const double cycleSpan = 2.0 * juce::MathConstants<double>::pi * cycles;
    // Sample n gets phase n·2π·cycles/frames. The last sample stops one step short of the phase at
    // which the buffer starts again.
    for (int n = 0; n < frames; ++n)
        out[n] = static_cast<float> (valueAt (index, n * cycleSpan / frames));

    return data;
}
} // namespace Waveforms
