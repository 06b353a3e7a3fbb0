#include <kestrane/e2e/ComponentSearch.h>

#include <catch2/catch.hpp>

#include <vector>

namespace
{
/** Every string of up to `maxLength` of the pieces. */
std::vector<juce::String> allStrings (const juce::StringArray& pieces, int maxLength)
{
    std::vector<juce::String> all { juce::String() };
    for (size_t from = 0, length = 0; static_cast<int> (length) < maxLength; ++length)
    {
        const auto to = all.size();
        for (auto i = from; i < to; ++i)
            for (const auto& piece : pieces)
                all.push_back (all[i] + piece);
        from = to;
    }
    return all;
}
} // namespace

TEST_CASE ("Component patterns match as the framework's wildcards did, every small case, and every star may match nothing")
{
    // Fixtures' patterns were written against juce::String::matchesWildcard (case-sensitive),
    // which lets no star but the last match an empty rest: "a**" never matched "a". With a
    // two-byte character, '?' is seen to take a whole character.
    const auto eAcute = juce::String::fromUTF8 ("\xc3\xa9");
    const auto patterns = allStrings (juce::StringArray (juce::String ("a"), eAcute, "*", "?"), 5);
    const auto texts = allStrings (juce::StringArray (juce::String ("a"), "b", eAcute), 4);

    for (const auto& pattern : patterns)
    {
        const auto oneTrailingStar = pattern.endsWith ("**") ? pattern.trimCharactersAtEnd ("*") + "*" : pattern;

        for (const auto& text : texts)
            if (kestrane::e2e::matchesPattern (text, pattern) != text.matchesWildcard (oneTrailingStar, false))
                FAIL_CHECK ("pattern \"" << pattern << "\", text \"" << text << "\"");
    }

    CHECK (kestrane::e2e::matchesPattern ("a", "a**"));
    CHECK (kestrane::e2e::matchesPattern ("", "**"));
    CHECK_FALSE (kestrane::e2e::matchesPattern ("Title", "tit*"));
}
