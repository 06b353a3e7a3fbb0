#pragma once

#include "LifecycleLog.h"
#include "orbisel/AdaMediator.h"
#include "orbisel/ApplicationMutex.h"
#include "orbisel/EnhancePresetAutoSave.h"
#include "orbisel/Localisation.h"
#include "orbisel/Model.h"
#include "orbisel/PushNotifier.h"
#include "orbisel/Updater.h"
#include "orbisel/UserFeedbackController.h"

#include <kestrane/events/AsyncActionDispatcher.h>
#include <orbisel/main-window/ThemeManager.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace orbisel
{
class MainWindow;
class TestCentre;
class VirtualDeviceConnector;

/** Installed as the crash hook: writes the crash report on the crashing thread. */
void writeCrashLog (void* platformInformation);

/** Orbisel Hub's application object: owns the program's long-lived services, builds them in a
    fixed order, opens the main window and starts the update check, and tears everything down
    again in a fixed order. The framework owns it; everything here runs on the message thread. */
class Application : public juce::JUCEApplication
{
public:
    /** Waits for the devices already present (the device mediator finds and reads them). */
    Application();
    ~Application() override;

    static juce::JUCEApplicationBase* createInstance();

    const juce::String getApplicationName() override;
    const juce::String getApplicationVersion() override;
    bool moreThanOneInstanceAllowed() override;

    void initialise (const juce::String& commandLine) override;
    void shutdown() override;
    void systemRequestedQuit() override;
    void anotherInstanceStarted (const juce::String& commandLine) override;

private:
    // Declaration order is construction order; destruction runs the other way, so the window
    // and the services it reads go before the model and the devices.
    std::unique_ptr<ApplicationMutex> instanceMutex;
    Model model;
    LifecycleLog lifecycleLog { model };
    AdaMediator adaMediator;
    PushNotifier pushNotifier { model };
    enhance::EnhancePresetAutoSave presetAutoSave { model };
    kestrane::AsyncActionDispatcher dispatcher;
    // Reads "theme.xml" into the model before the window's look and feel reads the scheme.
    ThemeManager themeManager { model };

    std::unique_ptr<juce::ArgumentList> commandLine;
    std::unique_ptr<Localisation> localisation;
    std::unique_ptr<UserFeedbackController> feedbackController;
    std::unique_ptr<MainWindow> mainWindow;
    // Only under the remote control; it listens to the window's keys, so it goes first.
    std::unique_ptr<VirtualDeviceConnector> virtualDeviceConnector;
    std::unique_ptr<Updater> updater;
    std::unique_ptr<TestCentre> testCentre;
};
} // namespace orbisel
