/*
 * Draws the instrument's LCD on a fixed logical canvas scaled to the component: a header, a page
 * body chosen by the page name, and a footer of eight parameter read-outs. Each tick runs
 * timerCallback, which hashes everything the screen shows into shownState. It repaints fully only
 * when that hash changes; otherwise, while something animates, it repaints only the body between
 * header and footer. tick also tells the face clock whether to stay fast. Mouse events are mapped
 * back to logical coordinates and hit-tested against fixed rectangles: the HOLD badge, the mixer
 * and step grids, the load area and the waveform, where dragging moves start, end or position
 * inside one undo step.
 */
#include "ui/display/LcdScreen.h"

#include "engine/ParameterLayout.h"
#include "platform/Paths.h"
#include "platform/SettingsFile.h"
#include "ui/display/Fonts.h"
#include "ui/display/PageViews.h"
#include "ui/display/Pages.h"
#include "ui/display/ParameterLabels.h"

#include <cmath>
#include <cstring>

namespace
{
// The waveform spans logical x from 12 to 372. These two numbers map marker positions to mouse x
// and back.
constexpr float waveLeft = 12.0f, waveWidth = 360.0f;
const juce::Colour recordRed{ 0xffff3b3b };

// A half-open rectangle test: the left and top edges are inside, the right and bottom edges are
// not.
bool in (juce::Point<float> p, float x, float y, float w, float h)
{
    return p.x >= x && p.x < x + w && p.y >= y && p.y < y + h;
}

// Converts a linear level to dB, floored at -60. For example, 0.5 gives about -6 dB, and 0 or
// negative levels give -60.
float toDb (float level)
{
    return level > 0.0f ? std::max (20.0f * std::log10 (level), -60.0f) : -60.0f;
}
} // namespace

// Starting from the current failure count means failures from before the screen existed are never
// announced.
LcdScreen::LcdScreen (Instrument& p, ThemeManager& manager) : processor (p), themes (manager)
{
    shownLoadFailures = processor.getPresetManager().getLoadFailures();
}

// Keeps the clock fast while something animates, and for busyAfterChangeMs after the last visible
// change. The unsigned subtraction of millisecond counters still gives the right elapsed time when
// the counter wraps.
bool LcdScreen::tick()
{
    timerCallback();
    return animating() || juce::Time::getMillisecondCounter() - changedAtMs < FaceClock::busyAfterChangeMs;
}

void LcdScreen::timerCallback()
{
    // A preset or multi whose source would not load (missing, unreadable, outside its pack).
    const auto& presets = processor.getPresetManager();
    // The failure count is compared rather than the name, so every new failure shows a message,
    // even for the same source twice.
    if (presets.getLoadFailures() != shownLoadFailures)
    {
        shownLoadFailures = presets.getLoadFailures();
        showMessage (presets.getLastLoadFailure().toUpperCase() + ": COULD NOT LOAD");
    }
    // Comparing the hash of everything shown with the one last drawn skips repainting an unchanged
    // screen, and catches any change at the next tick.
    const auto state = shownState();
    if (state != drawnState)
    {
        changedAtMs = juce::Time::getMillisecondCounter();
        drawnState = state;
        ++redraws.whole;
        repaint();
    }
    else if (animating())
    {
        ++redraws.view;
        // Only the page's own view moves by itself (grains, the playing step, the recorder);
        // the header and the value bars below change only with the state.
        const float scale = (float) getHeight() / logicalHeight;
        repaint (juce::Rectangle<float> (0.0f, (float) headerBottom * scale, (float) getWidth(),
                                         (float) (footerTop - headerBottom) * scale)
                     .getSmallestIntegerContainer());
    }
}

bool LcdScreen::animating() const
{
    // The body counts as moving while the sequencer or host plays, the recorder is armed or
    // recording, a message is still showing, a load is in progress, or any track still sounds.
    if (processor.playing.load() || processor.hostPlaying.load())
        return true;
    if (const int recorder = processor.getRecorder().getState();
        recorder == Recorder::armed || recorder == Recorder::recording)
        return true;
    if (message.isNotEmpty() && juce::Time::getMillisecondCounter() < messageUntil)
        return true;
    if (processor.anyLoadActive())
        return true; // the progress bar
    for (int t = 0; t < Tracks::count; ++t)
    {
        const auto& track = processor.getTrack (t);
        // A tail below -60 dB (a filter's last breath) shows nothing that moves.
        if (! track.engine.isIdle() || track.outputPeak.load() > 0.001f)
            return true;
    }
    return false;
}

// Builds an FNV-1a hash over every input the screen draws, feeding each value as 8 bytes from low
// to high. Floats go in by their bit pattern, so any change, however small, alters the hash.
// Strings go in through their 64-bit hash. A hash collision would leave one change undrawn until
// the next one.
juce::uint64 LcdScreen::shownState() const
{
    juce::uint64 hash = 14695981039346656037ull; // FNV-1a
    const auto mix = [&hash] (juce::uint64 value)
    {
        for (int byte = 0; byte < 8; ++byte)
        {
            hash ^= (value >> (8 * byte)) & 0xff;
            hash *= 1099511628211ull;
        }
    };
    const auto mixFloat = [&mix] (float value)
    {
        juce::uint32 bits = 0;
        std::memcpy (&bits, &value, sizeof bits);
        mix (bits);
    };
    const auto mixText = [&mix] (const juce::String& text) { mix ((juce::uint64) text.hashCode64()); };

    mix ((juce::uint64) page);
    // Adding 1 maps the no-step value -1 to 0.
    mix ((juce::uint64) (selectedStep + 1));
    mix ((juce::uint64) stepPage);
    mix (dropHighlight ? 1 : 0);
    // The message's visibility is part of the state, so the moment it expires causes a full redraw
    // that removes it.
    mix (message.isNotEmpty() && juce::Time::getMillisecondCounter() < messageUntil ? 1 : 0);
    mix (themes.getCurrent());
    mix ((juce::uint64) processor.selectedTrack.load());
    // The header's HOLD count and the value bars' motion locks of the selected track.
    mix ((juce::uint64) totalLatched());
    const auto& selected = processor.getTrack (processor.selectedTrack.load());
    for (const auto& lock : selected.lockValues)
        mixFloat (lock.load (std::memory_order_relaxed));
    mix ((juce::uint64) processor.getRecorder().getState());
    // Scale type times 64 plus root packs both values into one; they stay distinct as long as the
    // root is below 64.
    mix ((juce::uint64) processor.getScaleType() * 64 + (juce::uint64) processor.getScaleRoot());
    mix (processor.getSequencer().getEditCount());
    mixFloat ((float) processor.transportDisplay.bpm.load());
    mix (processor.transportDisplay.hostTempo.load() ? 1 : 0);
    for (auto* parameter : processor.getParameters())
        mixFloat (parameter->getValue());
    for (const auto* id : { "delay", "feedback", "reverb", "shimmer", "tone" })
        mixFloat (processor.getModulatedValue (id));
    const auto& presets = processor.getPresetManager();
    mixText (presets.getMultiName());
    for (int t = 0; t < Tracks::count; ++t)
    {
        const auto& track = processor.getTrack (t);
        // Loading another sample into a track changes sourceGeneration, so the hash changes even
        // when the track already had a sample. An empty track mixes in 0.
        mix (track.hasSample.load() ? track.sourceGeneration + 1 : 0);
        mix (processor.getLoadProgress (t).active ? 1 : 0);
        mixText (presets.getTrackName (t));
        mix ((juce::uint64) processor.getSequencer().getCurrentStep (t) + 1);
        for (const auto& shown : track.modulationDisplay)
            mixFloat (shown.load (std::memory_order_relaxed));
    }
    return hash;
}

// If the screen is destroyed mid-drag, this closes the host's change gesture and the open undo
// step so neither is left hanging.
LcdScreen::~LcdScreen()
{
    if (dragParameter != nullptr)
    {
        dragParameter->endChangeGesture();
        processor.getUndo().end();
    }
}

// Only the page index is clamped to the pages that exist. step and rowOfSteps are stored as given.
void LcdScreen::setPage (int pageIndex, int step, int rowOfSteps)
{
    page = juce::jlimit (0, (int) pages().size() - 1, pageIndex);
    selectedStep = step;
    stepPage = rowOfSteps;
    repaint();
}

const juce::String& LcdScreen::getPageName() const
{
    return pages()[(size_t) page].name;
}

// The message stays visible until now + forMs. A negative duration is clamped to 0, so the message
// expires at once.
void LcdScreen::showMessage (const juce::String& text, int forMs)
{
    message = text;
    messageUntil = juce::Time::getMillisecondCounter() + (juce::uint32) std::max (forMs, 0);
    repaint();
}

// The remembered folder is used only if it is an absolute path to an existing directory. Otherwise
// the music root is used if it exists, and failing that an empty File.
juce::File LcdScreen::lastSampleFolder()
{
    const juce::File folder (juce::SharedResourcePointer<SettingsFile>()->get().getValue (lastFolderKey));
    if (juce::File::isAbsolutePath (folder.getFullPathName()) && folder.isDirectory())
        return folder;
    return Paths::musicRoot().isDirectory() ? Paths::musicRoot() : juce::File();
}

void LcdScreen::rememberSampleFolder (const juce::File& folder)
{
    juce::SharedResourcePointer<SettingsFile>()->get().setValue (lastFolderKey, folder.getFullPathName());
}

void LcdScreen::openFileChooser (int track)
{
    // It opens where the last file came from (remembered in the settings), else the music root.
    chooser = std::make_unique<juce::FileChooser> ("Load sample", lastSampleFolder(),
                                                   processor.getAudioFormatWildcards());
    chooser->launchAsync (
        juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
        [safe = juce::Component::SafePointer<LcdScreen> (this), track] (const juce::FileChooser& fc)
        {
            const auto file = fc.getResult();
            if (safe == nullptr || ! file.existsAsFile())
                return;
            rememberSampleFolder (file.getParentDirectory());
            // The undo step is named after the one-based track, so track 0 gives LOAD T1. It wraps
            // the start of the background load.
            const UndoHistory::Gesture load (safe->processor.getUndo(), "LOAD T" + juce::String (track + 1));
            // The completion reports only failures. The file name is copied into the lambda so the
            // message can still name it after file goes out of scope.
            safe->processor.loadSampleInBackground (track, file, true,
                                                    [safe, name = file.getFileName()] (bool loaded)
                                                    {
                                                        if (! loaded && safe != nullptr)
                                                            safe->showMessage (name.toUpperCase() +
                                                                               ": COULD NOT LOAD");
                                                    });
        });
}

//==============================================================================
std::pair<juce::Rectangle<float>, juce::Rectangle<float>>
LcdScreen::sampleTextAreas (const juce::String& length, bool motion, int latched)
{
    // Lays out the header's sample text to the right of the badges. The name starts at 196, or
    // after the motion badge when that shows (274 with HOLD, 224 without, so 274 when latched).
    // The length gets its measured width, capped at the free space, and ends at 372. The name gets
    // whatever is left, never less than zero.
    const float motionRight = (latched >= 1 ? 196.0f : 146.0f) + 74.0f + 4.0f;
    const float right = 372.0f, left = motion ? std::max (196.0f, motionRight) : 196.0f;
    const float lengthWidth =
        std::min (Fonts::mono (10.0f).getStringWidthFloat (length) + 1.0f, right - left);
    return { { left, 6.0f, std::max (right - lengthWidth - left, 0.0f), 16.0f },
             { right - lengthWidth, 6.0f, lengthWidth, 16.0f } };
}

// Shows the region's length over the full length when the region is narrower than the sample. For
// example, 4 s with lo 0.25 and hi 0.75 gives "2.00 / 4.00 S".
juce::String LcdScreen::lengthText (double seconds, float lo, float hi)
{
    if (lo > 0.0f || hi < 1.0f)
        return juce::String ((hi - lo) * seconds, 2) + " / " + juce::String (seconds, 2) + " S";
    return juce::String (seconds, 2) + " S";
}

juce::String LcdScreen::recordTimeText (int frames, double sampleRate)
{
    // The sample rate is floored at 1 to avoid dividing by zero. For example, 96000 frames at
    // 48000 Hz gives "2.0 / 60 S".
    return juce::String (frames / std::max (sampleRate, 1.0), 1) + " / 60 S";
}

// u is the mouse x as a fraction of the waveform. position is mapped into the region: with lo 0.2,
// hi 0.6 and u 0.4 it gives 0.5. start stays at least 0.002 below hi, and any other target is
// treated as end and stays at least 0.002 above lo. The 0.001 floor avoids dividing by a
// zero-width region.
float LcdScreen::dragValue (const juce::String& target, float u, float lo, float hi)
{
    u = juce::jlimit (0.0f, 1.0f, u);
    if (target == "position")
        return juce::jlimit (0.0f, 1.0f, (u - lo) / std::max (hi - lo, 0.001f));
    if (target == "start")
        return std::min (u, hi - 0.002f);
    return std::max (u, lo + 0.002f);
}

juce::String LcdScreen::recordingsText()
{
    auto path = Paths::musicRoot().getChildFile ("Recordings").getFullPathName();
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getFullPathName();
    // The home prefix is replaced with "~" only when it is followed by a slash, so a sibling
    // folder whose name starts the same way is left untouched.
    if (path.startsWith (home + "/"))
        path = "~" + path.substring (home.length());
    return path.toUpperCase();
}

// The waveform and grain read-out are drawn only on pages other than SPACE, MIX and SEQ, and only
// while the recorder is not armed or recording, because then the recorder view takes the body.
bool LcdScreen::isGrainView() const
{
    const auto& name = getPageName();
    const int recorder = processor.getRecorder().getState();
    return name != "SPACE" && name != "MIX" && name != "SEQ" && recorder != Recorder::armed &&
           recorder != Recorder::recording;
}

// For each track, a key counts if it is latched, or if it is held while its heldChannel is
// nonzero. A key with heldChannel set that no track holds counts once more. For example, a key
// held on two tracks with its channel set counts twice, and a set channel with no holder counts
// once.
int LcdScreen::totalLatched() const
{
    int count = 0;
    std::array<bool, 128> active{};
    for (int t = 0; t < Tracks::count; ++t)
    {
        const auto& track = processor.getTrack (t);
        for (size_t k = 0; k < 128; ++k)
        {
            const bool held = track.held[k].load();
            active[k] = active[k] || held;
            if (track.latched[k].load() || (processor.heldChannel[k].load() != 0 && held))
                ++count;
        }
    }
    for (size_t k = 0; k < 128; ++k)
        if (processor.heldChannel[k].load() != 0 && ! active[k])
            ++count;
    return count;
}

//==============================================================================
juce::Point<float> LcdScreen::logical (const juce::MouseEvent& e) const
{
    // The horizontal scale is used for both axes. A zero width falls back to a scale of 1 to avoid
    // dividing by zero.
    const float scale = getWidth() > 0 ? (float) getWidth() / logicalWidth : 1.0f;
    return e.position / scale;
}

juce::RangedAudioParameter* LcdScreen::resolve (const juce::String& base) const
{
    // Per-track parameter names resolve to the selected track's ID, and other names are used as
    // global IDs.
    const auto id = Tracks::baseIndex (base) >= 0 ? Tracks::id (processor.selectedTrack.load(), base) : base;
    return processor.getValueTreeState().getParameter (id);
}

float LcdScreen::value (const char* base) const
{
    return processor.valueFor (base);
}

std::pair<float, float> LcdScreen::region() const
{
    const float start = value ("start"), end = value ("end");
    // Sorting the two values means a start placed after end still gives lo <= hi.
    return { std::min (start, end), std::max (start, end) };
}

bool LcdScreen::hasSample() const
{
    return processor.getTrack (processor.selectedTrack.load()).hasSample.load();
}

void LcdScreen::mouseMove (const juce::MouseEvent& e)
{
    const auto p = logical (e);
    bool nearMarker = false;
    // Shows a resize cursor within 6 logical pixels of either region marker over the waveform, and
    // only when a sample is loaded.
    if (isGrainView() && hasSample() && p.x >= 12.0f && p.x < 372.0f && p.y >= 30.0f && p.y < 146.0f)
    {
        const auto [lo, hi] = region();
        const float dLo = std::abs (p.x - (waveLeft + waveWidth * lo));
        const float dHi = std::abs (p.x - (waveLeft + waveWidth * hi));
        nearMarker = std::min (dLo, dHi) <= 6.0f;
    }
    setMouseCursor (nearMarker ? juce::MouseCursor::LeftRightResizeCursor : juce::MouseCursor::NormalCursor);
}

bool LcdScreen::mixerClick (juce::Point<float> p)
{
    // Always returns true, so a click on the MIX page never falls through to loading or dragging.
    if (p.y >= 182.0f || p.y < 32.0f)
        return true;
    for (int t = 0; t < Tracks::count; ++t)
    {
        // Columns are 84 wide at a 90-pixel pitch starting at x 12. The buttons are 26 wide from b
        // - 2. For track 1, b is 108: mute covers 106..131, solo 131..156 and hold 156..181.
        const float left = 12.0f + 90.0f * (float) t;
        if (p.x < left || p.x >= left + 84.0f)
            continue;
        const float b = 18.0f + 90.0f * (float) t;
        if (p.y >= 158.0f && p.y < 176.0f)
        {
            // Where two buttons overlap by a pixel, the earlier test wins; for track 1, x 131 is
            // mute.
            const char* base = p.x >= b - 2.0f && p.x < b + 24.0f    ? "mute"
                               : p.x >= b + 23.0f && p.x < b + 49.0f ? "solo"
                               : p.x >= b + 48.0f && p.x < b + 74.0f ? "hold"
                                                                     : nullptr;
            if (base != nullptr)
            {
                if (auto* parameter = processor.getValueTreeState().getParameter (Tracks::id (t, base)))
                {
                    const UndoHistory::Gesture step (processor.getUndo(),
                                                     ParameterLabels::withTrack (*parameter));
                    // The switch flips around 0.5 inside a named undo step, so an odd value snaps
                    // to fully on or off.
                    ParameterLayout::setNormalised (*parameter, parameter->getValue() > 0.5f ? 0.0f : 1.0f);
                }
                return true;
            }
        }
        // A click elsewhere in a column selects that track.
        if (onTrackSelect)
            onTrackSelect (t);
        return true;
    }
    return true; // between the columns: nothing
}

bool LcdScreen::seqClick (juce::Point<float> p)
{
    // Steps sit 16 to a row in 22 x 26 cells from (19, 33), with rows 27 pixels apart. For
    // example, step 20 is column 4 of row 1, at (107, 60).
    for (int s = 0; s < Seq::numSteps; ++s)
        if (in (p, 19.0f + 22.0f * (float) (s % 16), 33.0f + 27.0f * (float) (s / 16), 22.0f, 26.0f))
        {
            if (onStepClick)
                onStepClick (s);
            return true;
        }
    if (in (p, 12.0f, 146.0f, 230.0f, 14.0f))
    {
        const int track = processor.selectedTrack.load();
        const int direction = (int) processor.getTrack (track).raw[Tracks::Base::seqdir]->load();
        // The direction cycles through four values, so 3 wraps to 0.
        processor.setParameterValue (Tracks::id (track, "seqdir"), (float) ((direction + 1) % 4));
    }
    else if (in (p, 264.0f, 146.0f, 108.0f, 14.0f))
    {
        processor.playing = ! processor.playing.load();
    }
    return true;
}

void LcdScreen::mouseDown (const juce::MouseEvent& e)
{
    const auto p = logical (e);
    const bool recorderIdle = processor.getRecorder().getState() == Recorder::idle;

    // The HOLD badge releases latched keys only while the count is above zero; otherwise the click
    // goes on to the later tests.
    if (in (p, 146.0f, 8.0f, 46.0f, 13.0f) && totalLatched() > 0)
    {
        processor.releaseKeyLatches();
        return;
    }
    // The page grids are tested before the load area and the waveform, and only while the recorder
    // is idle.
    if (getPageName() == "MIX" && recorderIdle && mixerClick (p))
        return;
    if (getPageName() == "SEQ" && recorderIdle && seqClick (p))
        return;

    // With a sample loaded, the header's name and length area opens the chooser. Without one, the
    // whole empty waveform does.
    const bool loadHit =
        hasSample() ? in (p, 196.0f, 4.0f, 178.0f, 20.0f) : in (p, 12.0f, 36.0f, 360.0f, 104.0f);
    if (loadHit)
    {
        openFileChooser (processor.selectedTrack.load());
        return;
    }

    if (isGrainView() && p.x >= 12.0f && p.x < 372.0f && p.y >= 30.0f && p.y < 146.0f)
    {
        const auto [lo, hi] = region();
        const float dLo = std::abs (p.x - (waveLeft + waveWidth * lo));
        const float dHi = std::abs (p.x - (waveLeft + waveWidth * hi));
        // The marker nearest to the click is picked if it is within 6 pixels, and a tie goes to
        // start. Otherwise the whole region position is dragged. For example, with lo 0.25 the
        // start marker is at x 102, so a click at 105 drags start.
        dragTarget = std::min (dLo, dHi) <= 6.0f ? (dLo <= dHi ? "start" : "end") : "position";
        dragTrack = processor.selectedTrack.load();
        dragParameter = processor.getValueTreeState().getParameter (Tracks::id (dragTrack, dragTarget));
        if (dragParameter == nullptr)
            return;
        // The undo step opens before the host gesture. mouseUp and the destructor close both.
        processor.getUndo().begin (dragTarget.toUpperCase() + " T" + juce::String (dragTrack + 1));
        dragParameter->beginChangeGesture();
        applyDrag (p.x);
    }
}

void LcdScreen::applyDrag (float x)
{
    if (dragParameter == nullptr)
        return;
    // start and end are read again on every move, so the clamp in dragValue follows the current
    // position of the other marker.
    const float start = processor.valueFor (dragTrack, Tracks::Base::start);
    const float end = processor.valueFor (dragTrack, Tracks::Base::end);
    const float v =
        dragValue (dragTarget, (x - waveLeft) / waveWidth, std::min (start, end), std::max (start, end));
    // The plain value is converted through the parameter's range to the 0..1 form the host
    // expects.
    dragParameter->setValueNotifyingHost (dragParameter->convertTo0to1 (v));
}

void LcdScreen::mouseDrag (const juce::MouseEvent& e)
{
    applyDrag (logical (e).x);
}

void LcdScreen::mouseUp (const juce::MouseEvent&)
{
    // The drag state is cleared on every release, even when no drag had started.
    if (dragParameter != nullptr)
    {
        dragParameter->endChangeGesture();
        processor.getUndo().end();
    }
    dragParameter = nullptr;
    dragTarget.clear();
}

//==============================================================================
void LcdScreen::paint (juce::Graphics& g)
{
    ++paintCount;
    const auto& t = themes.theme();
    // After this transform every coordinate below is logical, so the same drawing code fits any
    // component size.
    g.addTransform (juce::AffineTransform::scale ((float) getWidth() / logicalWidth,
                                                  (float) getHeight() / logicalHeight));
    g.fillAll (t.lcdBackground);
    // A partial repaint of the body misses the header and footer clips, and these tests then skip
    // drawing them.
    if (g.clipRegionIntersects ({ 0, 0, (int) logicalWidth, headerBottom }))
        paintHeader (g);

    const int recorder = processor.getRecorder().getState();
    if (recorder == Recorder::armed || recorder == Recorder::recording)
    {
        paintRecorder (g);
    }
    else
    {
        // A fresh view object is built on each paint from the current page, step, row and
        // drop-highlight state.
        PageViews views (processor, t, selectedStep, stepPage, dropHighlight);
        const auto& name = getPageName();
        if (name == "MOD")
            views.drawMod (g);
        else if (name == "FILTER")
            views.drawFilter (g);
        else if (name == "SPACE")
            views.drawSpace (g);
        else if (name == "MIX")
            views.drawMix (g);
        else if (name == "SEQ")
            views.drawSeq (g);
        else
        {
            views.drawWaveform (g);
            views.drawGrainReadout (g);
        }
    }
    if (g.clipRegionIntersects ({ 0, footerTop, (int) logicalWidth, (int) logicalHeight - footerTop }))
        paintFooter (g);

    // The message overlays the bottom strip of the waveform area, from y 120 to 140.
    if (message.isNotEmpty() && juce::Time::getMillisecondCounter() < messageUntil)
    {
        g.setColour (t.lcdBackground.withAlpha (0.85f));
        g.fillRect (12, 120, 360, 20);
        g.setColour (t.accent());
        g.setFont (Fonts::mono (9.0f, Fonts::Weight::Medium));
        g.drawFittedText (message, 14, 120, 356, 20, juce::Justification::centredLeft, 1, 0.8f);
    }
}

void LcdScreen::paintHeader (juce::Graphics& g)
{
    const auto& t = themes.theme();
    const int track = processor.selectedTrack.load();
    const auto& name = getPageName();
    const bool space = name == "SPACE";
    const int latched = totalLatched();

    g.setColour (t.lcdInk);
    g.setFont (Fonts::mono (11.0f, Fonts::Weight::SemiBold));
    g.drawText (name, 12, 6, 50, 16, juce::Justification::centredLeft, false);

    const juce::Rectangle<float> badge (62.0f, 8.0f, 22.0f, 13.0f);
    g.setColour (space ? t.lcdDim : t.trackColour (track));
    g.fillRoundedRectangle (badge, 3.0f);
    g.setColour (juce::Colour (0xff000000));
    g.setFont (Fonts::mono (9.0f, Fonts::Weight::SemiBold));
    g.drawText (space ? juce::String ("ALL") : "T" + juce::String (track + 1), badge,
                juce::Justification::centred, false);

    auto& presets = processor.getPresetManager();
    const auto multiName = presets.getMultiName();
    // SPACE and MIX show the multi's name, or MULTI when it has none. Other pages show the
    // selected track's preset name.
    const auto presetName = space || name == "MIX"
                                ? (multiName.isEmpty() ? juce::String ("MULTI") : multiName)
                                : presets.getTrackName (track);
    const bool motion =
        selectedStep >= 0 && (name == "GRAIN" || name == "VOICE" || name == "FILTER" || name == "MOD");
    const float motionX = latched >= 1 ? 196.0f : 146.0f;
    g.setColour (t.lcdDim);
    g.setFont (Fonts::mono (10.0f));
    // The preset name narrows from 104 to 54 pixels when the HOLD or motion badge needs the space
    // from x 146.
    g.drawText (presetName.toUpperCase(), 90, 6, latched > 0 || motion ? 54 : 104, 16,
                juce::Justification::centredLeft, true);

    // The sample text needs both a sample object and the track's hasSample flag.
    if (const auto* sample = processor.getTrack (track).sample.get(); sample != nullptr && hasSample())
    {
        // The length and the badges always show whole; a long name gives way, cut with "...".
        const double seconds = sample->buffer.getNumSamples() / std::max (sample->sampleRate, 1.0);
        const auto [lo, hi] = region();
        const auto length = "   " + lengthText (seconds, lo, hi);
        const auto [nameArea, lengthArea] = sampleTextAreas (length, motion, latched);
        g.drawText (length, lengthArea, juce::Justification::centredRight, false);
        g.drawText (sample->name.toUpperCase(), nameArea, juce::Justification::centredRight, true);
    }

    if (motion)
    {
        // The motion badge moves from 146 to 196 when the HOLD badge occupies 146..192.
        const float x = motionX;
        g.setColour (t.accent());
        g.drawRoundedRectangle (x + 0.5f, 8.5f, 73.0f, 12.0f, 3.0f, 1.0f);
        g.setFont (Fonts::mono (9.0f, Fonts::Weight::SemiBold));
        g.drawText ("MOTION S" + juce::String (selectedStep + 1).paddedLeft ('0', 2),
                    juce::Rectangle<float> (x, 8.0f, 74.0f, 13.0f), juce::Justification::centred, false);
    }
    if (latched > 0)
    {
        g.setColour (t.accent());
        g.fillRoundedRectangle (146.0f, 8.0f, 46.0f, 13.0f, 3.0f);
        g.setColour (juce::Colour (0xff000000));
        g.setFont (Fonts::mono (9.0f, Fonts::Weight::SemiBold));
        g.drawText ("HOLD " + juce::String (latched), juce::Rectangle<float> (146.0f, 8.0f, 46.0f, 13.0f),
                    juce::Justification::centred, false);
    }
    g.setColour (t.lcdLine);
    g.fillRect (0, 26, 384, 1);
}

void LcdScreen::paintRecorder (juce::Graphics& g)
{
    const auto& t = themes.theme();
    const auto& recorder = processor.getRecorder();
    const bool recording = recorder.getState() == Recorder::recording;
    // While armed, the dot blinks on a 400 ms on, 400 ms off cycle. While recording it stays
    // solid.
    const bool dim = ! recording && (juce::Time::getMillisecondCounter() / 400) % 2 == 1;
    const auto dot = recordRed.withAlpha (dim ? 0.25f : 1.0f);
    g.setColour (dot);
    g.fillEllipse (12.0f, 38.0f, 8.0f, 8.0f);
    g.setFont (Fonts::mono (10.0f, Fonts::Weight::SemiBold));
    g.drawText (recording ? "REC" : "ARMED", 26, 36, 60, 12, juce::Justification::centredLeft, false);

    const double rate = recorder.getSampleRate();
    if (recording)
    {
        const int frames = recorder.getRecorded();
        g.setColour (t.lcdInk);
        g.setFont (Fonts::mono (10.0f));
        g.drawText (recordTimeText (frames, rate), 252, 36, 120, 12, juce::Justification::centredRight,
                    false);

        // n is the number of peak chunks, rounded up. Until the recording passes 5 s, the 150
        // columns cover a fixed 5-second span and fill from the left. After that they squeeze all
        // n chunks in.
        const int n = (frames + Recorder::peakChunk - 1) / Recorder::peakChunk;
        const int span = std::max (n, (int) (rate * 5.0 / Recorder::peakChunk));
        g.setColour (juce::Colour (0xd9ff3b3b));
        for (int c = 0; c < 150; ++c)
        {
            const int from = (int) ((juce::int64) span * c / 150);
            if (from >= n)
                break;
            // Each column covers at least one chunk and never goes past n. Chunks beyond
            // getNumPeaks read as silence.
            const int to = std::min (std::max ((int) ((juce::int64) span * (c + 1) / 150), from + 1), n);
            float peak = 0.0f;
            for (int i = from; i < to; ++i)
                peak = std::max (peak, i < recorder.getNumPeaks() ? recorder.getPeak (i) : 0.0f);
            // The bar is centred on y 97 with a half-height of up to 86 * 0.46, about 39.6 pixels.
            // The 0.5 minimum keeps silence visible as a thin line.
            const float h = std::max (std::min (peak, 1.0f) * 86.0f * 0.46f, 0.5f);
            g.fillRect (12.0f + 2.4f * (float) c, 97.0f - h, 1.44f, 2.0f * h);
        }
    }
    else
    {
        g.setColour (t.lcdInk);
        g.setFont (Fonts::mono (11.0f, Fonts::Weight::Medium));
        g.drawText ("PLAY OR SPEAK TO START", 12, 28, 360, 104, juce::Justification::centred, false);
        g.setColour (t.lcdDim);
        g.setFont (Fonts::mono (9.0f));
        g.drawText ("OR PRESS REC TO START NOW", 12, 46, 360, 104, juce::Justification::centred, false);
    }

    g.setColour (t.lcdDim);
    g.setFont (Fonts::mono (9.0f));
    g.drawText ("INPUT", 12, 152, 44, 12, juce::Justification::centredLeft, false);
    g.setColour (t.lcdUnlit);
    g.fillRect (58.0f, 155.0f, 240.0f, 6.0f);
    const float input = processor.inputPeak.load();
    g.setColour (input >= 0.99f ? recordRed : t.lcdInk);
    // The input meter maps -60..0 dB to 0..240 pixels, so -6 dB fills 216 pixels. It turns red at
    // a level of 0.99 or above.
    g.fillRect (58.0f, 155.0f, (toDb (input) + 60.0f) / 60.0f * 240.0f, 6.0f);
    g.setColour (t.accent());
    g.fillRect (58.0f + (toDb (Recorder::threshold) + 60.0f) / 60.0f * 240.0f - 0.5f, 152.0f, 1.0f, 12.0f);

    // The threshold is shown in whole dB, floored at -100 for a zero threshold.
    const int thresholdDb = juce::roundToInt (
        Recorder::threshold > 0.0f ? std::max (20.0f * std::log10 (Recorder::threshold), -100.0f) : -100.0f);
    g.setColour (t.lcdDim);
    g.drawFittedText ("AUTO-START " + juce::String (thresholdDb) + " DB   MAX 60 S   SAVED TO " +
                          recordingsText(),
                      12, 166, 360, 12, juce::Justification::centredLeft, 1, 0.7f);
}

void LcdScreen::paintFooter (juce::Graphics& g)
{
    const auto& t = themes.theme();
    g.setColour (t.lcdLine);
    g.fillRect (0, 188, 384, 1);
    const auto& names = pages()[(size_t) page].bases;
    // The eight read-outs form a 4 x 2 grid at a pitch of 90 by 44 from (12, 198). A page slot
    // with no matching parameter shows a placeholder in a fixed colour.
    for (int i = 0; i < 8; ++i)
    {
        const float x = 12.0f + 90.0f * (float) (i % 4), y = 198.0f + 44.0f * (float) (i / 4);
        auto* parameter = resolve (names[(size_t) i]);
        g.setFont (Fonts::mono (9.0f));
        if (parameter == nullptr)
        {
            g.setColour (juce::Colour (0xff3a3938));
            g.drawText (juce::String (juce::CharPointer_UTF8 ("\xe2\x80\x94")),
                        juce::Rectangle<float> (x, y, 90.0f, 12.0f), juce::Justification::centredLeft, false);
        }
        else
        {
            g.setColour (t.lcdDim);
            g.drawText (ParameterLabels::shortName (*parameter), juce::Rectangle<float> (x, y, 90.0f, 12.0f),
                        juce::Justification::centredLeft, false);
            g.setColour (t.lcdInk);
            g.setFont (Fonts::mono (11.0f, Fonts::Weight::Medium));
            g.drawText (parameter->getCurrentValueAsText(),
                        juce::Rectangle<float> (x, y + 13.0f, 90.0f, 14.0f), juce::Justification::centredLeft,
                        true);
        }
        const float v = parameter != nullptr ? parameter->getValue() : -1.0f;
        for (int s = 0; s < 16; ++s)
        {
            // Segment s lights when its centre (s + 0.5) / 16 is at or below the value. So 0.5
            // lights 8 segments, and a missing parameter (-1) lights none.
            g.setColour (((float) s + 0.5f) / 16.0f <= v ? t.slot (i) : t.lcdUnlit);
            g.fillRect (x + 4.75f * (float) s, y + 30.0f, 3.25f, 5.0f);
        }
        if (parameter != nullptr)
        {
            const float m = processor.getModulatedValue (parameter->getParameterID());
            // A negative modulated value means no modulation, so no mark is drawn. Otherwise a
            // 2-pixel mark is drawn at 76 * m across the bar.
            if (m >= 0.0f)
            {
                g.setColour (t.lcdInk);
                g.fillRect (x + 76.0f * m - 1.0f, y + 27.0f, 2.0f, 11.0f);
            }
        }
    }
}
