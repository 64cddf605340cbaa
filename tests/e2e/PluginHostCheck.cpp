// Loads the built plug-in bundles with the framework's own hosting and checks them as a strict
// validator would:  velmorra_plugin_host BUNDLE...
// Prints one line per check; exits non-zero when any failed.
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <thread>

namespace
{
int failures = 0;

void check (bool ok, const juce::String& what)
{
    std::printf ("%s %s\n", ok ? "ok  " : "FAIL", what.toRawUTF8());
    failures += ok ? 0 : 1;
}

struct Rendered
{
    float peak = 0.0f;
    bool finite = true;
};

Rendered renderBlocks (juce::AudioPluginInstance& plugin, int blocks, int size, juce::MidiBuffer midi = {})
{
    Rendered r;
    const int channels = std::max (plugin.getTotalNumInputChannels(), plugin.getTotalNumOutputChannels());
    juce::AudioBuffer<float> buffer (channels, size);
    for (int b = 0; b < blocks; ++b)
    {
        buffer.clear();
        plugin.processBlock (buffer, midi);
        midi.clear();
        for (int c = 0; c < plugin.getTotalNumOutputChannels(); ++c)
            for (int i = 0; i < size; ++i)
            {
                const float v = buffer.getSample (c, i);
                r.finite = r.finite && std::isfinite (v);
                r.peak = std::max (r.peak, std::abs (v));
            }
    }
    return r;
}

juce::MidiBuffer chord (bool on)
{
    juce::MidiBuffer midi;
    for (int note : { 48, 55, 60, 64 })
        midi.addEvent (on ? juce::MidiMessage::noteOn (1, note, (juce::uint8) 100)
                          : juce::MidiMessage::noteOff (1, note),
                       0);
    return midi;
}

std::unique_ptr<juce::AudioPluginInstance> load (juce::AudioPluginFormatManager& formats,
                                                 const juce::PluginDescription& description, double rate,
                                                 int block)
{
    juce::String error;
    auto instance = formats.createPluginInstance (description, rate, block, error);
    if (instance == nullptr)
        check (false, "load " + description.pluginFormatName + ": " + error);
    else
        instance->enableAllBuses();
    return instance;
}

void checkBundle (juce::AudioPluginFormatManager& formats, const juce::String& path, bool render)
{
    juce::OwnedArray<juce::PluginDescription> types;
    juce::String formatName;
    for (auto* format : formats.getFormats())
    {
        // An LV2 bundle is found by searching its folder, then named by its URI. The framework
        // lists every plug-in of the machine's LV2 world (Ardour's, for one): ours is picked by
        // its URI.
        if (path.endsWith (".lv2") && format->getName() == "LV2")
        {
            for (const auto& uri : format->searchPathsForPlugins (
                     juce::FileSearchPath (juce::File (path).getParentDirectory().getFullPathName()), false,
                     false))
                if (uri == VELMORRA_LV2_URI)
                    format->findAllTypesForFile (types, uri);
        }
        else if (! path.endsWith (".lv2"))
        {
            format->findAllTypesForFile (types, path);
        }
        if (! types.isEmpty())
        {
            formatName = format->getName();
            break;
        }
    }
    check (types.size() == 1, formatName + ": one plug-in in " + path);
    if (types.isEmpty())
        return;
    const auto& description = *types[0];
    auto plugin = load (formats, description, 48000.0, 512);
    if (plugin == nullptr)
        return;
    const auto tag = formatName + ": ";

    check (plugin->getName() == "Velmorra", tag + "name " + plugin->getName());
    check (plugin->acceptsMidi(), tag + "MIDI input");
    check (plugin->getMainBusNumOutputChannels() == 2, tag + "stereo output");
    int named = 0, ranged = 0;
    for (auto* p : plugin->getParameters())
    {
        named += p->getName (64).isNotEmpty() ? 1 : 0;
        ranged += (p->getDefaultValue() >= 0.0f && p->getDefaultValue() <= 1.0f) ? 1 : 0;
    }
    const int count = plugin->getParameters().size();
    check (count >= 198 && named == count && ranged == count,
           tag + juce::String (count) + " parameters, " + juce::String (named) + " named");
    if (count < 11)
        return; // not our plug-in: the checks below address its parameters by index
    // LV2 hands the factory programs to the host as presets (lv2info lists them).
    if (formatName != "LV2")
        check (plugin->getNumPrograms() == 18 && plugin->getProgramName (4) == "Saw",
               tag + "18 factory programs");

    if (! render)
    {
        // Processing is checked in the formats listed for it only.
        juce::MemoryBlock state;
        plugin->getStateInformation (state);
        check (state.getSize() > 100, tag + "state saved");
        return;
    }

    // A chord, then silence after its release: a built-in wave where the format has programs.
    plugin->prepareToPlay (48000.0, 512);
    plugin->setCurrentProgram (4);
    // The plug-in applies a program change on its own message thread, within a timer tick.
    juce::Thread::sleep (300);
    const auto sounding = renderBlocks (*plugin, 40, 512, chord (true));
    renderBlocks (*plugin, 1, 512, chord (false));
    renderBlocks (*plugin, 280, 512);
    const auto tail = renderBlocks (*plugin, 10, 512);
    if (formatName != "LV2") // without programs the instance has no sound yet; jalv plays a preset
        check (sounding.peak > 0.01f, tag + "a chord sounds (peak " + juce::String (sounding.peak, 3) + ")");
    check (tail.peak < 1e-4f, tag + "silence after the release (peak " + juce::String (tail.peak, 6) + ")");

    // State: saved, restored into a second instance and saved again gives the same bytes. The
    // host first passes on what the plug-in reported (the program's values) so that none of it
    // lands after the edit; the edit reaches the plug-in with the blocks it plays.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (200);
    plugin->getParameters()[10]->setValueNotifyingHost (0.37f);
    renderBlocks (*plugin, 2, 512);
    juce::MemoryBlock first, second;
    plugin->getStateInformation (first);
    if (auto other = load (formats, description, 48000.0, 512))
    {
        other->setStateInformation (first.getData(), (int) first.getSize());
        other->getStateInformation (second);
        check (first == second,
               tag + "state round trip gives identical bytes (" + juce::String ((int) first.getSize()) + ")");

        // A session reopened as hosts do it: the program parameter set to the value it had when
        // saved right before or right after the state is restored (Ardour sets it first), from a
        // thread that is not the plug-in's message thread. The restored edit must survive.
        for (const bool programFirst : { true, false })
        {
            if (formatName == "LV2")
                break;
            auto reopened = load (formats, description, 48000.0, 512);
            if (reopened != nullptr)
            {
                if (programFirst)
                    reopened->setCurrentProgram (4);
                reopened->setStateInformation (first.getData(), (int) first.getSize());
                if (! programFirst)
                    reopened->setCurrentProgram (4);
                juce::Thread::sleep (300); // anything the plug-in queued has run by now
                renderBlocks (*reopened, 2, 512);
                juce::MemoryBlock saved;
                reopened->getStateInformation (saved);
                const float kept = reopened->getParameters()[10]->getValue();
                check (saved == first && std::abs (kept - 0.37f) < 1e-3f &&
                           reopened->getCurrentProgram() == 4,
                       tag + "a reopened session keeps an edit made after a program choice, program set " +
                           (programFirst ? "before" : "after") + " the state (" + juce::String (kept, 3) +
                           ", saved again " + juce::String (saved == first ? "identical" : "different") +
                           ", program " + juce::String (reopened->getCurrentProgram()) + ")");
            }
        }

        // Two instances keep their own values.
        other->getParameters()[3]->setValueNotifyingHost (0.9f);
        check (std::abs (plugin->getParameters()[3]->getValue() - 0.9f) > 1e-3f,
               tag + "two instances are independent");
    }

    // Rates and block sizes, including a block larger than prepared.
    bool finite = true;
    for (double rate : { 44100.0, 48000.0, 96000.0 })
        for (int block : { 1, 17, 512, 4096 })
        {
            plugin->prepareToPlay (rate, block);
            // Blocks up to the prepared size only: VST3 and LV2 (bounded block length) both
            // forbid more; a larger block is the processor's own test.
            finite = finite && renderBlocks (*plugin, std::max (2, 2048 / block), block, chord (true)).finite;
            finite = finite && renderBlocks (*plugin, 2, std::max (1, block / 2 + 1)).finite;
            renderBlocks (*plugin, 1, block, chord (false));
        }
    check (finite, tag + "44.1/48/96 kHz at blocks of 1, 17, 512, 4096 and shorter ones: finite samples");

    // Automation from one thread while another renders.
    plugin->prepareToPlay (48000.0, 512);
    std::atomic<bool> running{ true };
    std::thread automation (
        [&]
        {
            juce::Random random (1);
            while (running)
                for (auto* p : plugin->getParameters())
                    p->setValue (random.nextFloat());
        });
    std::thread audio (
        [&]
        {
            for (int i = 0; i < 200; ++i)
                finite =
                    finite &&
                    renderBlocks (*plugin, 1, 512, i % 50 == 0 ? chord (true) : juce::MidiBuffer()).finite;
        });
    audio.join();
    running = false;
    automation.join();
    check (finite, tag + "automation from another thread while rendering");

    // The editor opens and closes ten times.
    {
        bool editors = plugin->hasEditor();
        for (int i = 0; editors && i < 10; ++i)
        {
            std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->createEditorIfNeeded());
            editors = editor != nullptr && editor->getWidth() > 0;
        }
        check (editors, tag + "the editor opens and closes ten times");
    }
    plugin->releaseResources();
}
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI gui;
    juce::AudioPluginFormatManager formats;
    formats.addDefaultFormats();
    // Arguments: bundles to check in full; after "--describe", bundles only loaded and described.
    bool render = true;
    for (int i = 1; i < argc; ++i)
    {
        if (juce::String (argv[i]) == "--describe")
        {
            render = false;
            continue;
        }
        checkBundle (formats,
                     juce::File::getCurrentWorkingDirectory().getChildFile (argv[i]).getFullPathName(),
                     render);
    }
    std::printf ("%s\n", failures == 0 ? "ALL OK" : (juce::String (failures) + " FAILED").toRawUTF8());
    return failures == 0 ? 0 : 1;
}
