#pragma once

#include "orbisel/Language.h"
#include "orbisel/Model.h"

#include <juce_core/juce_core.h>

#include <optional>

namespace orbisel
{
/** A language code ("de") and a region code ("AT"), as the operating system reports them. */
struct LocaleCodes
{
    juce::String language;
    juce::String region;
};

/** The language a pair of codes names: none when the language code is unknown ("en" is not
    known: English is the default); else the region's language when the region is known ("BR",
    "PT"), else the first language of the code ("pt" gives portuguese). Case matters. */
std::optional<Language> languageFromLocaleCode (const juce::String& languageCode, const juce::String& regionCode);

/** The language of the "--locale=<language>-<region>" option; none without the option, without
    a value, with a value that is not exactly two parts joined by "-", or with unknown codes. */
std::optional<Language> parseLocaleOption (const juce::ArgumentList& arguments);

/** The codes of a POSIX locale name: "de_AT.UTF-8" and "de_AT@euro" give "de" and "AT". "C",
    "POSIX" and an empty name give "en" and "US"; a missing part is "en" or "US". */
LocaleCodes parsePosixLocale (const juce::String& localeName);

/** The user's locale, from the first non-empty of LC_ALL, LC_MESSAGES and LANG. */
LocaleCodes getSystemLocaleCodes();

/** The start-up choice: the command line's "--locale", else the system's codes, else english. */
Language chooseLanguage (const juce::ArgumentList& arguments, const LocaleCodes& system);

/** The embedded translation resource of a language ("french_strings"); null for english. */
const char* getTranslationResourceName (Language language);

/** Keeps the framework's translation mappings on the model's language: when the root property
    "language" changes it installs a copy of that language's table (parsed once per process from
    the embedded resources), or, for english, none. Destroying it removes the mappings, so
    juce::translate returns its argument again. Message thread only. */
class Localisation : public Model::Listener
{
public:
    explicit Localisation (const Model& model);
    ~Localisation() override;

    void languageChanged() override;

private:
    Model model;

    JUCE_DECLARE_NON_COPYABLE (Localisation)
};
} // namespace orbisel
