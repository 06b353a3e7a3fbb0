/*
 * Follows the language choice from its sources to its effect: the --locale option and the locale
 * variables are turned into codes, chooseLanguage picks a Language from them, and Localisation
 * installs the matching JUCE mappings. The environment and JUCE's current mappings are global to
 * the process, so the cases restore the variables and remove the mappings for those that run
 * later. The language is changed through the model's tree, which is what Localisation reacts to.
 */
#include <orbisel/Localisation.h>
#include <orbisel/Model.h>

#include <catch2/catch.hpp>

#include <cstdlib>
#include <optional>
#include <string>

using namespace orbisel;

namespace
{
/** Sets the locale variables for one scope and restores them after. */
class ScopedLocaleEnvironment
{
public:
    // A null argument unsets its variable, so settings of the machine running the tests cannot
    // leak in.
    ScopedLocaleEnvironment (const char* lcAll, const char* lcMessages, const char* lang)
    {
        set ("LC_ALL", lcAll);
        set ("LC_MESSAGES", lcMessages);
        set ("LANG", lang);
    }

    ~ScopedLocaleEnvironment()
    {
        // A variable that did not exist before is unset again rather than left behind with a
        // value.
        for (const auto& [name, value] : saved)
            value ? ::setenv (name.c_str(), value->c_str(), 1) : ::unsetenv (name.c_str());
    }

private:
    void set (const char* name, const char* value)
    {
        // The old value is copied before the change, because setenv may invalidate the pointer
        // that getenv returned.
        const auto* old = std::getenv (name);
        saved.emplace_back (name, old != nullptr ? std::optional<std::string> (old) : std::nullopt);
        value != nullptr ? ::setenv (name, value, 1) : ::unsetenv (name);
    }

    std::vector<std::pair<std::string, std::optional<std::string>>> saved;
};

juce::ArgumentList arguments (const juce::String& text)
{
    // JUCE splits the text at spaces, so one string can hold several options, as in the row with
    // two locales.
    return { "Orbisel Hub", text };
}

void setLanguage (Model& model, Language language)
{
    // Writes the tree property directly, as a plain change with no undo manager.
    model.getValueTree().setProperty (applicationTreeConstant::language, static_cast<int> (language), nullptr);
}
} // namespace

TEST_CASE ("The locale option names a language by language and region code")
{
    struct Row
    {
        const char* commandLine;
        std::optional<Language> language;
    };

    // The region can outweigh the language: es-BR gives Brazilian Portuguese, while pt-AO falls
    // back to European Portuguese. The first of two options wins. Codes are case-sensitive, need
    // both parts and have to follow an equals sign directly; English gives no language here.
    const auto row = GENERATE (Row { "--locale=de-AT", Language::german },
                               Row { "--locale=pt-BR", Language::brazilianPortuguese },
                               Row { "--locale=pt-PT", Language::portuguese },
                               Row { "--locale=pt-AO", Language::portuguese },
                               Row { "--locale=es-BR", Language::brazilianPortuguese },
                               Row { "--locale=zh-CN", Language::chinese },
                               Row { "--bypass-updater --locale=ja-JP --locale=fr-FR", Language::japanese },
                               Row { "--locale=fr", std::nullopt },
                               Row { "--locale=FR-fr", std::nullopt },
                               Row { "--locale=en-GB", std::nullopt },
                               Row { "--locale=de-AT-x", std::nullopt },
                               Row { "--locale=", std::nullopt },
                               Row { "--locale", std::nullopt },
                               Row { "--locale de-AT", std::nullopt },
                               Row { "--localex=de-AT", std::nullopt },
                               Row { "", std::nullopt });

    INFO (row.commandLine);
    CHECK (parseLocaleOption (arguments (row.commandLine)) == row.language);
}

TEST_CASE ("The system's locale is read from LC_ALL, then LC_MESSAGES, then LANG")
{
    struct Row
    {
        const char* lcAll;
        const char* lcMessages;
        const char* lang;
        const char* language;
        const char* region;
    };

    // The encoding and the @ modifier are cut off, and a language without a region gets US: "ja"
    // becomes ja and US. C and POSIX mean en and US, and POSIX in LC_ALL still outranks a German
    // LANG.
    const auto row = GENERATE (Row { nullptr, nullptr, "de_AT.UTF-8", "de", "AT" },
                               Row { nullptr, "fr_CA.UTF-8", "de_AT.UTF-8", "fr", "CA" },
                               Row { "sv_SE", "fr_CA.UTF-8", "de_AT.UTF-8", "sv", "SE" },
                               Row { "", "", "it_IT@euro", "it", "IT" },
                               Row { nullptr, nullptr, "ja", "ja", "US" },
                               Row { nullptr, nullptr, "C", "en", "US" },
                               Row { nullptr, nullptr, "C.UTF-8", "en", "US" },
                               Row { "POSIX", nullptr, "de_DE", "en", "US" },
                               Row { nullptr, nullptr, "", "en", "US" },
                               Row { nullptr, nullptr, nullptr, "en", "US" });

    // Null pointers are printed as "-", because streaming a null char pointer is undefined
    // behaviour.
    INFO ((row.lcAll ? row.lcAll : "-") << " " << (row.lcMessages ? row.lcMessages : "-") << " " << (row.lang ? row.lang : "-"));
    // A named object, so the variables stay in place until the codes have been read below.
    const ScopedLocaleEnvironment environment (row.lcAll, row.lcMessages, row.lang);
    const auto codes = getSystemLocaleCodes();
    CHECK (codes.language == row.language);
    CHECK (codes.region == row.region);
}

TEST_CASE ("Start-up takes the option's language, else the system's, else English")
{
    struct Row
    {
        const char* commandLine;
        const char* systemLocale;
        Language language;
    };

    // An unusable option falls through to the system: "--locale=fr" lacks a region, so es_BR
    // decides and gives Brazilian Portuguese. The system's "pl" is enough for Polish, since its
    // missing region is filled in.
    const auto row = GENERATE (Row { "--locale=de-AT", "fr_FR.UTF-8", Language::german },
                               Row { "--locale=fr", "es_BR.UTF-8", Language::brazilianPortuguese },
                               Row { "--locale=FR-fr", "ko_KR.UTF-8", Language::korean },
                               Row { "--locale=xx-YY", "pt_PT.UTF-8", Language::portuguese },
                               Row { "", "en_GB.UTF-8", Language::english },
                               Row { "", "C", Language::english },
                               Row { "", "pl", Language::polish });

    INFO (row.commandLine << " with LANG=" << row.systemLocale);
    const ScopedLocaleEnvironment environment (nullptr, nullptr, row.systemLocale);
    CHECK (chooseLanguage (arguments (row.commandLine), getSystemLocaleCodes()) == row.language);
}

TEST_CASE ("The localisation installs the model's language and removes it again")
{
    Model model;
    // Held in an optional so that a section can destroy it while the model lives on. Being
    // declared after the model, it is also destroyed first.
    std::optional<Localisation> localisation (model);

    SECTION ("With English nothing is installed")
    {
        setLanguage (model, Language::english);
        CHECK (model.getLanguage() == Language::english);
        // English needs no table: without mappings, translate returns its argument.
        CHECK (juce::LocalisedStrings::getCurrentMappings() == nullptr);
        CHECK (juce::translate ("Mute") == "Mute");
    }

    SECTION ("French translates the window's texts, not the texts that are no keys")
    {
        setLanguage (model, Language::french);
        CHECK (juce::translate ("Mute") == "Muet");
        // The accented letter is spelled as its two UTF-8 bytes and wrapped, because a
        // juce::String made from a plain char pointer expects ASCII.
        CHECK (juce::translate ("Settings") == juce::CharPointer_UTF8 ("R\xc3\xa9glages"));
        // A text without an entry comes back unchanged, so the joined sentence stays wholly
        // English even under French.
        CHECK (juce::translate ("Auto Gain failed for ") + "Host" + "!" == "Auto Gain failed for Host!");

        SECTION ("English afterwards shows the texts as written")
        {
            setLanguage (model, Language::english);
            // Going back to English has to remove the French table, not just stop using it.
            CHECK (juce::LocalisedStrings::getCurrentMappings() == nullptr);
            CHECK (juce::translate ("Mute") == "Mute");
        }

        SECTION ("Another language replaces it")
        {
            setLanguage (model, Language::german);
            CHECK (juce::translate ("Mute") == "Stumm");
        }

        SECTION ("Destroying the localisation removes the mappings")
        {
            localisation.reset();
            CHECK (juce::LocalisedStrings::getCurrentMappings() == nullptr);
            CHECK (juce::translate ("Mute") == "Mute");
        }
    }

    SECTION ("Every translated language installs its own table")
    {
        // Relies on the enumerators running without gaps from 0 to swedish; a language added after
        // swedish would not be visited.
        for (int i = 0; i <= static_cast<int> (Language::swedish); ++i)
        {
            const auto language = static_cast<Language> (i);
            INFO ("language " << i);
            setLanguage (model, language);

            // A text that differs from its key shows that some table is active, though not that it
            // is the right one.
            if (language == Language::english)
                CHECK (juce::translate ("Start Update") == "Start Update");
            else
                CHECK (juce::translate ("Start Update") != "Start Update");
        }
    }

    // Does nothing where a section has already reset it. Otherwise it checks that no mappings
    // outlive the object.
    localisation.reset();
    CHECK (juce::LocalisedStrings::getCurrentMappings() == nullptr);
}
