#pragma once

#include <juce_core/juce_core.h>

// The sounds a host sees as the processor's programs. The processor reaches the preset library,
// which lives above it and drives it, only through this. Loading and the current index: message
// thread, under the state lock. The count and the names: any thread (hosts ask from their own,
// the audio thread among them), so they must not change while the processor lives.
class ProgramLibrary
{
public:
    virtual ~ProgramLibrary() = default;

    virtual int getNumPrograms() const = 0;
    virtual juce::String getProgramName (int index) const = 0;
    // The program the instrument sounds as now, -1 when it is none of them.
    virtual int getCurrentProgramIndex() const = 0;
    virtual void loadProgram (int index) = 0;
};
