#pragma once

#include <juce_core/juce_core.h>

// Starting outside programs: the system's opener for addresses, folders and documents, and small
// helpers such as xdg-user-dir. Always from an argument list, never through a shell, so text
// that came from outside (an address, a file name) is only ever one argument of one program.
// Every platform difference in opening things lives here.
namespace Launch
{
// Starts `arguments` (the program first, looked up on PATH) and returns at once, without waiting
// for it; the finished program is reaped in the background. False when it could not start.
bool start (const juce::StringArray& arguments);

// Runs `arguments` and returns what it printed on standard output, waiting at most `timeoutMs`
// (a program still running then is killed, and nothing is returned); empty when it could not
// start. For helpers that print a line or two.
juce::String output (const juce::StringArray& arguments, int timeoutMs);

// The default web browser on an HTTPS address; any other scheme is refused.
bool openUrl (const juce::URL& url);
// A document with its default application, or a folder in the file manager.
bool openFile (const juce::File& file);
// The file manager showing `file` (on Linux: its folder).
bool reveal (const juce::File& file);
} // namespace Launch
