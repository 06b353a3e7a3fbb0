#pragma once

#include "kestrane/analytics/Configuration.h"
#include "kestrane/analytics/CountlyDestination.h"
#include "kestrane/events/FrameTimer.h"

#include <juce_events/juce_events.h>

#include <functional>
#include <mutex>

namespace kestrane::analytics
{
/** The session control: a session is open while its timer runs, with a heartbeat every minute.
    Holds the anonymous device id ("user.id") and the custom user details, creates the Countly
    destination and gives it to the framework's analytics object, and removes every destination
    of that object when it goes.

    Message thread only, except getUserDetails, which the destination's worker calls. */
class CountlyController : public FrameTimer
    , public UserSource
{
public:
    static constexpr int heartbeatIntervalMs = 60000;

    explicit CountlyController (const CountlySettings& settings);
    ~CountlyController() override;

    /** Opens or closes a session; nothing while suspended or when it already is so. */
    void setSessionActive (bool shouldBeActive);
    bool isSessionActive() const
    {
        return isTimerRunning();
    }

    /** Sets the framework's analytics object's suspension too: while suspended, nothing is
        recorded. */
    void setSuspended (bool shouldBeSuspended);
    bool isSuspended() const noexcept
    {
        return suspended;
    }

    void setUserDetail (const juce::String& key, const juce::String& value);
    juce::StringPairArray getUserDetails() const override;
    juce::String getDeviceId() const override
    {
        return deviceId;
    }

    /** Hands the crash report of an earlier run ("crash-log.json") to the Countly destination,
        which deletes the file once the server has accepted it. A file that does not parse, or
        is not a regular file within the settings limits, is logged, kept and tried again at the
        next start. */
    void queueCrashLog (const juce::File& crashFile);

    /** Tells the Countly destination what to do with what an earlier run left behind. */
    void setBacklogPolicy (BacklogPolicy policy);

    /** The Countly destination, or null when the framework's analytics object has none. */
    CountlyDestination* getDestination() const;

    /** The heartbeat: reports the seconds since the last report. Public so that tests can drive
        it with their own clock instead of waiting a minute. */
    void timerCallback() override;

    /** The id in "user.id": its hexadecimal digits in order as 16 bytes, others skipped, missing
        bytes zero. All zero (or no digits) is no id. */
    static juce::Uuid parseDeviceId (const juce::String& text);

private:
    juce::int64 now() const
    {
        return clock();
    }
    void endSession();
    void logSessionEvent (int eventType, juce::int64 reportTime);

    std::function<juce::int64()> clock;
    juce::int64 lastReportTime;
    double lastSpanSeconds = 0;

    juce::File deviceIdFile;
    juce::String deviceId;

    mutable std::mutex userDetailsMutex;
    juce::StringPairArray userDetails { true };

    bool suspended = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CountlyController)
};
} // namespace kestrane::analytics
