/*
 * Cuts the buffer into equal blocks and keeps each block's minimum and maximum, merged over both
 * channels when the buffer is stereo.
 */
#include "library/SampleData.h"

void SampleData::computePeaks()
{
    peaks.clear();
    const int frames = buffer.getNumSamples();
    if (frames <= 0 || buffer.getNumChannels() == 0)
        return;

    // With 10000 frames the block is 9 frames, giving 1112 pairs. Under 1024 frames the block is 1
    // frame, giving one pair per frame.
    const int block = std::max (1, frames / 1024);
    peaks.reserve (static_cast<size_t> ((frames + block - 1) / block));

    for (int h = 0; h < frames; h += block)
    {
        const int len = std::min (block, frames - h);
        if (buffer.hasBeenCleared())
        {
            peaks.emplace_back (0.0f, 0.0f);
            continue;
        }

        auto range = buffer.findMinMax (0, h, len);
        if (buffer.getNumChannels() > 1)
            range = range.getUnionWith (buffer.findMinMax (1, h, len));
        peaks.push_back (range);
    }
}
