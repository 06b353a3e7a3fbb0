/*
 * Answers option queries from the innermost living ScopedArguments, or from the application's own
 * command line when none is alive. Scopes nest, so they must end in the reverse order of their
 * creation.
 */
#include "kestrane/analytics/CommandLine.h"

#include <juce_events/juce_events.h>

namespace kestrane::analytics
{
namespace
{
    ScopedArguments* innermost = nullptr;
    const juce::StringArray* innermostArguments = nullptr;
} // namespace

bool isOptionGiven (juce::StringRef option)
{
    if (innermostArguments != nullptr)
        return innermostArguments->contains (option);

    return juce::JUCEApplicationBase::getCommandLineParameterArray().contains (option);
}

ScopedArguments::ScopedArguments (juce::StringArray argumentsToUse)
    : arguments (std::move (argumentsToUse))
    , previous (innermost)
{
    innermost = this;
    innermostArguments = &arguments;
}

ScopedArguments::~ScopedArguments()
{
    innermost = previous;
    // After the outermost scope ends both pointers are null again.
    innermostArguments = previous != nullptr ? &previous->arguments : nullptr;
}
} // namespace kestrane::analytics
