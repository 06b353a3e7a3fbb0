#include "MessageLoop.h"

#define CATCH_CONFIG_EXTERNAL_INTERFACES
#include <catch2/catch.hpp>

#include <memory>

namespace apptest
{
namespace
{
    /** The message manager lives for the whole run; the thread running the cases is the
        message thread. No window is opened, so no display is needed. */
    struct MessageManagerListener : Catch::TestEventListenerBase
    {
        using TestEventListenerBase::TestEventListenerBase;

        void testRunStarting (const Catch::TestRunInfo&) override
        {
            juce = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
        }

        void testRunEnded (const Catch::TestRunStats&) override
        {
            juce.reset();
        }

        std::unique_ptr<juce::ScopedJuceInitialiser_GUI> juce;
    };
} // namespace

CATCH_REGISTER_LISTENER (MessageManagerListener)

bool runUntil (const std::function<bool()>& condition, int guardMs)
{
    const auto deadline = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (guardMs);

    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() > deadline)
            return false;

        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }

    return true;
}

void runFor (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

void runPosted()
{
    auto arrived = std::make_shared<bool> (false);
    juce::MessageManager::callAsync ([arrived] { *arrived = true; });
    runUntil ([arrived] { return *arrived; });
}
} // namespace apptest
