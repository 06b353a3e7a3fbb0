#pragma once

#include "kestrane/analytics/SystemDescription.h"

#include <juce_analytics/juce_analytics.h>

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace kestrane::analytics
{
/** Who the requests speak for: the anonymous device id and the custom user details. The
    session control is the one in the program. */
class UserSource
{
public:
    virtual ~UserSource() = default;

    /** Fixed before any destination exists; read without a lock. */
    virtual juce::String getDeviceId() const = 0;

    /** A copy, taken under the source's own lock; called from the destination's worker. */
    virtual juce::StringPairArray getUserDetails() const = 0;
};

/** What happens to what an earlier run left behind (its unsent events and its crash report):
    sent only once the user has granted consent in this run, deleted unsent once the user has
    declined, and kept on disk, untouched, while the question is open. */
enum class BacklogPolicy
{
    hold,
    send,
    discard,
};

/** A named event as the server receives it. */
struct CountlyEvent
{
    juce::String key;
    std::optional<double> dur;
    std::optional<double> sum;
    int count = 1;
    juce::int64 timestamp = 0; // seconds since 1970
    std::vector<std::pair<juce::String, juce::String>> segmentation;

    /** From the event's parameters "dur", "sum", "count", "timestamp" and every "_seg_" key;
        `batchTime` is the timestamp when the parameters give none. Keys compare exactly. */
    static CountlyEvent fromEvent (const juce::AnalyticsDestination::AnalyticsEvent& event, juce::int64 batchTime);

    juce::var toVar() const;
};

/** Sends the framework's analytics events to a Countly server: batches of at most 20 as
    form-encoded POSTs to "<server>/i" from its worker "CountlyAnalyticsThread"; events left when
    it stops go to "events.json", which a later run sends; a crash report handed over is sent
    before the next batch.

    Made and destroyed on the message thread, which also hands over the crash report and the
    backlog policy; everything else runs on the worker. Owned by the framework's analytics
    object once added to it. */
class CountlyDestination : public juce::ThreadedAnalyticsDestination
{
public:
    static constexpr int maximumBatchSize = 20;
    static constexpr int batchPeriodMs = 1000;
    static constexpr int stopTimeoutMs = 1000;
    static constexpr int responsePrefixBytes = 128;

    /** The largest "events.json" read back: weeks of sessions kept while the server was out
        of reach. A larger file is set aside unread. */
    static constexpr std::size_t maxEventsFileSize = 16 * 1024 * 1024;

    /** Starts the worker. The backlog is held until setBacklogPolicy says otherwise. */
    CountlyDestination (const juce::File& dataFolder,
                        const UserSource& user,
                        const juce::String& applicationKey,
                        const juce::URL& serverAddress,
                        const juce::String& checksumSalt,
                        const SystemDescription& system);

    /** Stops the worker (cancelling a request in flight) and saves what is still queued. */
    ~CountlyDestination() override;

    int getMaximumBatchSize() override;
    bool logBatchedEvents (const juce::Array<AnalyticsEvent>& events) override;
    void stopLoggingEvents() override;

    /** The first decision other than hold is final. */
    void setBacklogPolicy (BacklogPolicy policy);

    /** A crash report of an earlier run and the file it came from, which is deleted once the
        server has accepted the report. A void report counts as none. */
    void setCrashReport (const juce::var& report, const juce::File& source);
    bool hasPendingCrashReport() const;

    /** The base address without its parameters and trailing "/" characters, then "i". */
    const juce::URL& getRequestAddress() const noexcept
    {
        return requestAddress;
    }

    /** The request for a batch, before the salt's checksum: the base parameters, then what the
        session events set, then the named events. */
    juce::StringPairArray makeBatchParameters (const juce::Array<AnalyticsEvent>& events) const;

    /** "sdk_version", "app_key", "device_id" and, when there are custom details, "user_details". */
    juce::StringPairArray makeBaseParameters() const;

    /** Accepted means an HTTP 2xx status and "success", in any letter case, among the first 128
        bytes of the body. */
    static bool isAcceptedResponse (int statusCode, const juce::String& bodyPrefix);

    static juce::var eventsToVar (const std::deque<AnalyticsEvent>& events);
    static std::deque<AnalyticsEvent> eventsFromVar (const juce::var& document);

private:
    void saveUnloggedEvents (const std::deque<AnalyticsEvent>& eventsToSave) override;
    void restoreUnloggedEvents (std::deque<AnalyticsEvent>& restoredEventQueue) override;

    void sendPendingCrashReport();
    bool sendRequest (const juce::StringPairArray& parameters);
    BacklogPolicy waitForBacklogDecision();
    void writeEvents (const std::deque<AnalyticsEvent>& events) const;
    void removeAcceptedBacklog (int numAccepted);

    const juce::String applicationKey;
    const juce::URL requestAddress;
    const juce::File eventsFile;
    const UserSource& user;
    const juce::StringPairArray metrics;
    const juce::String checksumSalt;

    // The stop flag and the request in flight, so stopping can cancel what the worker waits on.
    juce::CriticalSection requestLock;
    bool stopped = false;
    std::unique_ptr<juce::WebInputStream> currentRequest;

    mutable std::mutex crashMutex;
    juce::var pendingCrashReport;
    juce::File crashReportSource;

    // The backlog decision, which the worker waits for before it restores saved events.
    std::mutex backlogMutex;
    std::condition_variable backlogDecided;
    BacklogPolicy backlogPolicy = BacklogPolicy::hold;
    bool stopWaitingForBacklog = false;
    bool backlogTaken = false;

    // Worker only: restored events the server has not accepted yet; they lead the queue.
    std::deque<AnalyticsEvent> unacceptedBacklog;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CountlyDestination)
};
} // namespace kestrane::analytics
