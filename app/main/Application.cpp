#include "Application.h"

#include "orbisel/ApplicationInfo.h"
#include "orbisel/MainWindow.h"
#include "orbisel/SelfTestRunner.h"
#include "orbisel/TestCentre.h"
#include "orbisel/VirtualDeviceConnector.h"

#include <kestrane/analytics/CrashLog.h>
#include <kestrane/files/ApplicationDataDirectory.h>

namespace orbisel
{
/** The framework's crash hook, on the crashing thread: only writes the crash report, which the
    next start sends. */
void writeCrashLog (void* platformInformation)
{
    kestrane::analytics::writeCrashLog (platformInformation);
}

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

    // The report's text is made now, while the program is healthy; the handler only fills in
    // the crash.
    kestrane::analytics::prepareCrashLog (kestrane::getApplicationDataDirectory().getChildFile ("Analytics").getChildFile ("crash-log.json"),
                                          kestrane::analytics::SystemDescription::ofThisSystem (getApplicationVersion()));
    juce::SystemStats::setApplicationCrashHandler (writeCrashLog);

    adaMediator.setModel (model);

    commandLine = std::make_unique<juce::ArgumentList> (getApplicationName(), commandLineText);

    // The language is set before the window exists, so its texts and fonts start translated.
    localisation = std::make_unique<Localisation> (model);
    const auto language = chooseLanguage (*commandLine, getSystemLocaleCodes());
    model.getValueTree().setProperty (applicationTreeConstant::language, static_cast<int> (language), nullptr);

    mainWindow = std::make_unique<MainWindow> (getApplicationName());

    // A test fixture driving the application may plug simulated devices in from the keyboard.
    // It listens on the window itself, which hears keys even when nothing inside has the focus.
    if (kestrane::e2e::findTestPortOption (getCommandLineParameterArray()).has_value())
        virtualDeviceConnector = std::make_unique<VirtualDeviceConnector> (adaMediator, model, *mainWindow);

    testCentre = std::make_unique<TestCentre> (adaMediator);

    startUpdateCheck (getCommandLineParameterArray(), updater);
}

void Application::shutdown()
{
    virtualDeviceConnector.reset();
    mainWindow.reset();
    updater.reset();
    testCentre.reset();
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
