/*
 * Supplies the analytics key and server address, each from its environment variable when that
 * holds text, else from the value set by the build.
 */
#include "kestrane/analytics/Configuration.h"

#ifndef KESTRANE_ANALYTICS_SERVER_URL
    #error "The build sets KESTRANE_ANALYTICS_SERVER_URL (see kestrane/CMakeLists.txt)"
#endif

#ifndef KESTRANE_ANALYTICS_APP_KEY
    #error "The build sets KESTRANE_ANALYTICS_APP_KEY (see kestrane/CMakeLists.txt)"
#endif

namespace kestrane::analytics
{
namespace
{
    juce::String fromEnvironmentOr (const char* name, const char* fallback)
    {
        const auto value = juce::SystemStats::getEnvironmentVariable (name, {});
        return value.isNotEmpty() ? value : juce::String (fallback);
    }
} // namespace

const Configuration& Configuration::get()
{
    // Built at the first call and kept, so a later change of the variable does not reach it; the
    // server address below is read again at each call.
    static const Configuration configuration { fromEnvironmentOr ("KESTRANE_ANALYTICS_APP_KEY", KESTRANE_ANALYTICS_APP_KEY), std::nullopt };
    return configuration;
}

juce::URL getDefaultServerAddress()
{
    return juce::URL { fromEnvironmentOr ("KESTRANE_ANALYTICS_SERVER_URL", KESTRANE_ANALYTICS_SERVER_URL) };
}
} // namespace kestrane::analytics
