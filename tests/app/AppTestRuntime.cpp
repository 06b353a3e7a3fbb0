#include <juce_events/juce_events.h>

#define CATCH_CONFIG_EXTERNAL_INTERFACES
#include <catch2/catch.hpp>

#include <memory>

namespace
{
/** The framework runs for the whole test run, so what it deletes at shutdown (singletons such
    as the translation table and the font list) is deleted before the leak check at exit. */
class FrameworkRuntime : public Catch::TestEventListenerBase
{
public:
    using Catch::TestEventListenerBase::TestEventListenerBase;

    void testRunStarting (const Catch::TestRunInfo&) override
    {
        framework = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
    }

    void testRunEnded (const Catch::TestRunStats&) override
    {
        framework.reset();
    }

private:
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> framework;
};
} // namespace

CATCH_REGISTER_LISTENER (FrameworkRuntime)
