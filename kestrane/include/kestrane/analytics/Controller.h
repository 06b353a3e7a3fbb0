#pragma once

#include "kestrane/analytics/Configuration.h"
#include "kestrane/analytics/CountlyController.h"
#include "kestrane/analytics/Model.h"
#include "kestrane/files/FileObserver.h"

#include <memory>

namespace kestrane::analytics
{
/** Switches analytics on and off by the user's consent: keeps the consent in "analytics.xml"
    (and reads it again when another process changes it), suspends the framework's analytics
    object while there is no consent, and opens and closes sessions for the main window, which
    owns this for its whole life. Message thread only. */
class Controller : public Model::Listener
{
public:
    /** How often the consent file is looked at where the system cannot watch it. */
    static constexpr int consentFilePollMs = 200;

    /** Reads the consent file, decides the suspension, hands an earlier run's crash report to
        the destination and starts listening to the model. */
    Controller (const Model& model, const CountlySettings& settings);

    /** Ends an open session (its report is saved when it cannot be sent), then stops the
        destination. */
    ~Controller() override;

    void consentChanged (Model& model) override;

    /** A session while the main window is the active one, with consent. */
    void beginSession();
    void endSession();

    void setUserDetail (const juce::String& key, const juce::String& value);

    CountlyController& getSessionControl() noexcept
    {
        return *sessionControl;
    }
    const juce::File& getConsentFile() const noexcept
    {
        return consentFile;
    }

private:
    void loadConsentFile();
    void writeConsentFile() const;
    void applyConsent();
    bool isSuspended() const;

    Model model;
    Model::Consent appliedConsent = Model::Consent::notAnswered;
    juce::File consentFile;
    FileObserver observer;
    std::unique_ptr<CountlyController> sessionControl;
};

/** Creates the controller for the main window: the build's server and key, the folder
    "Analytics" of the application's data folder, the application's version; then sets the user
    detail "cpu_model". */
void setUpAnalyticsDestination (std::unique_ptr<Controller>& owner, const Model& model);
} // namespace kestrane::analytics
