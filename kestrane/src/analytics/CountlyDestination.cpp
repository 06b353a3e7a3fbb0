#include "kestrane/analytics/CountlyDestination.h"

#include "kestrane/data/JsonDocument.h"
#include "kestrane/files/SettingsFile.h"
#include "kestrane/text/StrictText.h"

#include <juce_cryptography/juce_cryptography.h>
#include <utils/Utf8.h>

#include <thread>

namespace kestrane::analytics
{
namespace
{
    enum EventType
    {
        namedEvent = 0,
        beginSessionEvent = 1,
        endSessionEvent = 2,
        updateSessionEvent = 3,
    };

    constexpr auto sdkVersion = "16.02";

    juce::URL makeRequestAddress (const juce::URL& serverAddress)
    {
        auto base = serverAddress.toString (false);

        while (base.endsWithChar ('/'))
            base = base.dropLastCharacters (1);

        return juce::URL (base).getChildURL ("i");
    }

    juce::StringPairArray makeMetricsParameter (const SystemDescription& system)
    {
        juce::StringPairArray metrics;
        metrics.set ("metrics", juce::JSON::toString (system.toMetrics(), true));
        return metrics;
    }

    juce::var pairsToVar (const juce::StringPairArray& pairs)
    {
        juce::Array<juce::var> items;

        for (int i = 0; i < pairs.size(); ++i)
        {
            auto item = juce::DynamicObject::Ptr (new juce::DynamicObject());
            item->setProperty ("key", pairs.getAllKeys()[i]);
            item->setProperty ("value", pairs.getAllValues()[i]);
            items.add (juce::var (item.get()));
        }

        return items;
    }

    juce::StringPairArray pairsFromArray (const juce::Array<juce::var>& items)
    {
        juce::StringPairArray pairs;

        for (auto& item : items)
            pairs.set (JsonDocument::getString (item, "key"), JsonDocument::getString (item, "value"));

        return pairs;
    }
} // namespace

//==============================================================================
CountlyEvent CountlyEvent::fromEvent (const juce::AnalyticsDestination::AnalyticsEvent& event, juce::int64 batchTime)
{
    CountlyEvent result;
    result.key = event.name;
    result.timestamp = batchTime;

    const auto& keys = event.parameters.getAllKeys();
    const auto& values = event.parameters.getAllValues();

    // Exact comparisons: the framework's parameter list ignores case, the server does not.
    for (int i = 0; i < keys.size(); ++i)
    {
        const auto& key = keys[i];
        const auto& value = values[i];

        if (key == "dur")
            result.dur = value.getDoubleValue();
        else if (key == "sum")
            result.sum = value.getDoubleValue();
        else if (key == "count")
            result.count = value.getIntValue();
        else if (key == "timestamp")
            result.timestamp = value.getIntValue();

        if (key.contains ("_seg_"))
            result.segmentation.emplace_back (key.replace ("_seg_", {}), value);
    }

    return result;
}

juce::var CountlyEvent::toVar() const
{
    auto object = juce::DynamicObject::Ptr (new juce::DynamicObject());
    object->setProperty ("key", key);

    if (dur.has_value())
        object->setProperty ("dur", *dur);

    if (sum.has_value())
        object->setProperty ("sum", *sum);

    object->setProperty ("count", count);
    object->setProperty ("timestamp", timestamp);

    if (segmentation.empty())
    {
        object->setProperty ("segmentation", juce::var());
    }
    else
    {
        auto segments = juce::DynamicObject::Ptr (new juce::DynamicObject());

        for (auto& [name, value] : segmentation)
            segments->setProperty (name, value);

        object->setProperty ("segmentation", juce::var (segments.get()));
    }

    return juce::var (object.get());
}

//==============================================================================
/* Connecting may wait long on the network: for a name server that never answers, or for a
   server that never replies. Cancelling then waits as well, in the HTTP library, until the
   name lookup ends. So the request runs on a thread of its own, and stopping only lets go of
   it: the worker returns at once, the request is cancelled on yet another thread, and
   whichever of the two threads finishes last deletes it. A withdrawal lets go of it the same
   way, since what it carries was recorded before. */
struct CountlyDestination::Exchange : std::enable_shared_from_this<Exchange>
{
    explicit Exchange (const juce::URL& address)
        : stream (address, true)
    {
    }

    /** On the worker: the request's outcome, or false as soon as it is abandoned. */
    bool run()
    {
        std::thread ([self = shared_from_this()] { self->exchange(); }).detach();

        std::unique_lock lock (mutex);
        changed.wait (lock, [this] { return finished || abandoned; });
        return finished && ! abandoned && accepted;
    }

    /** Any thread; returns at once. */
    void abandon()
    {
        {
            const std::lock_guard lock (mutex);

            if (abandoned || finished)
                return; // nothing waits on the network any more

            abandoned = true;
        }

        changed.notify_all();
        std::thread ([self = shared_from_this()] { self->stream.cancel(); }).detach();
    }

    /** On its own thread. */
    void exchange()
    {
        bool wasAccepted = false;

        // As late as can be: a withdrawal since the request was made has abandoned it.
        if (! isAbandoned() && stream.connect (nullptr))
        {
            char prefix[responsePrefixBytes];
            int numRead = 0;

            while (numRead < responsePrefixBytes)
            {
                const auto n = stream.read (prefix + numRead, responsePrefixBytes - numRead);

                if (n <= 0)
                    break;

                numRead += n;
            }

            // The prefix may end inside a character that the rest of the body completes.
            auto length = static_cast<std::size_t> (numRead);
            const auto check = utils::checkUtf8 ({ prefix, length });

            if (check.fault == utils::Utf8Fault::cutShort && numRead == responsePrefixBytes)
                length = check.offset;

            const auto body = decodeUtf8 (prefix, length);

            if (body.wasOk())
                wasAccepted = isAcceptedResponse (stream.getStatusCode(), body.text);
            else
                juce::Logger::writeToLog ("The analytics server's reply is " + body.problem + "; taken as a refusal");
        }

        {
            const std::lock_guard lock (mutex);
            finished = true;
            accepted = wasAccepted;
        }

        changed.notify_all();
    }

    bool isAbandoned()
    {
        const std::lock_guard lock (mutex);
        return abandoned;
    }

    juce::WebInputStream stream;
    std::mutex mutex;
    std::condition_variable changed;
    bool finished = false, abandoned = false, accepted = false;
};

//==============================================================================
CountlyDestination::CountlyDestination (const juce::File& dataFolder,
                                        const UserSource& userToUse,
                                        const juce::String& applicationKeyToUse,
                                        const juce::URL& serverAddress,
                                        const juce::String& checksumSaltToUse,
                                        const SystemDescription& system)
    : ThreadedDestination ("CountlyAnalyticsThread")
    , applicationKey (applicationKeyToUse)
    , requestAddress (makeRequestAddress (serverAddress))
    , eventsFile (dataFolder.getChildFile ("events.json"))
    , user (userToUse)
    , metrics (makeMetricsParameter (system))
    , checksumSalt (checksumSaltToUse)
{
    dataFolder.createDirectory();
    startAnalyticsThread (batchPeriodMs);
}

CountlyDestination::~CountlyDestination()
{
    stopAnalyticsThread (stopTimeoutMs);
}

int CountlyDestination::getMaximumBatchSize()
{
    return maximumBatchSize;
}

bool CountlyDestination::isSendable (juce::uint64 queuePosition, const AnalyticsEvent& event, BacklogPolicy policy, std::optional<juce::uint32> withdrawal) const
{
    if (queuePosition < numRestored)
        return policy == BacklogPolicy::send;

    // Compared across the counter's wrap.
    return ! withdrawal.has_value() || static_cast<juce::int32> (event.timestamp - *withdrawal) > 0;
}

bool CountlyDestination::logBatchedEvents (const juce::Array<AnalyticsEvent>& events)
{
    sendPendingCrashReport();

    BacklogPolicy policy;
    std::optional<juce::uint32> withdrawal;
    int withdrawalsSeen;
    {
        const std::lock_guard lock (backlogMutex);
        policy = backlogPolicy;
        withdrawal = withdrawnAt;
        withdrawalsSeen = numWithdrawals;
    }

    // The batch is the front of the base's queue. What a withdrawal keeps back counts as taken,
    // so the base removes it unsent.
    juce::Array<AnalyticsEvent> sendable;

    for (int i = 0; i < events.size(); ++i)
        if (isSendable (numRemoved + static_cast<juce::uint64> (i), events.getReference (i), policy, withdrawal))
            sendable.add (events.getReference (i));

    if (! sendable.isEmpty() && ! sendRequest (makeBatchParameters (sendable), withdrawalsSeen))
        return false;

    numRemoved += static_cast<juce::uint64> (events.size());
    removeAcceptedBacklog (events.size());
    return true;
}

void CountlyDestination::stopLoggingEvents()
{
    {
        const juce::ScopedLock lock (requestLock);
        stopped = true;

        if (currentExchange != nullptr)
            currentExchange->abandon();
    }

    {
        const std::lock_guard lock (backlogMutex);
        stopWaitingForBacklog = true;
    }

    backlogDecided.notify_all();
}

//==============================================================================
void CountlyDestination::setBacklogPolicy (BacklogPolicy policy)
{
    if (policy == BacklogPolicy::hold)
        return;

    const auto now = juce::Time::getMillisecondCounter();
    {
        // The request lock first, as where a request is made.
        const juce::ScopedLock requestGuard (requestLock);
        const std::lock_guard lock (backlogMutex);

        if (policy == BacklogPolicy::send)
        {
            if (backlogPolicy != BacklogPolicy::hold)
                return;

            backlogPolicy = policy;
        }
        else
        {
            // Withdrawn or declined: nothing recorded up to now goes out or stays on disk. The
            // worker writes the events file only under this lock, so it cannot bring it back.
            backlogPolicy = policy;
            withdrawnAt = now;
            ++numWithdrawals;
            eventsFile.deleteFile();
            damagedFileFor (eventsFile).deleteFile();

            // Made before the withdrawal, so it must not go after it, also while it connects.
            if (currentExchange != nullptr)
                currentExchange->abandon();
        }
    }

    backlogDecided.notify_all();

    if (policy == BacklogPolicy::discard)
    {
        // What is recorded from now on must carry a later time than the withdrawal.
        while (juce::Time::getMillisecondCounter() == now)
            std::this_thread::yield();

        // The report goes now, since a run without events never reaches the place that would
        // send it.
        const std::lock_guard lock (crashMutex);
        crashReportSource.deleteFile();
        crashReportSource = juce::File();
        pendingCrashReport = juce::var();
    }
}

BacklogPolicy CountlyDestination::waitForBacklogDecision()
{
    std::unique_lock lock (backlogMutex);
    backlogDecided.wait (lock, [this] { return backlogPolicy != BacklogPolicy::hold || stopWaitingForBacklog; });

    // Taken (sent or deleted) from now on; before this, a save at the end keeps the file's events.
    if (backlogPolicy != BacklogPolicy::hold)
        backlogTaken = true;

    return backlogPolicy;
}

void CountlyDestination::setCrashReport (const juce::var& report, const juce::File& source)
{
    bool discard;
    {
        const std::lock_guard lock (backlogMutex);
        discard = backlogPolicy == BacklogPolicy::discard;
    }

    const std::lock_guard lock (crashMutex);

    if (discard)
    {
        source.deleteFile();
        return;
    }

    pendingCrashReport = report;
    crashReportSource = report.isVoid() ? juce::File() : source;
}

bool CountlyDestination::hasPendingCrashReport() const
{
    const std::lock_guard lock (crashMutex);
    return ! pendingCrashReport.isVoid();
}

void CountlyDestination::sendPendingCrashReport()
{
    int withdrawalsSeen;
    {
        const std::lock_guard lock (backlogMutex);

        if (backlogPolicy != BacklogPolicy::send)
            return;

        withdrawalsSeen = numWithdrawals;
    }

    juce::var report;
    {
        const std::lock_guard lock (crashMutex);
        report = pendingCrashReport;
    }

    if (report.isVoid())
        return;

    // Sent outside the lock, so the message thread never waits for the network.
    auto parameters = makeBaseParameters();
    parameters.set ("crash", juce::JSON::toString (report, true));

    if (! sendRequest (parameters, withdrawalsSeen))
        return; // kept, on disk and here, for the next batch or the next run

    const std::lock_guard lock (crashMutex);

    if (pendingCrashReport.isVoid() || ! report.equalsWithSameType (pendingCrashReport))
        return;

    crashReportSource.deleteFile();
    crashReportSource = juce::File();
    pendingCrashReport = juce::var();
}

//==============================================================================
juce::StringPairArray CountlyDestination::makeBaseParameters() const
{
    juce::StringPairArray parameters;
    parameters.set ("sdk_version", sdkVersion);
    parameters.set ("app_key", applicationKey);
    parameters.set ("device_id", user.getDeviceId());

    const auto details = user.getUserDetails();

    if (details.size() > 0)
    {
        auto custom = juce::DynamicObject::Ptr (new juce::DynamicObject());

        for (int i = 0; i < details.size(); ++i)
            custom->setProperty (details.getAllKeys()[i], details.getAllValues()[i]);

        auto userDetails = juce::DynamicObject::Ptr (new juce::DynamicObject());
        userDetails->setProperty ("custom", juce::var (custom.get()));
        parameters.set ("user_details", juce::JSON::toString (juce::var (userDetails.get()), true));
    }

    return parameters;
}

juce::StringPairArray CountlyDestination::makeBatchParameters (const juce::Array<AnalyticsEvent>& events) const
{
    auto parameters = makeBaseParameters();
    const auto batchTime = juce::Time::currentTimeMillis() / 1000;
    juce::StringArray namedEvents;

    for (const auto& event : events)
    {
        switch (event.eventType)
        {
            case namedEvent:
                namedEvents.add (juce::JSON::toString (CountlyEvent::fromEvent (event, batchTime).toVar(), true));
                break;

            case beginSessionEvent:
                parameters.set ("begin_session", "1");
                parameters.addArray (metrics);
                break;

            case endSessionEvent:
                parameters.set ("end_session", "1");
                parameters.addArray (event.parameters);
                break;

            case updateSessionEvent:
                parameters.addArray (event.parameters);
                break;

            default:
                break; // no such event on this server
        }
    }

    if (! namedEvents.isEmpty())
        parameters.set ("events", "[" + namedEvents.joinIntoString (",") + "]");

    return parameters;
}

bool CountlyDestination::isAcceptedResponse (int statusCode, const juce::String& bodyPrefix)
{
    // The status as well: a proxy's error page may well say "unsuccessful".
    return statusCode >= 200 && statusCode < 300 && bodyPrefix.containsIgnoreCase ("success");
}

bool CountlyDestination::sendRequest (const juce::StringPairArray& parameters, int withdrawalsSeen)
{
    auto address = requestAddress.withParameters (parameters);

    if (checksumSalt.isNotEmpty())
    {
        const auto query = address.toString (true).fromLastOccurrenceOf ("?", false, false);
        address = address.withParameter ("checksum256", juce::SHA256 ((query + checksumSalt).toUTF8()).toHexString());
    }

    std::shared_ptr<Exchange> exchange;
    {
        const juce::ScopedLock lock (requestLock);

        if (stopped)
            return false;

        const std::lock_guard backlogLock (backlogMutex);

        if (numWithdrawals != withdrawalsSeen)
            return false;

        exchange = std::make_shared<Exchange> (address);
        currentExchange = exchange;
    }

    return exchange->run();
}

//==============================================================================
juce::var CountlyDestination::eventsToVar (const std::deque<AnalyticsEvent>& events)
{
    juce::Array<juce::var> records;

    for (const auto& event : events)
    {
        auto record = juce::DynamicObject::Ptr (new juce::DynamicObject());
        record->setProperty ("name", event.name);
        record->setProperty ("eventType", event.eventType);
        record->setProperty ("timestamp", static_cast<juce::int64> (event.timestamp));
        record->setProperty ("parameters", pairsToVar (event.parameters));
        record->setProperty ("userID", event.userID);
        record->setProperty ("userProperties", pairsToVar (event.userProperties));
        records.add (juce::var (record.get()));
    }

    auto document = juce::DynamicObject::Ptr (new juce::DynamicObject());
    document->setProperty ("events", records);
    return juce::var (document.get());
}

std::deque<juce::AnalyticsDestination::AnalyticsEvent> CountlyDestination::eventsFromVar (const juce::var& document)
{
    std::deque<AnalyticsEvent> events;

    for (const auto& record : JsonDocument::getArray (document, "events"))
    {
        events.push_back ({ JsonDocument::getString (record, "name"),
                            JsonDocument::getInt (record, "eventType", 0),
                            static_cast<juce::uint32> (JsonDocument::getInt64 (record, "timestamp", 0)),
                            pairsFromArray (JsonDocument::getArray (record, "parameters")),
                            JsonDocument::getString (record, "userID"),
                            pairsFromArray (JsonDocument::getArray (record, "userProperties")) });
    }

    return events;
}

void CountlyDestination::writeEvents (const std::deque<AnalyticsEvent>& events) const
{
    const auto result = JsonDocument (eventsToVar (events)).writeToFile (eventsFile);

    if (result.failed())
    {
        juce::Logger::writeToLog ("Failed to save analytics events. Reason:");
        juce::Logger::writeToLog (result.getErrorMessage());
    }
}

void CountlyDestination::removeAcceptedBacklog (int numAccepted)
{
    if (unacceptedBacklog.empty())
        return;

    const std::lock_guard lock (backlogMutex);

    if (backlogPolicy == BacklogPolicy::discard)
    {
        unacceptedBacklog.clear(); // its file went with the withdrawal
        return;
    }

    // The restored events lead the queue, so the first ones accepted are theirs. The file keeps
    // only those not yet accepted, so a run that ends abruptly sends none of them twice.
    const auto numTaken = std::min (unacceptedBacklog.size(), static_cast<size_t> (numAccepted));
    unacceptedBacklog.erase (unacceptedBacklog.begin(), unacceptedBacklog.begin() + static_cast<std::ptrdiff_t> (numTaken));

    if (unacceptedBacklog.empty())
        eventsFile.deleteFile();
    else
        writeEvents (unacceptedBacklog);
}

void CountlyDestination::restoreUnloggedEvents (std::deque<AnalyticsEvent>& restoredEventQueue)
{
    const auto policy = waitForBacklogDecision();

    if (policy == BacklogPolicy::hold)
        return; // stopping before the user answered: the file waits for a later run

    // Under the lock, so a withdrawal meanwhile finds nothing left to delete afterwards.
    const std::lock_guard lock (backlogMutex);

    if (backlogPolicy == BacklogPolicy::discard)
    {
        eventsFile.deleteFile();
        return;
    }

    const JsonDocument document (eventsFile, maxEventsFileSize);

    if (! document.wasOk())
    {
        // Set aside first: whoever reads the log finds the file already out of the way.
        setAsideDamagedFile (eventsFile);
        juce::Logger::writeToLog ("Failed to parse events");
        juce::Logger::writeToLog (document.getResult().getErrorMessage());
        return;
    }

    unacceptedBacklog = eventsFromVar (document.getDocument());

    if (unacceptedBacklog.empty())
        eventsFile.deleteFile();

    restoredEventQueue = unacceptedBacklog;
    numRestored = unacceptedBacklog.size();
}

void CountlyDestination::saveUnloggedEvents (const std::deque<AnalyticsEvent>& eventsToSave)
{
    bool backlogStillOnDisk;
    BacklogPolicy policy;
    std::optional<juce::uint32> withdrawal;
    {
        const std::lock_guard lock (backlogMutex);
        backlogStillOnDisk = ! backlogTaken && backlogPolicy != BacklogPolicy::discard;
        policy = backlogPolicy;
        withdrawal = withdrawnAt;
    }

    std::deque<AnalyticsEvent> events;

    // The worker stopped before it took an earlier run's events: keep them, ahead of ours.
    if (backlogStillOnDisk && eventsFile.existsAsFile())
    {
        const JsonDocument document (eventsFile, maxEventsFileSize);

        if (document.wasOk())
            events = eventsFromVar (document.getDocument());
        else
            setAsideDamagedFile (eventsFile);
    }

    // The worker has stopped: its count of removed events is final. What a withdrawal kept
    // back is not kept for a later run either.
    for (size_t i = 0; i < eventsToSave.size(); ++i)
        if (isSendable (numRemoved + i, eventsToSave[i], policy, withdrawal))
            events.push_back (eventsToSave[i]);

    if (events.empty())
        eventsFile.deleteFile();
    else
        writeEvents (events);
}
} // namespace kestrane::analytics
