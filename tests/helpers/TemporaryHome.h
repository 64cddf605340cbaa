#pragma once

#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

#include <cstdlib>

// The main of a test program that reads or writes the user's folders: HOME points at a fresh
// temporary folder before the framework resolves any folder, and goes with everything in it.
inline int runTestsWithTemporaryHome (int argc, char** argv)
{
    char pattern[] = "/tmp/velmorra-home-XXXXXX";
    const char* temporaryHome = mkdtemp (pattern);
    if (temporaryHome == nullptr)
        return 1;
    setenv ("HOME", temporaryHome, 1);

    ::testing::InitGoogleTest (&argc, argv);
    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juce;
        result = RUN_ALL_TESTS();
    }
    juce::File (temporaryHome).deleteRecursively();
    return result;
}
