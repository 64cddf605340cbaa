#pragma once

// Held computer keys must read as held. X11 reports a held key as a stream of release and
// press pairs, and the framework tells them from real releases only when the press has
// already arrived, so a held note could stop, restart and even latch as a double tap. With
// detectable auto-repeat the server sends the presses alone. Does nothing elsewhere.
namespace KeyRepeat
{
void makeDetectable();
}
