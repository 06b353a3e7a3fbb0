#pragma once

#include "orbisel/Model.h"
#include "orbisel/UrlLauncher.h"

#include <kestrane/events/AsyncActionDispatcher.h>

#include <juce_data_structures/juce_data_structures.h>

#include <functional>
#include <memory>

namespace orbisel
{
namespace feedbackTreeConstant
{
    inline const juce::Identifier feedbackTreeType { "Feedback" };
    inline const juce::Identifier lastSubmission { "LastSubmission" };
    inline const juce::Identifier lastDismissal { "LastDismissal" };
    /** Local time in ISO 8601 with separators, milliseconds and the offset from UTC. */
    inline const juce::Identifier time { "time" };
} // namespace feedbackTreeConstant

/** Decides once, at start-up, whether the feedback prompt is due, publishes that in the Model's
    root property "userFeedbackIsOverdue", and records the user's answer to the prompt in
    "feedback.xml".

    The application creates it after the language and before the main window, and deletes it in
    shutdown, after the message loop has ended. Message thread only. */
class UserFeedbackController : public kestrane::AsyncActionDispatcher::Listener
{
public:
    /** The prompt is due this long after feedback was given ... */
    static constexpr int daysBetweenSubmissions = 90;
    /** ... and at the earliest this long after it was last put off. */
    static constexpr int daysAfterDismissal = 14;

    /** What the controller takes from its surroundings; the defaults are the running program's. */
    struct Environment
    {
        /** The command-line arguments: an argument "--request-feedback" makes the prompt due. */
        juce::StringArray arguments;
        /** The clock of the stamps and of the due rule. */
        std::function<juce::Time()> now;
        juce::File settingsFile;

        static Environment ofRunningProgram();
    };

    /** The remembered times, a tree "Feedback" with the children "LastSubmission" and
        "LastDismissal", each with a "time". Every change of a time rewrites the settings file
        whole, atomically. Errors while writing are logged, not reported: the times then live
        only in memory for this run. */
    class FeedbackSettingsCache : private juce::ValueTree::Listener
    {
    public:
        /** Reads the settings file. Without one (the first run), or when it is damaged, starts a
            fresh tree and stamps "LastDismissal", which writes the file. A damaged file is kept
            beside it as "feedback.xml.damaged" before it is replaced. */
        FeedbackSettingsCache (juce::File settingsFile, std::function<juce::Time()> clock);
        ~FeedbackSettingsCache() override;

        FeedbackSettingsCache (const FeedbackSettingsCache&) = delete;
        FeedbackSettingsCache& operator= (const FeedbackSettingsCache&) = delete;

        /** Sets the child's "time" to now, creating the child when missing. */
        void stamp (const juce::Identifier& child);

        /** The child's time; 1 January 1970 when the child, its time or a readable time is missing. */
        juce::Time getTime (const juce::Identifier& child) const;

        juce::ValueTree getTree() const
        {
            return tree;
        }
        const juce::File& getFile() const noexcept
        {
            return file;
        }

    private:
        void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override;
        void write();

        juce::File file;
        std::function<juce::Time()> now;
        juce::ValueTree tree;
    };

    /** Listens to actions through a dispatcher made from the application's, and sets
        "userFeedbackIsOverdue" from isFeedbackOverdue. */
    UserFeedbackController (Model model, const kestrane::AsyncActionDispatcher& applicationDispatcher);
    UserFeedbackController (Model model, const kestrane::AsyncActionDispatcher& applicationDispatcher, Environment environment);
    ~UserFeedbackController() override;

    UserFeedbackController (const UserFeedbackController&) = delete;
    UserFeedbackController& operator= (const UserFeedbackController&) = delete;

    /** True with "--request-feedback"; otherwise when feedback was last given at least 90 days ago
        and the prompt last put off at least 14 days ago (a time not known counts as 1970). */
    bool isFeedbackOverdue() const;

    /** GiveFeedback and DismissFeedback clear "userFeedbackIsOverdue", then stamp the submission
        or the dismissal; other actions are not ours. */
    void actionListener (const juce::Message& action) override;

    const FeedbackSettingsCache& getSettingsCache() const noexcept
    {
        return *settings;
    }

    /** "feedback.xml" in the folder "Feedback" of the application's settings folder. */
    static juce::File getDefaultSettingsFile();

private:
    Model model;
    kestrane::AsyncActionDispatcher dispatcher;
    Environment environment;
    std::unique_ptr<FeedbackSettingsCache> settings;
};

/** The feedback survey: the survey service's address (a build setting) and the survey's path. */
juce::URL getFeedbackSurveyAddress();

/** What "Give feedback" does: opens the survey page and, only once the launcher reports that
    it opened, posts actions::GiveFeedback through a dispatcher that shares `dispatcher`'s
    listeners. After a failed launch nothing is posted, so the prompt stays and nothing is
    stamped. Returns at once; `answered` (which may be empty) hears the launcher's answer, on
    the message thread, after the action is posted. Message thread. */
void giveFeedback (const kestrane::AsyncActionDispatcher& dispatcher,
                   UrlLauncher& launcher = UrlLauncher::get(),
                   std::function<void (bool opened)> answered = {});
} // namespace orbisel
