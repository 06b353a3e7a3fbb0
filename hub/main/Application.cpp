#include "Application.h"
#include "DisplayLoss.h"
#include "QuitSignals.h"

#include "orbisel/ApplicationInfo.h"
#include "orbisel/SelfTestRunner.h"
#include "orbisel/TestCentre.h"
#include "orbisel/VirtualDeviceConnector.h"
#include "orbisel/main-window/MainWindow.h"

#include <kestrane/analytics/CrashLog.h>
#include <kestrane/files/ApplicationDataDirectory.h>

namespace orbisel
{
/** The crash hook, on the crashing thread: only writes the crash report, which the next start
    sends. */
void writeCrashLog (void* platformInformation)
{
    kestrane::analytics::writeCrashLog (platformInformation);
}

Application::Application()
    : instanceMutex (ApplicationMutex::create (applicationMutexName))
{
    lifecycleLog.step ("constructed");
}

// Members go in reverse order of declaration; what shutdown left is released here.
Application::~Application()
{
    lifecycleLog.step ("destroying");
}

juce::JUCEApplicationBase* Application::createInstance()
{
    // The framework is up (it took SIGINT while starting) and the constructor, which waits for
    // the devices, is next: from here on a second signal ends the process at once.
    installQuitSignalHandlers();
    return new Application();
}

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
    quitInOrderWhenTheDisplayIsLost();

    if (isSelfTestRequested())
    {
        lifecycleLog.step ("self-test run");
        runSelfTests (*this);
        return;
    }

    // The report's text is made now, while the program is healthy; the handler only fills in
    // the crash.
    kestrane::analytics::prepareCrashLog (kestrane::getApplicationDataDirectory().getChildFile ("Analytics").getChildFile ("crash-log.json"),
                                          kestrane::analytics::SystemDescription::ofThisSystem (getApplicationVersion()));
    kestrane::analytics::installCrashHandler (writeCrashLog);

    lifecycleLog.step ("crash handler installed");

    adaMediator.setModel (model);
    lifecycleLog.step ("model given to the device mediator");

    commandLine = std::make_unique<juce::ArgumentList> (getApplicationName(), commandLineText);

    // The language is set before the window exists, so its texts and fonts start translated.
    localisation = std::make_unique<Localisation> (model);
    const auto language = chooseLanguage (*commandLine, getSystemLocaleCodes());
    model.getValueTree().setProperty (applicationTreeConstant::language, static_cast<int> (language), nullptr);

    feedbackController = std::make_unique<UserFeedbackController> (model, dispatcher);

    mainWindow = std::make_unique<MainWindow> (getApplicationName(), model, dispatcher);
    lifecycleLog.step ("window created");
    if (lifecycleLog.isEnabled())
        mainWindow->onPagePainted = [this] (PageController::Page page) { lifecycleLog.step ((juce::String ("page painted: ") + toString (page)).toRawUTF8()); };

    // A test fixture driving the application may plug simulated devices in from the keyboard.
    // It listens on the window itself, which outlives every content tree and hears keys even
    // when nothing inside has the focus.
    if (kestrane::e2e::findTestPortOption (getCommandLineParameterArray()).has_value())
        virtualDeviceConnector = std::make_unique<VirtualDeviceConnector> (adaMediator, model, *mainWindow);

    testCentre = std::make_unique<TestCentre> (adaMediator);
    lifecycleLog.step ("test centre created");

    startUpdateCheck (getCommandLineParameterArray(), updater);
    lifecycleLog.step (updater != nullptr ? "update check started" : "update check bypassed");
}

void Application::shutdown()
{
    // Each slot is emptied before its object goes (unique_ptr::reset does both in that order).
    virtualDeviceConnector.reset();
    feedbackController.reset();
    lifecycleLog.step ("feedback controller deleted");
    mainWindow.reset();
    lifecycleLog.step ("window deleted");
    updater.reset();
    lifecycleLog.step ("updater deleted");
    testCentre.reset();
    lifecycleLog.step ("test centre deleted");

    // Quit in order, yet not as asked.
    if (wasTheDisplayLost())
        setApplicationReturnValue (1);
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
