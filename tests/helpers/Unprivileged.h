#pragma once

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <unistd.h>

// Checks that depend on file permissions mean nothing as root, who may write anywhere (CI runs as
// root). Such a test starts with
//     if (Unprivileged::rerunAsNobody()) return;
// which, when the tests run as root, runs this same test again in a copy of this program as the
// unprivileged user "nobody" (through setpriv) and passes or fails with it; otherwise it returns
// false and the test goes on in this process.
namespace Unprivileged
{
inline bool rerunAsNobody()
{
    if (geteuid() != 0)
        return false;
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const auto filter = juce::String (info->test_suite_name()) + "." + info->name();

    // A copy nobody can run, in a folder of its own (the build folder may not be reachable).
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getNonexistentChildFile ("velmorra-unprivileged", "", false);
    EXPECT_TRUE (folder.createDirectory());
    folder.setExecutePermission (true);
    const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile);
    const auto copy = folder.getChildFile (self.getFileName());
    EXPECT_TRUE (self.copyFileTo (copy));
    chmod (folder.getFullPathName().toRawUTF8(), 0755);
    chmod (copy.getFullPathName().toRawUTF8(), 0755);

    juce::ChildProcess child;
    const bool started =
        child.start (juce::StringArray{ "setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                                        copy.getFullPathName(), "--gtest_filter=" + filter },
                     juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr);
    EXPECT_TRUE (started) << "setpriv (util-linux) runs the test as nobody";
    const auto output = started ? child.readAllProcessOutput() : juce::String();
    const auto status = started ? child.getExitCode() : 1u;
    folder.deleteRecursively();
    EXPECT_EQ (status, 0u) << output;
    EXPECT_TRUE (output.contains ("[  PASSED  ] 1 test")) << output;
    return true;
}
} // namespace Unprivileged
