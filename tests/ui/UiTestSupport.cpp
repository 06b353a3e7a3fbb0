#include "UiTestSupport.h"

#define CATCH_CONFIG_EXTERNAL_INTERFACES
#include <catch2/catch.hpp>

#include <cstdlib>
#include <memory>

namespace uitest
{
void ignoreXErrors();

namespace
{
    /** The framework lives for the whole run, on the thread that runs the cases. */
    struct JuceGuiListener : Catch::TestEventListenerBase
    {
        using TestEventListenerBase::TestEventListenerBase;

        void testRunStarting (const Catch::TestRunInfo&) override
        {
            ignoreXErrors();
            gui = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
        }

        void testRunEnded (const Catch::TestRunStats&) override
        {
            gui.reset();
        }

        std::unique_ptr<juce::ScopedJuceInitialiser_GUI> gui;
    };
} // namespace

CATCH_REGISTER_LISTENER (JuceGuiListener)

bool runUntil (const std::function<bool()>& done, int timeoutMs)
{
    const auto deadline = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (timeoutMs);

    while (! done())
    {
        if (juce::Time::getMillisecondCounter() > deadline)
            return false;

        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }

    return true;
}

void runPending()
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
}

DesktopWindow::DesktopWindow (int width, int height, juce::LookAndFeel* lookAndFeel)
{
    setOpaque (true);
    setLookAndFeel (lookAndFeel);
    setBounds (20, 20, width, height);
    addToDesktop (0);
    setVisible (true);
    runPending();
}

DesktopWindow::~DesktopWindow()
{
    removeFromDesktop();
    setLookAndFeel (nullptr);
}

bool DesktopWindow::focus (juce::Component& component)
{
    return runUntil ([&] {
        if (! component.hasKeyboardFocus (false))
            component.grabKeyboardFocus();

        return component.hasKeyboardFocus (false);
    });
}

bool DesktopWindow::pressKey (const juce::KeyPress& key)
{
    auto* peer = getPeer();
    return peer != nullptr && peer->handleKeyPress (key);
}

void DesktopWindow::paint (juce::Graphics& g)
{
    g.fillAll (background);
}

bool isClose (juce::Colour actual, juce::Colour expected, int tolerance)
{
    return std::abs (actual.getRed() - expected.getRed()) <= tolerance
           && std::abs (actual.getGreen() - expected.getGreen()) <= tolerance
           && std::abs (actual.getBlue() - expected.getBlue()) <= tolerance
           && std::abs (actual.getAlpha() - expected.getAlpha()) <= tolerance;
}

bool interceptsMouse (const juce::Component& component)
{
    bool self = false, children = false;
    component.getInterceptsMouseClicks (self, children);
    return self || children;
}

juce::Image snapshot (juce::Component& component)
{
    return component.createComponentSnapshot (component.getLocalBounds(), true, 1.0f);
}
} // namespace uitest
