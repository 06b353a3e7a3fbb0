#pragma once

#include <juce_core/juce_core.h>

namespace kestrane::analytics
{
/** "--bypass-analytics": the consent reads declined everywhere. */
inline constexpr const char* bypassAnalyticsOption = "--bypass-analytics";

/** "--test-analytics": analytics is never suspended and the consent file is not read. */
inline constexpr const char* testAnalyticsOption = "--test-analytics";

/** True when one of the program's arguments is exactly `option` (case matters, a whole
    argument). The arguments are the running application's, or those of the innermost
    ScopedArguments. Message thread only. */
bool isOptionGiven (juce::StringRef option);

/** Stands in for the program's arguments while it exists; for tests, which run without a
    framework application object. Nest on the message thread only. */
class ScopedArguments
{
public:
    explicit ScopedArguments (juce::StringArray arguments);
    ~ScopedArguments();

    ScopedArguments (const ScopedArguments&) = delete;
    ScopedArguments& operator= (const ScopedArguments&) = delete;

private:
    juce::StringArray arguments;
    ScopedArguments* previous;
};
} // namespace kestrane::analytics
