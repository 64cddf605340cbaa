#pragma once

class Instrument;
class VelmoraPanel;

// The demonstration: a pattern on the first track, shared by the snapshots and by the playing
// mode that measures what the panel costs while it animates.
namespace Demonstration
{
// The pattern on the first track: only the steps and fields it lists change.
void install (Instrument& processor);

// With VELMORA_DEMO set: the first track plays the demonstration (on VELMORA_DEMO_SAMPLE, else
// the built-in saw) from the start, on the GRAIN page. With VELMORA_DEMO_REPORT naming a file, the
// screen's frames per second from 3 s to 23 s after the start are written into it.
void startIfRequested (VelmoraPanel& panel);
} // namespace Demonstration
