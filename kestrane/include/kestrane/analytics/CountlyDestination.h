#pragma once

#include "kestrane/analytics/SystemDescription.h"
#include "kestrane/analytics/ThreadedDestination.h"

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
    declined, and kept on disk, untouched, while the question is open. A withdrawal discards
    too, also after a grant, and with it whatever this run recorded before and has not sent. */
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
class CountlyDestination : public ThreadedDestination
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

    /** Hold changes nothing; send takes effect only while the backlog is held. Discard deletes
        the earlier run's files at once and keeps every event recorded so far from being sent
        or saved, whatever was decided before, also one in a request still connecting; events
        recorded afterwards go as usual. */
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
    /** False without sending when a withdrawal came after `withdrawalsSeen` was read, since
        what the parameters carry was chosen before it; false as well when one comes before the
        request has connected, which it then never does. */
    bool sendRequest (const juce::StringPairArray& parameters, int withdrawalsSeen);
    BacklogPolicy waitForBacklogDecision();
    void writeEvents (const std::deque<AnalyticsEvent>& events) const;
    void removeAcceptedBacklog (int numAccepted);

    /** Whether the event at this place of the base's queue (counted from the front of the
        queue as it was at the worker's start) may still be sent. */
    bool isSendable (juce::uint64 queuePosition, const AnalyticsEvent& event, BacklogPolicy policy, std::optional<juce::uint32> withdrawnAt) const;

    const juce::String applicationKey;
    const juce::URL requestAddress;
    const juce::File eventsFile;
    const UserSource& user;
    const juce::StringPairArray metrics;
    const juce::String checksumSalt;

    /** One request and its answer, on a thread of its own that nobody waits for at the end. */
    struct Exchange;

    // The stop flag and the request in flight, so stopping or a withdrawal can let go of what
    // the worker waits on. Only the worker replaces the exchange. Taken before the backlog lock.
    juce::CriticalSection requestLock;
    bool stopped = false;
    std::shared_ptr<Exchange> currentExchange;

    mutable std::mutex crashMutex;
    juce::var pendingCrashReport;
    juce::File crashReportSource;

    // The backlog decision, which the worker waits for before it restores saved events.
    std::mutex backlogMutex;
    std::condition_variable backlogDecided;
    BacklogPolicy backlogPolicy = BacklogPolicy::hold;
    bool stopWaitingForBacklog = false;
    bool backlogTaken = false;

    // Also under the backlog lock: the framework's millisecond counter at the last withdrawal.
    // This run's events carry the counter of their recording, so it tells which came before.
    std::optional<juce::uint32> withdrawnAt;
    int numWithdrawals = 0;

    // Worker only (and the saving after it stopped). The base keeps one queue, restored events
    // first, and always sends and removes from its front, so a place in it tells the restored
    // events (whose times are another run's) from this run's.
    std::deque<AnalyticsEvent> unacceptedBacklog;
    juce::uint64 numRestored = 0;
    juce::uint64 numRemoved = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CountlyDestination)
};
} // namespace kestrane::analytics
