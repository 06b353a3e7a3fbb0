#pragma once

#include "orbisel/AdaMediator.h"
#include "orbisel/Localisation.h"
#include "orbisel/Model.h"
#include "orbisel/Updater.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace orbisel
{
class MainWindow;
class TestCentre;
class VirtualDeviceConnector;

/** Installed as the framework's crash handler: writes the crash report on the crashing thread. */
void writeCrashLog (void* platformInformation);

class Application : public juce::JUCEApplication
{
public:
    Application();
    ~Application() override;

    const juce::String getApplicationName() override;
    const juce::String getApplicationVersion() override;
    bool moreThanOneInstanceAllowed() override;

    void initialise (const juce::String& commandLine) override;
    void shutdown() override;
    void systemRequestedQuit() override;
    void anotherInstanceStarted (const juce::String& commandLine) override;

private:
    // Declaration order is construction order; destruction runs the other way.
    Model model;
    // Waits for the devices already present before the constructor returns.
    AdaMediator adaMediator;
    std::unique_ptr<juce::ArgumentList> commandLine;
    std::unique_ptr<Localisation> localisation;
    std::unique_ptr<MainWindow> mainWindow;
    // Only under the remote control; it listens to the window's keys, so it goes first.
    std::unique_ptr<VirtualDeviceConnector> virtualDeviceConnector;
    std::unique_ptr<Updater> updater;
    std::unique_ptr<TestCentre> testCentre;
};
} // namespace orbisel
