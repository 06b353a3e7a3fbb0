/*
 * Decides at construction whether the feedback prompt is due, and puts the answer in the model as
 * a flag. The times it judges by live in a small settings tree whose changes are written to file
 * by a listener, so a stamp needs no separate save call. Later, a dismiss or give-feedback action
 * clears the flag and stamps the matching time. giveFeedback() opens the survey first and posts
 * its action only when the page opened, so a failed launch leaves the times as they were.
 */
#include "orbisel/UserFeedbackController.h"
#include "orbisel/Actions.h"

#include <kestrane/files/ApplicationDataDirectory.h>
#include <kestrane/files/FileReplacement.h>
#include <kestrane/files/SettingsFile.h>

namespace orbisel
{
namespace feedback = feedbackTreeConstant;

namespace
{
    const juce::String requestFeedbackOption { "--request-feedback" };
    const juce::String surveyPath { "/s3/7104757/Orbisel-Hub-In-App-Feedback-Windows" };

    /** Fills what a caller left empty with the running program's. */
    UserFeedbackController::Environment completed (UserFeedbackController::Environment environment)
    {
        if (! environment.now)
            environment.now = [] { return juce::Time::getCurrentTime(); };

        // Fields already filled stay as they are, so passing an environment through here twice
        // changes nothing.
        if (environment.settingsFile == juce::File())
            environment.settingsFile = UserFeedbackController::getDefaultSettingsFile();

        return environment;
    }
} // namespace

//==============================================================================
UserFeedbackController::Environment UserFeedbackController::Environment::ofRunningProgram()
{
    // The two empty fields are the ones completed() fills in.
    return completed ({ juce::JUCEApplicationBase::getCommandLineParameterArray(), {}, {} });
}

//==============================================================================
UserFeedbackController::FeedbackSettingsCache::FeedbackSettingsCache (juce::File settingsFile, std::function<juce::Time()> clock)
    : file (std::move (settingsFile))
    , now (std::move (clock))
{
    // A damaged file is treated as missing, so that it does not bring the prompt back at every
    // start for ever; it is kept aside rather than lost.
    tree = kestrane::readSettingsTreeOrSetAside (file, feedback::feedbackTreeType, "Feedback settings " + file.getFullPathName() + " are damaged");

    // An invalid tree means that the file was missing or set aside as damaged; both count as a
    // first run.
    const auto firstRun = ! tree.isValid();

    if (firstRun)
        tree = juce::ValueTree (feedback::feedbackTreeType);

    // Attached before the first stamp, so that stamp already reaches the file.
    tree.addListener (this);

    // The first prompt comes a dismissal interval after the first start.
    if (firstRun)
        stamp (feedback::lastDismissal);
}

UserFeedbackController::FeedbackSettingsCache::~FeedbackSettingsCache()
{
    tree.removeListener (this);
}

void UserFeedbackController::FeedbackSettingsCache::stamp (const juce::Identifier& child)
{
    // The time is kept as ISO 8601 text, which getTime() parses back. Setting the property leads
    // to valueTreePropertyChanged() and a write, unless the text is the same as before: then JUCE
    // reports no change.
    tree.getOrCreateChildWithName (child, nullptr).setProperty (feedback::time, now().toISO8601 (true), nullptr);
}

// A child that was never stamped also reads as 1970: with no submission on record, only the
// dismissal time holds the prompt back.
juce::Time UserFeedbackController::FeedbackSettingsCache::getTime (const juce::Identifier& child) const
{
    // Text that is not a time reads as 1970, which makes the prompt due rather than suppress it.
    return juce::Time::fromISO8601 (tree.getChildWithName (child).getProperty (feedback::time).toString());
}

void UserFeedbackController::FeedbackSettingsCache::valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&)
{
    write();
}

void UserFeedbackController::FeedbackSettingsCache::write()
{
    const auto folder = file.getParentDirectory();

    if (const auto created = folder.createDirectory(); created.failed())
    {
        juce::Logger::writeToLog ("Could not create " + folder.getFullPathName() + ": " + created.getErrorMessage());
        // The stamp stays in memory for this run, but the next start finds only what the file held
        // before.
        return;
    }

    // The framework's default XML format: header, empty line, CR LF line ends.
    const auto text = tree.toXmlString();
    const auto written = kestrane::replaceFileText (file, text);

    if (written.failed())
        juce::Logger::writeToLog ("Could not write " + file.getFullPathName() + ": " + written.getErrorMessage());
}

//==============================================================================
UserFeedbackController::UserFeedbackController (Model modelToUse, const kestrane::AsyncActionDispatcher& applicationDispatcher)
    : UserFeedbackController (std::move (modelToUse), applicationDispatcher, Environment::ofRunningProgram())
{
}

// The settings cache is built from environment during member initialisation, so environment must
// be declared before it in the class.
UserFeedbackController::UserFeedbackController (Model modelToUse, const kestrane::AsyncActionDispatcher& applicationDispatcher, Environment environmentToUse)
    : model (std::move (modelToUse))
    , dispatcher (applicationDispatcher)
    , environment (completed (std::move (environmentToUse)))
    , settings (std::make_unique<FeedbackSettingsCache> (environment.settingsFile, environment.now))
{
    dispatcher.addListener (this);
    // This class does not compute the flag again, so a prompt that falls due during a long run
    // waits for the next controller.
    model.getValueTree().setProperty (applicationTreeConstant::userFeedbackIsOverdue, isFeedbackOverdue(), nullptr);
}

UserFeedbackController::~UserFeedbackController()
{
    dispatcher.removeListener (this);
}

bool UserFeedbackController::isFeedbackOverdue() const
{
    // A whole argument has to match, case included; it overrides both intervals.
    if (environment.arguments.contains (requestFeedbackOption))
        return true;

    const auto now = environment.now();
    const auto sinceSubmission = now - settings->getTime (feedback::lastSubmission);
    const auto sinceDismissal = now - settings->getTime (feedback::lastDismissal);

    // Both intervals must have passed, and a wait of exactly the limit counts. One day short on
    // either side keeps the prompt back.
    return sinceSubmission >= juce::RelativeTime::days (daysBetweenSubmissions)
           && sinceDismissal >= juce::RelativeTime::days (daysAfterDismissal);
}

void UserFeedbackController::actionListener (const juce::Message& action)
{
    // Points at the time to stamp; other actions return early and touch neither the model nor the
    // file.
    const juce::Identifier* stamped = nullptr;

    if (dynamic_cast<const actions::DismissFeedback*> (&action) != nullptr)
        stamped = &feedback::lastDismissal;
    else if (dynamic_cast<const actions::GiveFeedback*> (&action) != nullptr)
        stamped = &feedback::lastSubmission;
    else
        return;

    // The banner goes at once; the stamp follows.
    model.getValueTree().setProperty (applicationTreeConstant::userFeedbackIsOverdue, false, nullptr);
    // The file is written on this thread before stamp() returns.
    settings->stamp (*stamped);
}

juce::File UserFeedbackController::getDefaultSettingsFile()
{
    return kestrane::getApplicationDataDirectory().getChildFile ("Feedback").getChildFile ("feedback.xml");
}

//==============================================================================
juce::URL getFeedbackSurveyAddress()
{
    // The path brings its own slash, so a server address with or without a trailing one gives the
    // same result.
    return juce::URL (juce::String (ORBISEL_FEEDBACK_SURVEY_SERVER).trimCharactersAtEnd ("/") + surveyPath);
}

void giveFeedback (const kestrane::AsyncActionDispatcher& dispatcher, UrlLauncher& launcher, std::function<void (bool)> answered)
{
    // A dispatcher of its own, since the answer comes later; it must outlive the delivery of
    // what it posts, so a message behind the action holds it until then.
    auto poster = std::make_shared<kestrane::AsyncActionDispatcher> (dispatcher);

    launcher.open (getFeedbackSurveyAddress(), [poster, answered = std::move (answered)] (bool opened) {
        if (opened)
        {
            poster->dispatch (std::make_unique<actions::GiveFeedback>());
            juce::MessageManager::callAsync ([poster] {});
        }

        // The caller hears of a failed launch too; an empty function is allowed.
        if (answered)
            answered (opened);
    });
}
} // namespace orbisel
