/*
 * Round-trips the instrument's binary state through VelmoraProcessor's getStateInformation and
 * setStateInformation, and checks the XML inside it. The helpers save a processor to a block,
 * unwrap a block to XML, restore a block, and wrap hand-written XML with the framework's
 * copyXmlToBinary so that malformed projects can be fed in. sameStep compares two sequencer steps,
 * letting lock values differ by a relative tolerance. The tests go from one step's exact attribute
 * layout, through a full random project, to broken blocks and junk values. Broken blocks must
 * leave the saved bytes unchanged, and junk values must be ignored or clamped.
 */
#include "helpers/AudioFiles.h"
#include "helpers/TempFolder.h"

#include "engine/VelmoraProcessor.h"

#include <gtest/gtest.h>

// Saving and restoring the whole instrument through the binary state.
namespace
{
// Saves a processor's state into a fresh block, the same bytes a host would store.
juce::MemoryBlock saved (VelmoraProcessor& p)
{
    juce::MemoryBlock m;
    p.getStateInformation (m);
    return m;
}

// Unwraps the saved block with the framework's getXmlFromBinary, so tests can inspect the element
// tree rather than the raw bytes.
std::unique_ptr<juce::XmlElement> xmlOf (VelmoraProcessor& p)
{
    const auto m = saved (p);
    return juce::AudioProcessor::getXmlFromBinary (m.getData(), (int) m.getSize());
}

void restore (VelmoraProcessor& p, const juce::MemoryBlock& m)
{
    p.setStateInformation (m.getData(), (int) m.getSize());
}

// Builds a block from literal XML text with the framework's own envelope, so restore sees a
// well-formed wrapper around whatever content the test writes.
juce::MemoryBlock wrap (const juce::String& xml)
{
    juce::MemoryBlock m;
    juce::AudioProcessor::copyXmlToBinary (*juce::parseXML (xml), m);
    return m;
}

// Steps match when every scalar field is equal and every lock slot agrees on being unset (NaN).
// Set slots must agree within a relative 1e-5, so 555 tolerates 0.00555 while a lock of 0 must
// match exactly.
bool sameStep (const Seq::Step& a, const Seq::Step& b)
{
    if (a.on != b.on || a.notes != b.notes || a.vel != b.vel || a.gate != b.gate || a.prob != b.prob)
        return false;
    for (size_t i = 0; i < a.locks.size(); ++i)
        if (std::isnan (a.locks[i]) != std::isnan (b.locks[i]) ||
            (! std::isnan (a.locks[i]) && std::abs (a.locks[i] - b.locks[i]) > std::abs (a.locks[i]) * 1e-5f))
            return false;
    return true;
}
} // namespace

TEST (ProjectState, OneStepSavesAsTheFormatSays)
{
    VelmoraProcessor p;
    Seq::Step step;
    step.on = true;
    step.notes = { 60, 64, -1, -1 };
    step.vel = 90;
    step.gate = 25;
    step.prob = 70;
    // Only this one slot gets a value, so the saved text lists a single "name:value" pair.
    step.locks[(size_t) Tracks::Base::size] = 555.0f;
    // Track 0, step 4: the XML below should carry exactly one TRACK with one STEP, since untouched
    // steps are not written.
    p.getSequencer().setStep (0, 4, step);

    const auto xml = xmlOf (p);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "PARAMS");
    auto* sequencer = xml->getChildByName ("SEQUENCER");
    ASSERT_NE (sequencer, nullptr);
    // The sequencer element must follow every other child of the root.
    EXPECT_EQ (xml->getChildElement (xml->getNumChildElements() - 1), sequencer) << "the last child";
    ASSERT_EQ (sequencer->getNumChildElements(), 1);
    auto* track = sequencer->getChildElement (0);
    EXPECT_EQ (track->getStringAttribute ("i"), "0");
    ASSERT_EQ (track->getNumChildElements(), 1);
    auto* s = track->getChildElement (0);
    // Attribute order is part of the format, so it is checked by index as well as by name. The two
    // -1 note slots are dropped, which gives "60,64".
    const char* names[]{ "s", "on", "notes", "vel", "gate", "prob", "locks" };
    const char* values[]{ "4", "1", "60,64", "90", "25", "70", "size:555" };
    ASSERT_EQ (s->getNumAttributes(), 7);
    for (int i = 0; i < 7; ++i)
    {
        EXPECT_EQ (s->getAttributeName (i), names[i]);
        EXPECT_EQ (s->getAttributeValue (i), values[i]) << names[i];
    }

    VelmoraProcessor q;
    restore (q, saved (p));
    EXPECT_TRUE (sameStep (q.getSequencer().getStep (0, 4), step));
    // Neighbouring steps on the same track and the same step on another track must still be
    // defaults after the restore.
    EXPECT_TRUE (sameStep (q.getSequencer().getStep (0, 5), Seq::Step()));
    EXPECT_TRUE (sameStep (q.getSequencer().getStep (1, 4), Seq::Step()));
}

TEST (ProjectState, AnOffStepWithOnlyALockIsKept)
{
    VelmoraProcessor p;
    // A lock on a step that is off still makes the step saved, with on="0" and an empty notes
    // list.
    p.getSequencer().setLock (2, 9, Tracks::Base::pitch, -7.0f);
    const auto xml = xmlOf (p);
    auto* s = xml->getChildByName ("SEQUENCER")->getChildElement (0)->getChildElement (0);
    EXPECT_EQ (s->getStringAttribute ("on"), "0");
    EXPECT_EQ (s->getStringAttribute ("notes"), "");
    EXPECT_EQ (s->getStringAttribute ("locks"), "pitch:-7");
}

TEST (ProjectState, EverythingComesBackAndSavesToTheSameBytes)
{
    VelmoraProcessor p;
    juce::Random random (11);

    // Every parameter at a random legal value.
    for (auto* param : p.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (param))
            ranged->setValueNotifyingHost (random.nextFloat());

    // Four patterns with notes, and a lock in every one of the 46 slots somewhere.
    std::array<Seq::Pattern, 4> patterns{};
    // Fills every third step on four tracks. Odd-numbered steps are left off but still get a lock,
    // so steps that are off yet hold data are covered too.
    for (int t = 0; t < 4; ++t)
        for (int i = 0; i < Seq::numSteps; i += 3)
        {
            auto& step = patterns[(size_t) t][(size_t) i];
            step.on = (i % 2) == 0;
            // A second note only on every fourth step (every 12th index), so both one-note and
            // two-note lists are saved.
            step.notes = { 40 + i, i % 4 == 0 ? 47 + i : -1, -1, -1 };
            step.vel = 1 + random.nextInt (127);
            // Gate ends up in 5..800 and prob in 0..100, the ranges the restore clamps to, so
            // nothing here should be altered on load.
            step.gate = 5 + random.nextInt (796);
            step.prob = random.nextInt (101);
            // Spreads the locked slot across tracks and steps. For example, t = 2 and i = 9 give
            // (32 + 3) % numLocks, which is slot 35 when there are more than 35 slots.
            const int base = (t * 16 + i / 3) % Seq::numLocks;
            // The lock is a value in the parameter's real units, drawn uniformly through its
            // normalisable range, so it is always legal for that slot.
            const auto& range = p.getTrack (t).parameters[(size_t) base]->getNormalisableRange();
            step.locks[(size_t) base] = range.convertFrom0to1 (random.nextFloat());
        }
    p.getSequencer().setPatterns (patterns);
    p.setScale (9, 9); // Minor Pentatonic on A
    p.setSnapMidi (true);
    p.selectedTrack = 2;

    const auto first = saved (p);
    VelmoraProcessor q;
    restore (q, first);

    for (auto* param : p.getParameters())
    {
        auto* a = dynamic_cast<juce::RangedAudioParameter*> (param);
        auto* b = q.getValueTreeState().getParameter (a->getParameterID());
        ASSERT_NE (b, nullptr);
        const auto& range = a->getNormalisableRange();
        // The tolerance is the larger of the range's interval and 1e-5 of its span. A continuous
        // 0..1000 range, for example, allows 0.01.
        EXPECT_NEAR (range.convertFrom0to1 (b->getValue()), range.convertFrom0to1 (a->getValue()),
                     std::max (range.interval, (range.end - range.start) * 1e-5f))
            << a->getParameterID();
    }
    for (int t = 0; t < 4; ++t)
        for (int i = 0; i < Seq::numSteps; ++i)
            EXPECT_TRUE (sameStep (q.getSequencer().getStep (t, i), patterns[(size_t) t][(size_t) i]))
                << "track " << t << " step " << i;
    EXPECT_EQ (q.getScaleType(), 9);
    EXPECT_EQ (q.getScaleRoot(), 9);
    EXPECT_TRUE (q.getSnapMidi());
    EXPECT_EQ (q.selectedTrack.load(), 2);

    // A value on a skewed range can move by one float step through the framework's normalised
    // setter, so the first restore may change a last digit; from then on the bytes are fixed.
    const auto second = saved (q);
    VelmoraProcessor r;
    restore (r, second);
    EXPECT_EQ (saved (r), second) << "a restored state saves to the same bytes";
}

TEST (ProjectState, AStateWithoutPatternsClearsThem)
{
    VelmoraProcessor p;
    p.getSequencer().toggleStep (3, 0, 60);
    // A root with no SEQUENCER child must clear the pattern, not leave the old steps in place.
    restore (p, wrap ("<PARAMS/>"));
    EXPECT_FALSE (p.getSequencer().getStep (3, 0).on);
}

TEST (ProjectState, RestoredStepsAreSafeToPlay)
{
    VelmoraProcessor p;
    // Each attribute is out of range or malformed. The extra notes, the range clamps, the
    // non-finite and unknown lock entries, the lock with no colon, and the steps numbered 64 and
    // -1 must all be held in range or dropped.
    restore (p, wrap (R"(<PARAMS><SEQUENCER>
        <TRACK i="9"><STEP s="0" on="1" notes="1,2,3,4,5,6" vel="900" gate="-3" prob="250"
            locks="lfo1rate:1e30;reso:-5;size:nan;pitch:inf;bogus:3;gain:0.5;start"/></TRACK>
        <TRACK i="1"><STEP s="64" on="1" notes="60"/><STEP s="-1" on="1" notes="60"/>
            <STEP s="2" on="1" notes=""/><STEP s="3" notes="200,-4"/></TRACK>
      </SEQUENCER></PARAMS>)"));

    // vel 900 clamps to 127, gate -3 to 5 and prob 250 to 100. Only the first four of six notes
    // are kept.
    const auto s = p.getSequencer().getStep (3, 0); // track index 9 is held at 3
    EXPECT_TRUE (s.on);
    EXPECT_EQ (s.notes, (std::array<int, 4>{ 1, 2, 3, 4 }));
    EXPECT_EQ (s.vel, 127);
    EXPECT_EQ (s.gate, 5);
    EXPECT_EQ (s.prob, 100);
    // A huge lock value is clamped to that slot's limit and a negative resonance to 0. NaN and inf
    // leave the slot unset, and the well-formed gain entry survives among the bad ones.
    EXPECT_EQ (s.locks[(size_t) Tracks::Base::lfo1rate], 20.0f);
    EXPECT_EQ (s.locks[(size_t) Tracks::Base::reso], 0.0f);
    EXPECT_TRUE (std::isnan (s.locks[(size_t) Tracks::Base::size]));
    EXPECT_TRUE (std::isnan (s.locks[(size_t) Tracks::Base::pitch]));
    EXPECT_EQ (s.locks[(size_t) Tracks::Base::gain], 0.5f);

    EXPECT_EQ (p.getSequencer().getStep (1, 2).notes[0], -1) << "empty notes text: no notes";
    // A step with no "on" attribute still keeps its notes, clamped to 0..127.
    EXPECT_EQ (p.getSequencer().getStep (1, 3).notes, (std::array<int, 4>{ 127, 0, -1, -1 }));
    // Steps from 4 on stay off, so the entries numbered 64 and -1 were not wrapped or clamped onto
    // real steps.
    for (int i = 4; i < Seq::numSteps; ++i)
        EXPECT_FALSE (p.getSequencer().getStep (1, i).on) << i;
}

TEST (ProjectState, BadDataNeverChangesTheInstrument)
{
    VelmoraProcessor p;
    // Three kinds of state (a parameter, a step, a built-in source) are set so that any partial
    // apply would show up as a changed save.
    p.setParameterValue ("t2_size", 333.0f);
    p.getSequencer().toggleStep (0, 0, 60);
    p.loadWaveform (1, "saw", false);
    const auto before = saved (p);

    // Appends one byte per value, the first byte of each int in memory.
    auto bytes = [] (std::initializer_list<int> values)
    {
        juce::MemoryBlock m;
        for (int v : values)
            m.append (&v, 1);
        return m;
    };
    // Copies a good save and overwrites bytes 4 to 7 with a little-endian length. For example,
    // 0xfffffff0 becomes f0 ff ff ff, which is -16 when read as a signed int.
    auto withLength = [&] (uint32_t length)
    {
        auto m = before;
        auto* data = static_cast<uint8_t*> (m.getData());
        for (int i = 0; i < 4; ++i)
            data[4 + i] = (uint8_t) (length >> (8 * i));
        return m;
    };

    std::vector<std::pair<const char*, juce::MemoryBlock>> cases;
    // Every prefix from empty up to the 8 header bytes with nothing after them.
    for (int size = 0; size <= 8; ++size)
    {
        juce::MemoryBlock m (before.getData(), (size_t) size);
        cases.emplace_back ("a short block", m);
    }
    cases.emplace_back ("wrong magic", bytes ({ 'V', 'C', '2', '?', 5, 0, 0, 0, '<', 'a', '/', '>', 0 }));
    cases.emplace_back ("a length of zero", withLength (0));
    cases.emplace_back ("a length past the data, cutting the XML", withLength (0x7fffffff));
    cases.emplace_back ("a length that is negative as an int", withLength (0xfffffff0u));
    auto envelope = [] (const juce::String& text)
    {
        juce::MemoryBlock m;
        // Builds a block as a 4-byte word, a 4-byte byte count and then the UTF-8 text. The header
        // is accepted here, so the failure lies in the XML itself.
        const uint32_t magic = 0x21324356, length = (uint32_t) text.getNumBytesAsUTF8();
        m.append (&magic, 4);
        m.append (&length, 4);
        m.append (text.toRawUTF8(), length);
        return m;
    };
    cases.emplace_back ("XML that does not parse", envelope ("<PARAMS><<<"));
    cases.emplace_back ("XML cut short", envelope ("<PARAMS><PARAM id=\"size\""));
    cases.emplace_back ("a root of another name",
                        wrap ("<OTHER><PARAM id=\"t2_size\" value=\"50\"/></OTHER>"));

    // Each case is applied to the same processor in turn. Comparing against the first save shows
    // that no case changed anything.
    for (const auto& [what, data] : cases)
    {
        p.setStateInformation (data.getData(), (int) data.getSize());
        EXPECT_EQ (saved (p), before) << what;
    }
    // A null pointer with a non-zero size must be refused rather than read.
    p.setStateInformation (nullptr, 100);
    EXPECT_EQ (saved (p), before) << "no data at all";
}

TEST (ProjectState, JunkValuesAreIgnoredOrHeldInRange)
{
    VelmoraProcessor p;
    p.setParameterValue ("t2_size", 333.0f);
    p.setParameterValue ("t3_size", 444.0f);
    // A lower-case root is accepted. Each value tests one rule: an out-of-range track, a
    // non-numeric scale, a negative root, a non-boolean flag, NaN, an oversized value, non-numeric
    // text and an unknown id.
    restore (p, wrap (R"(<params selectedTrack="17" scaleType="x" scaleRoot="-4" snapMidi="maybe">
        <PARAM id="t2_size" value="nan"/><PARAM id="size" value="1e30"/><PARAM id="pan" value="junk"/>
        <PARAM id="nope" value="3"/></params>)"));
    const auto raw = [&] (const char* id) { return p.getValueTreeState().getRawParameterValue (id)->load(); };
    EXPECT_NEAR (raw ("t2_size"), 333.0f, 0.01f) << "a value that is not a number leaves it alone";
    // 1e30 is clamped to the top of this parameter's range, 1000.
    EXPECT_NEAR (raw ("size"), 1000.0f, 0.01f);
    // Unlike NaN for t2_size, the text "junk" leaves pan at 0.
    EXPECT_EQ (raw ("pan"), 0.0f);
    EXPECT_NEAR (raw ("t3_size"), 444.0f, 0.01f) << "a parameter the state does not name keeps its value";
    // selectedTrack 17 is held at the last track, index 3.
    EXPECT_EQ (p.selectedTrack.load(), 3);
    EXPECT_EQ (p.getScaleType(), 0);
    EXPECT_EQ (p.getScaleRoot(), 0);
    EXPECT_FALSE (p.getSnapMidi());
    EXPECT_EQ (p.getValueTreeState().state.getType().toString(), "PARAMS") << "a lower-case root is taken";
}

TEST (ProjectState, SourcesAreReloadedOrKept)
{
    TempFolder files;
    ASSERT_TRUE (AudioFiles::writeWav (files["a.wav"], 44100, 1, 16, 4410));
    // Reads the per-track source path that the state tree stores, either a file path or a
    // "builtin:" name.
    const auto pathOf = [] (VelmoraProcessor& p, int t)
    { return p.getValueTreeState().state.getProperty (Tracks::id (t, "samplePath")).toString(); };

    // Saved with a file on track 2 and built-ins on tracks 3 and 4.
    VelmoraProcessor p;
    ASSERT_TRUE (p.loadSample (1, files["a.wav"], false));
    ASSERT_TRUE (p.loadWaveform (2, "saw", false));
    ASSERT_TRUE (p.loadWaveform (3, "triangle", false));
    const auto state = saved (p);

    VelmoraProcessor q;
    q.loadWaveform (0, "sine", false);
    restore (q, state);
    // Track 0 had no source in the saved state, so the sine that q loaded before the restore
    // survives.
    EXPECT_EQ (q.getTrack (0).sample->name, "SINE (BUILT-IN)") << "no track-1 source and no multi: kept";
    EXPECT_EQ (pathOf (q, 0), "builtin:sine");
    EXPECT_EQ (q.getTrack (1).sample->name, "a.wav");
    EXPECT_EQ (pathOf (q, 2), "builtin:saw");
    EXPECT_EQ (pathOf (q, 3), "builtin:triangle");

    // The same with "multi": track 1 is emptied.
    auto tree = juce::ValueTree::fromXml (
        *juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize()));
    // With the "multi" property set, applyState empties track 0 even though the state names no
    // source for it, and no root-level samplePath is left.
    tree.setProperty ("multi", 1, nullptr);
    q.applyState (tree);
    EXPECT_EQ (q.getTrack (0).sample, nullptr);
    EXPECT_FALSE (q.getValueTreeState().state.hasProperty ("samplePath"));

    // A file that has gone: the track keeps what it played.
    files["a.wav"].deleteFile();
    VelmoraProcessor r;
    r.loadWaveform (1, "square", false);
    // The file named for track 1 is missing, so r keeps the square it already played and its path
    // is updated to match.
    restore (r, state);
    EXPECT_EQ (r.getTrack (1).sample->name, "SQUARE (BUILT-IN)");
    EXPECT_EQ (pathOf (r, 1), "builtin:square");

    // Nothing played before: the path stays in the project and the track is silent.
    VelmoraProcessor s;
    // With nothing loaded before and the file missing, track 1 is silent but its path stays in the
    // state for a later reload.
    restore (s, state);
    EXPECT_EQ (s.getTrack (1).sample, nullptr);
    EXPECT_FALSE (s.getTrack (1).hasSample.load());
    EXPECT_EQ (pathOf (s, 1), files["a.wav"].getFullPathName());
    EXPECT_EQ (pathOf (s, 2), "builtin:saw");

    // Once the file is back, the next restore loads it.
    ASSERT_TRUE (AudioFiles::writeWav (files["a.wav"], 44100, 1, 16, 4410));
    // Restoring s's own save, whose path was kept, finds the file again and loads it.
    restore (s, saved (s));
    EXPECT_NE (s.getTrack (1).sample, nullptr);
}
