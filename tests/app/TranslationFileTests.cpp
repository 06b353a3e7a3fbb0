/*
 * Holds the translation files to one strict format and to the key list. For each language that has
 * a resource, the embedded bytes are compared with the file on disk, split at CR LF, matched line
 * by line against a pattern, and checked for keys, repeats and order. The texts read this way are
 * then compared with what juce::LocalisedStrings makes of the same bytes, so two independent
 * readers have to agree.
 */
#include <orbisel/EmbeddedResources.h>
#include <orbisel/Localisation.h>

#include <catch2/catch.hpp>

#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

using namespace orbisel;

namespace
{
const juce::File resourceFolder { KESTRANE_RESOURCES_DIR };

struct Entry
{
    std::string key, translation;
};

// Undoes the one escape that entryPattern lets through: say \"hi\" becomes say "hi". A backslash
// before anything else fails the pattern before it gets here.
std::string unescape (const std::string& text)
{
    return juce::String::fromUTF8 (text.data(), static_cast<int> (text.size())).replace ("\\\"", "\"").toStdString();
}

/** The one list of distinct keys, as the program writes the texts. */
std::vector<std::string> readKeyList()
{
    juce::StringArray lines;
    resourceFolder.getChildFile ("translations/keys.txt").readLines (lines);
    // The argument false drops only lines of length zero, such as one after the last line break. A
    // line of blanks stays and would be counted as a key.
    lines.removeEmptyStrings (false);

    std::vector<std::string> keys;
    for (const auto& line : lines)
        keys.push_back (line.toStdString());
    return keys;
}

std::vector<Language> translatedLanguages()
{
    std::vector<Language> languages;
    // Walks the enumeration by number from 0 up to and including swedish, so it relies on swedish
    // being the last value and on values without gaps. Languages without a resource are left out.
    for (int i = 0; i <= static_cast<int> (Language::swedish); ++i)
        if (getTranslationResourceName (static_cast<Language> (i)) != nullptr)
            languages.push_back (static_cast<Language> (i));
    return languages;
}
} // namespace

TEST_CASE ("The key list holds the 112 distinct texts the window translates")
{
    const auto keys = readKeyList();
    CHECK (keys.size() == 112);
    // A set drops duplicates, so equal sizes mean that no key is listed twice.
    CHECK (std::set<std::string> (keys.begin(), keys.end()).size() == keys.size());
    CHECK (translatedLanguages().size() == 14);
}

TEST_CASE ("Each translation file has the entry format, every key once or as a same-translation repeat, and is embedded")
{
    const auto keyList = readKeyList();
    const std::set<std::string> expectedKeys (keyList.begin(), keyList.end());
    // Both texts need at least one character, and a quote inside them must be escaped. The match
    // runs over bytes, so each byte of a UTF-8 sequence passes as an ordinary character.
    const std::regex entryPattern (R"re("((?:[^"\\]|\\")+)" = "((?:[^"\\]|\\")+)")re");
    std::vector<std::string> firstFileOrder;

    for (const auto language : translatedLanguages())
    {
        const std::string resourceName = getTranslationResourceName (language);
        INFO (resourceName);

        int size = 0;
        const auto* data = resources::findEmbeddedResource (resourceName.c_str(), size);
        REQUIRE (data != nullptr);
        const std::string bytes (data, static_cast<std::size_t> (size));

        // The embedded bytes are the file's, whatever its name in the folder.
        const auto fileName = juce::String (resourceName).upToLastOccurrenceOf ("_strings", false, false).replace ("brazilianportuguese", "brazilian-portuguese");
        juce::MemoryBlock fileBytes;
        // A resource named "brazilianportuguese_strings", for instance, is compared with
        // "brazilian-portuguese.strings".
        REQUIRE (resourceFolder.getChildFile ("translations/" + fileName + ".strings").loadFileAsData (fileBytes));
        CHECK (fileBytes.toString().toStdString() == bytes);

        REQUIRE (juce::CharPointer_UTF8::isValidString (data, size));
        CHECK (bytes.rfind ("\xEF\xBB\xBF", 0) == std::string::npos);
        // With fewer than two bytes, size() - 2 would wrap round and substr would throw.
        REQUIRE (bytes.size() >= 2);
        CHECK (bytes.substr (bytes.size() - 2) == "\r\n");

        std::vector<Entry> entries;
        std::size_t start = 0;

        for (auto end = bytes.find ("\r\n"); end != std::string::npos; end = bytes.find ("\r\n", start))
        {
            const auto line = bytes.substr (start, end - start);
            INFO ("line " << entries.size() + 1 << ": " << line);
            // The split took out the CR LF pairs; a lone CR or LF would still be inside the line.
            CHECK (line.find_first_of ("\r\n") == std::string::npos);

            std::smatch match;
            REQUIRE (std::regex_match (line, match, entryPattern));
            entries.push_back ({ unescape (match[1]), unescape (match[2]) });
            start = end + 2;
        }

        // Text after the last CR LF is not visited by the loop, but it would leave start short of
        // the end.
        CHECK (start == bytes.size());
        // 115 entries for 112 keys: three entries are repeats, which must carry the translation
        // already seen.
        CHECK (entries.size() == 115);

        std::map<std::string, std::string> translations;
        std::vector<std::string> order;

        for (const auto& entry : entries)
        {
            INFO (entry.key);
            CHECK (expectedKeys.count (entry.key) == 1);

            if (const auto known = translations.find (entry.key); known != translations.end())
                CHECK (known->second == entry.translation);

            translations[entry.key] = entry.translation;
            order.push_back (entry.key);
        }

        // Each key was found in the list of 112, so 112 different ones mean that none is missing.
        CHECK (translations.size() == 112);

        // Every file has the same entries in the same order.
        if (firstFileOrder.empty())
            firstFileOrder = order;
        CHECK (order == firstFileOrder);

        // The framework reads back what the file says, escaped quotes included.
        const juce::LocalisedStrings parsed (juce::String::fromUTF8 (data, size), false);
        for (const auto& [key, translation] : translations)
        {
            INFO (key);
            // translate returns the key itself when it finds no entry, so a lost entry shows
            // wherever key and translation differ.
            CHECK (parsed.translate (juce::String::fromUTF8 (key.c_str())).toStdString() == translation);
        }
    }
}
