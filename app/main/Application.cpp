#include "Application.h"

#include "orbisel/ApplicationInfo.h"
#include "orbisel/MainWindow.h"
#include "orbisel/SelfTestRunner.h"

namespace orbisel
{
Application::Application() = default;
Application::~Application() = default;

const juce::String Application::getApplicationName()
{
    return orbisel::getApplicationName();
}

const juce::String Application::getApplicationVersion()
{
    return orbisel::getApplicationVersion();
}

bool Application::moreThanOneInstanceAllowed()
{
    // A self-test run must never be turned away by a running instance.
    return isSelfTestRequested();
}

void Application::initialise (const juce::String&)
{
    if (isSelfTestRequested())
    {
        runSelfTests (*this);
        return;
    }

    mainWindow = std::make_unique<MainWindow> (getApplicationName());
}

void Application::shutdown()
{
    mainWindow.reset();
}

void Application::systemRequestedQuit()
{
    quit();
}

void Application::anotherInstanceStarted (const juce::String&)
{
    // The running instance ignores a second start.
}
} // namespace orbisel
