#pragma once

#include <juce_core/juce_core.h>

// A fresh folder for one test's files, removed with everything in it afterwards.
struct TempFolder
{
    juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getNonexistentChildFile ("velmorra-test", "", false);

    TempFolder() { folder.createDirectory(); }
    ~TempFolder() { folder.deleteRecursively(); }
    juce::File operator[] (const char* name) const { return folder.getChildFile (name); }
};
