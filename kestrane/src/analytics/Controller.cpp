#include "kestrane/analytics/Controller.h"

#include "kestrane/analytics/CommandLine.h"
#include "kestrane/files/ApplicationDataDirectory.h"
#include "kestrane/files/FileReplacement.h"
#include "kestrane/files/SettingsFile.h"

#include <juce_events/juce_events.h>

#include <utility>

namespace kestrane::analytics
{
namespace
{
    using Consent = Model::Consent;

    /** Makes `target` hold what `source` holds: children of each type get the same treatment,
        then the properties are replaced (ones the source lacks go). */
    void merge (juce::ValueTree target, const juce::ValueTree& source)
    {
        for (const auto& sourceChild : source)
        {
            auto targetChild = target.getChildWithName (sourceChild.getType());

            if (! targetChild.isValid())
            {
                targetChild = juce::ValueTree { sourceChild.getType() };
                target.appendChild (targetChild, nullptr);
            }

            merge (targetChild, sourceChild);
        }

        target.copyPropertiesFrom (source, nullptr);
    }
} // namespace

Controller::Controller (const Model& modelToUse, const CountlySettings& settings)
    : model (modelToUse)
    , consentFile (settings.dataFolder.getChildFile ("analytics.xml"))
    , observer (consentFile, juce::RelativeTime::milliseconds (consentFilePollMs))
{
    // The destination's worker starts here, before the consent is known; it keeps an earlier
    // run's events on disk until it is told what the consent says.
    auto countlySettings = settings;
    countlySettings.startSuspended = false;
    sessionControl = std::make_unique<CountlyController> (countlySettings);

    loadConsentFile();

    sessionControl->setSuspended (isSuspended());
    sessionControl->queueCrashLog (settings.dataFolder.getChildFile ("crash-log.json"));
    applyConsent();

    model.addListener (this);
    observer.callback = [this] { loadConsentFile(); };
}

Controller::~Controller()
{
    if (! isSuspended() && sessionControl->isSessionActive())
        sessionControl->setSessionActive (false);

    sessionControl.reset();
}

bool Controller::isSuspended() const
{
    return ! isOptionGiven (testAnalyticsOption) && model.getConsent() != Consent::granted;
}

void Controller::applyConsent()
{
    const auto consent = model.getConsent();
    const auto previous = std::exchange (appliedConsent, consent);

    // An earlier run's events and crash report follow this run's answer.
    if (isOptionGiven (testAnalyticsOption) || consent == Consent::granted)
    {
        sessionControl->setBacklogPolicy (BacklogPolicy::send);
        return;
    }

    // Declined, or a grant taken back: from now on nothing recorded before goes out. Only at
    // the change itself, so the end report that follows it is not held back by a later read
    // of the same answer.
    if ((consent == Consent::declined && previous != Consent::declined) || previous == Consent::granted)
        sessionControl->setBacklogPolicy (BacklogPolicy::discard);
}

void Controller::consentChanged (Model&)
{
    const auto consent = model.getConsent();

    // Before the end report, which is the one thing of a withdrawn session still sent.
    applyConsent();

    // Withdrawn: the end report is queued while analytics is still on, so it is still sent.
    if (consent != Consent::granted && ! sessionControl->isSuspended() && sessionControl->isSessionActive())
        sessionControl->setSessionActive (false);

    sessionControl->setSuspended (isSuspended());

    if (consent == Consent::granted)
        sessionControl->setSessionActive (true);

    writeConsentFile();
}

void Controller::beginSession()
{
    sessionControl->setSessionActive (model.getConsent() == Consent::granted);
}

void Controller::endSession()
{
    if (! sessionControl->isSuspended() && sessionControl->isSessionActive())
        sessionControl->setSessionActive (false);
}

void Controller::setUserDetail (const juce::String& key, const juce::String& value)
{
    sessionControl->setUserDetail (key, value);
}

void Controller::loadConsentFile()
{
    if (isOptionGiven (testAnalyticsOption))
        return;

    // A file that is not a settings tree changes nothing. A changed answer reaches every
    // view's listeners, this controller's too, from the tree as it is merged.
    const auto read = readSettingsTree (consentFile);

    if (read.outcome == SettingsFileRead::Outcome::refused)
        juce::Logger::writeToLog ("Ignored the consent file " + consentFile.getFullPathName() + ": " + read.problem);

    if (! read.tree.isValid())
        return;

    auto parsed = read.tree;

    // The file holds the answer as the text "1" or "0", the tree as a bool: reading our own
    // write back must find the same value, not a text that the tree counts as a change.
    auto preferences = parsed.getChildWithName (Model::userPreferencesType);

    if (const auto* stored = preferences.getPropertyPointer (Model::userConsentsToAnalytics))
    {
        using Traits = ValueTreePropertyTraits<Consent>;
        const auto consent = Traits::fromVar (*stored);
        preferences.setProperty (Model::userConsentsToAnalytics, Traits::toVar (consent), nullptr);
    }

    merge (model.getTree(), parsed);
}

void Controller::writeConsentFile() const
{
    // The answer holds for this run whatever happens; a failed write keeps the old file, whose
    // answer the next run reads.
    consentFile.getParentDirectory().createDirectory();

    // The XML text ends its lines "\r\n".
    if (const auto written = replaceFileText (consentFile, model.getTree().toXmlString()); written.failed())
        juce::Logger::writeToLog ("Could not write the consent file: " + written.getErrorMessage());
}

void setUpAnalyticsDestination (std::unique_ptr<Controller>& owner, const Model& model)
{
    const auto& configuration = Configuration::get();

    CountlySettings settings;
    settings.serverAddress = getDefaultServerAddress();
    settings.applicationKey = configuration.applicationKey;
    settings.dataFolder = getApplicationDataDirectory().getChildFile ("Analytics");
    settings.checksumSalt = configuration.checksumSalt.value_or (juce::String());

    if (auto* application = juce::JUCEApplicationBase::getInstance())
        settings.applicationVersion = application->getApplicationVersion();

    owner = std::make_unique<Controller> (model, settings);
    owner->setUserDetail ("cpu_model", juce::SystemStats::getCpuModel());
}
} // namespace kestrane::analytics
