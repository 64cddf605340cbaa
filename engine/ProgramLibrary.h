#pragma once

#include <juce_core/juce_core.h>

// The sounds a host sees as the processor's programs. The processor reaches the preset library,
// which lives above it and drives it, only through this. Message thread, under the state lock.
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
