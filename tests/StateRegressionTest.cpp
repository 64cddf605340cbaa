#include "library/StateFormat.h"
#include "library/Utf8.h"

#include <gtest/gtest.h>

// Inputs the state fuzzer once crashed on, kept so they never come back. This test also runs
// in the AddressSanitizer build, where a read past a buffer fails it.
TEST (StateRegression, FuzzerFindsStayHarmless)
{
    const juce::File folder (VELMORRA_FUZZ_REGRESSIONS);
    const auto inputs = folder.findChildFiles (juce::File::findFiles, false, "*");
    ASSERT_FALSE (inputs.isEmpty());
    for (const auto& input : inputs)
    {
        juce::MemoryBlock raw;
        ASSERT_TRUE (input.loadFileAsData (raw));

        // As the fuzzer feeds them: the bytes as they are, and as XML text in a valid envelope.
        juce::MemoryBlock wrapped;
        const uint32_t magic = 0x21324356, length = (uint32_t) raw.getSize() - 1;
        wrapped.append (&magic, 4);
        wrapped.append (&length, 4);
        wrapped.append (static_cast<const char*> (raw.getData()) + 1, raw.getSize() - 1);
        wrapped.append ("", 1);

        StateFormat::unwrap (raw.getData(), (int) raw.getSize());
        const auto xml = StateFormat::unwrap (wrapped.getData(), (int) wrapped.getSize());
        EXPECT_EQ (xml, nullptr) << input.getFileName() << ": text that is not UTF-8 is refused";
    }
}

TEST (StateRegression, ValidTextStillParses)
{
    const juce::String text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <PARAMS name=\"gr\u00fcn\"/>";
    juce::MemoryBlock m;
    const uint32_t magic = 0x21324356, length = (uint32_t) text.getNumBytesAsUTF8();
    m.append (&magic, 4);
    m.append (&length, 4);
    m.append (text.toRawUTF8(), length);
    m.append ("", 1);
    const auto xml = StateFormat::unwrap (m.getData(), (int) m.getSize());
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "PARAMS");
}

// Outside text is checked before the framework decodes it, stricter than the framework's own
// check (which stops at a zero byte and lets broken continuation bytes through).
TEST (StateRegression, OnlyWellFormedUtf8IsText)
{
    const std::pair<std::string, bool> cases[] = {
        { "plain", true },
        { "gr\xc3\xbcn \xe2\x82\xac \xf0\x9f\x8e\xb9", true },
        { "", true },
        { std::string ("a\0b", 3), false },
        { std::string ("-\0\xca\xb1\xb1", 5), false },
        { "\xb1", false },
        { "\xca\x41", false },
        { "\xe2\x82", false },
        { "\xc0\xaf", false },
        { "\xed\xa0\x80", false },
        { "\xf4\x90\x80\x80", false },
        { "\xff", false },
    };
    for (const auto& [text, valid] : cases)
        EXPECT_EQ (Utf8::isValid (text.data(), text.size()), valid) << ::testing::PrintToString (text);
}
