/*
 * Builds the addresses of two legal pages by joining a path to the configured site, whose trailing
 * slashes are trimmed to avoid a double one.
 */
#include "orbisel/WebPages.h"

namespace orbisel
{
namespace
{
    juce::URL onMakerSite (const char* path)
    {
        return juce::URL (juce::String (ORBISEL_MAKER_SITE).trimCharactersAtEnd ("/") + path);
    }
} // namespace

juce::URL getPrivacyPolicyAddress()
{
    return onMakerSite ("/privacy-policy");
}

juce::URL getTechnologyLicenceAddress()
{
    return onMakerSite ("/kestrane-technology-license-terms");
}
} // namespace orbisel
