// Reads and edits the processor state stored in a Velmorra settings file, for the end-to-end
// tests:  check FILE | get FILE PARAM | set FILE PARAM VALUE | drop FILE PARAM | remove FILE KEY
// ("drop" takes a parameter out of the stored state, "remove" a key out of the settings file.)
#include "app/Paths.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <iostream>

namespace
{
std::unique_ptr<juce::XmlElement> storedState (juce::PropertiesFile& settings)
{
    juce::MemoryBlock data;
    if (! data.fromBase64Encoding (settings.getValue ("filterState")) || data.getSize() == 0)
        return nullptr;
    auto xml = juce::AudioProcessor::getXmlFromBinary (data.getData(), (int) data.getSize());
    return xml != nullptr && xml->hasTagName ("PARAMS") ? std::move (xml) : nullptr;
}

juce::XmlElement* findParameter (juce::XmlElement& state, const juce::String& id)
{
    for (auto* p : state.getChildWithTagNameIterator ("PARAM"))
        if (p->getStringAttribute ("id") == id)
            return p;
    return nullptr;
}

bool saveState (juce::PropertiesFile& settings, const juce::XmlElement& state)
{
    juce::MemoryBlock data;
    juce::AudioProcessor::copyXmlToBinary (state, data);
    settings.setValue ("filterState", data.toBase64Encoding());
    return settings.save();
}

int fail (const juce::String& message)
{
    std::cerr << message << std::endl;
    return 1;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc < 3)
        return fail ("usage: check FILE | get FILE PARAM | set FILE PARAM VALUE | drop FILE PARAM | "
                     "remove FILE KEY");

    const juce::String command (argv[1]);
    const juce::File file (juce::File::getCurrentWorkingDirectory().getChildFile (argv[2]));
    if (juce::parseXML (file) == nullptr)
        return fail ("not an XML settings file: " + file.getFullPathName());

    juce::PropertiesFile settings (file, Paths::settingsOptions());

    if (command == "remove" && argc == 4)
    {
        settings.removeValue (argv[3]);
        return settings.save() ? 0 : fail ("could not save");
    }

    auto state = storedState (settings);
    if (state == nullptr)
        return fail ("no readable filterState");
    if (command == "check")
        return 0;

    if (argc < 4)
        return fail ("missing parameter id");
    auto* param = findParameter (*state, argv[3]);
    if (param == nullptr)
        return fail ("no parameter " + juce::String (argv[3]));

    if (command == "get")
    {
        std::cout << param->getStringAttribute ("value") << std::endl;
        return 0;
    }
    if (command == "set" && argc == 5)
    {
        param->setAttribute ("value", juce::String (argv[4]).getDoubleValue());
        return saveState (settings, *state) ? 0 : fail ("could not save");
    }
    if (command == "drop" && argc == 4)
    {
        state->removeChildElement (param, true);
        return saveState (settings, *state) ? 0 : fail ("could not save");
    }
    return fail ("unknown command " + command);
}
