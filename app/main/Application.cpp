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

void Application::initialise (const juce::String& commandLineText)
{
    if (isSelfTestRequested())
    {
        runSelfTests (*this);
        return;
    }

    commandLine = std::make_unique<juce::ArgumentList> (getApplicationName(), commandLineText);

    // The language is set before the window exists, so its texts and fonts start translated.
    localisation = std::make_unique<Localisation> (model);
    const auto language = chooseLanguage (*commandLine, getSystemLocaleCodes());
    model.getValueTree().setProperty (applicationTreeConstant::language, static_cast<int> (language), nullptr);

    mainWindow = std::make_unique<MainWindow> (getApplicationName());

    startUpdateCheck (getCommandLineParameterArray(), updater);
}

void Application::shutdown()
{
    mainWindow.reset();
    updater.reset();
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
