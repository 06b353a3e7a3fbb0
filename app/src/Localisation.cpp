/*
 * Decides on the language of the interface and installs the matching JUCE translations.
 * chooseLanguage asks the --locale option first, then the system's locale codes, and falls back to
 * English. Separately, a Localisation object listens to the model and, at each language change,
 * installs a copy of that language's parsed table. The tables are parsed together on first use and
 * are indexed by the numeric value of Language, as are the resource names.
 */
#include "orbisel/Localisation.h"

#include "orbisel/EmbeddedResources.h"

#include <juce_events/juce_events.h>

#include <array>
#include <cstdlib>
#include <memory>
#include <string_view>

namespace orbisel
{
namespace
{
    struct LanguageCode
    {
        std::string_view code;
        Language first;
        std::optional<Language> second;
    };

    constexpr LanguageCode languageCodes[] = {
        { "pt", Language::portuguese, Language::brazilianPortuguese },
        { "zh", Language::chinese, {} },
        { "cs", Language::czech, {} },
        { "nl", Language::dutch, {} },
        { "fi", Language::finnish, {} },
        { "fr", Language::french, {} },
        { "de", Language::german, {} },
        { "it", Language::italian, {} },
        { "ja", Language::japanese, {} },
        { "ko", Language::korean, {} },
        { "pl", Language::polish, {} },
        { "es", Language::spanish, {} },
        { "sv", Language::swedish, {} },
    };

    constexpr std::pair<std::string_view, Language> regionCodes[] = {
        { "BR", Language::brazilianPortuguese },
        { "PT", Language::portuguese },
    };

    // Holds as long as the enumerators count up from 0 without gaps and swedish stays the last.
    constexpr int languageCount = static_cast<int> (Language::swedish) + 1;

    // Indexed by the value of Language, so the rows must keep the order of the enumerators. A row
    // missing at the end would still compile and read as null.
    constexpr std::array<const char*, languageCount> resourceNames {
        "brazilianportuguese_strings",
        "chinese_strings",
        "czech_strings",
        "dutch_strings",
        nullptr, // english: the texts as written
        "finnish_strings",
        "french_strings",
        "german_strings",
        "italian_strings",
        "japanese_strings",
        "korean_strings",
        "polish_strings",
        "portuguese_strings",
        "spanish_strings",
        "swedish_strings",
    };

    std::string_view view (const juce::String& text)
    {
        // Points into the string's own UTF-8 buffer without copying, so `text` must outlive the
        // view.
        return { text.toRawUTF8(), text.getNumBytesAsUTF8() };
    }

    /** The parsed translations of every language, made the first time one is installed and
        kept until the framework shuts down (it owns and deletes this). */
    class TranslationTable : private juce::DeletedAtShutdown
    {
    public:
        TranslationTable()
        {
            for (int i = 0; i < languageCount; ++i)
            {
                const auto* name = resourceNames[static_cast<std::size_t> (i)];

                if (name == nullptr)
                    continue;

                // A missing resource gives an empty table: the texts stay English.
                int size = 0;
                const auto* data = resources::findEmbeddedResource (name, size);
                // `false` makes the lookup of a text case-sensitive.
                tables[static_cast<std::size_t> (i)] = std::make_unique<juce::LocalisedStrings> (juce::String::fromUTF8 (data, size), false);
            }
        }

        ~TranslationTable() override
        {
            // Resets the singleton's pointer, which would otherwise dangle after the framework has
            // deleted the object.
            clearSingletonInstance();
        }

        const juce::LocalisedStrings* find (Language language) const
        {
            // Null for English. The index is not checked, so the value has to be a real
            // enumerator, as Model::getLanguage makes sure for stored numbers.
            return tables[static_cast<std::size_t> (language)].get();
        }

        // This variant creates the instance without a lock, so getInstance must be called from one
        // thread.
        JUCE_DECLARE_SINGLETON_SINGLETHREADED_MINIMAL (TranslationTable)

    private:
        std::array<std::unique_ptr<juce::LocalisedStrings>, languageCount> tables;
    };

    JUCE_IMPLEMENT_SINGLETON (TranslationTable)
} // namespace

std::optional<Language> languageFromLocaleCode (const juce::String& languageCode, const juce::String& regionCode)
{
    for (const auto& entry : languageCodes)
    {
        // Case counts: "pt" is found, "PT" is not.
        if (entry.code != view (languageCode))
            continue;

        for (const auto& [region, language] : regionCodes)
            if (region == view (regionCode))
                return language;

        // No listed region: "pt" with "AO" gives portuguese, "de" with "AT" gives german.
        return entry.first;
    }

    return std::nullopt;
}

std::optional<Language> parseLocaleOption (const juce::ArgumentList& arguments)
{
    for (const auto& argument : arguments.arguments)
    {
        const auto& text = argument.text;

        // The bare option is let through as well, to be turned down below for its missing "=".
        if (text != "--locale" && ! text.startsWith ("--locale="))
            continue;

        // "--locale=pt-BR" splits into "pt" and "BR". "--locale=pt" has one part and
        // "--locale=pt_BR" too, so both give nothing and the system's locale decides.
        const auto parts = juce::StringArray::fromTokens (text.fromFirstOccurrenceOf ("=", false, false), "-", "");

        if (! text.containsChar ('=') || parts.size() != 2)
            return std::nullopt;

        // The first locale option settles the matter; later ones are not read.
        return languageFromLocaleCode (parts[0], parts[1]);
    }

    return std::nullopt;
}

LocaleCodes parsePosixLocale (const juce::String& localeName)
{
    // language[_territory][.codeset][@modifier]
    const auto name = localeName.upToFirstOccurrenceOf (".", false, false).upToFirstOccurrenceOf ("@", false, false);

    if (name.isEmpty() || name == "C" || name == "POSIX")
        return { "en", "US" };

    // "pt_BR.UTF-8" gives "pt" and "BR"; "de" has no territory and gives "de" and "US".
    auto language = name.upToFirstOccurrenceOf ("_", false, false);
    auto region = name.fromFirstOccurrenceOf ("_", false, false);

    return { language.isNotEmpty() ? language : "en", region.isNotEmpty() ? region : "US" };
}

LocaleCodes getSystemLocaleCodes()
{
    // The POSIX order of precedence. A variable that is set but empty counts as unset, so the next
    // one is asked.
    for (const auto* variable : { "LC_ALL", "LC_MESSAGES", "LANG" })
        if (const auto* value = std::getenv (variable); value != nullptr && *value != 0)
            return parsePosixLocale (juce::String::fromUTF8 (value));

    return parsePosixLocale ({});
}

Language chooseLanguage (const juce::ArgumentList& arguments, const LocaleCodes& system)
{
    if (const auto language = parseLocaleOption (arguments))
        return *language;

    return languageFromLocaleCode (system.language, system.region).value_or (Language::english);
}

const char* getTranslationResourceName (Language language)
{
    const auto index = static_cast<int> (language);
    // Null stands both for English and for a value outside the enumeration.
    return index >= 0 && index < languageCount ? resourceNames[static_cast<std::size_t> (index)] : nullptr;
}

Localisation::Localisation (const Model& modelToFollow)
    : model (modelToFollow)
{
    // Registering does not call languageChanged, so no table is installed until the language next
    // changes.
    model.addListener (this);
}

Localisation::~Localisation()
{
    // Back to the untranslated texts; JUCE deletes the installed copy.
    juce::LocalisedStrings::setCurrentMappings (nullptr);
    model.removeListener (this);
}

void Localisation::languageChanged()
{
    // setCurrentMappings takes ownership of what it is given and deletes it later, so it gets a
    // copy and the parsed table stays usable for the next change.
    const auto* table = TranslationTable::getInstance()->find (model.getLanguage());

    // English has no table: it clears what another language installed.
    juce::LocalisedStrings::setCurrentMappings (table != nullptr ? new juce::LocalisedStrings (*table) : nullptr);
}
} // namespace orbisel
