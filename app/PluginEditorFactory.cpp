// Compiled into the plug-ins only: gives the processor its panel when the host loads the
// bundle (the standalone app installs it itself).
#include "presets/Instrument.h"
#include "ui/panel/VelmoraEditor.h"

namespace
{
const bool editorInstalled = []
{
    Instrument::editorFactory = [] (Instrument& p) { return new VelmoraEditor (p); };
    return true;
}();
} // namespace
