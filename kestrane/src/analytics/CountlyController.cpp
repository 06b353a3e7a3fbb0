/*
 * Ties a usage session to the framework's analytics object: it keeps a device id on disk, logs
 * begin, update and end events, and hands crash reports and the backlog policy to the Countly
 * destination it adds. A session runs from its begin event through timed heartbeats to its end
 * event, and lastReportTime links them, each report covering the time since the one before.
 * Session changes are ignored while suspended, so resume before beginning a session and end it
 * before suspending.
 */
#include "kestrane/analytics/CountlyController.h"

#include "kestrane/data/JsonDocument.h"
#include "kestrane/files/FileReplacement.h"
#include "kestrane/files/SettingsFile.h"

#include <random>

namespace kestrane::analytics
{
namespace
{
    constexpr int beginSessionEvent = 1;
    constexpr int endSessionEvent = 2;
    constexpr int updateSessionEvent = 3;

    /** A version-4 id from the system's random source. */
    juce::Uuid makeDeviceId()
    {
        std::random_device source;
        juce::uint8 bytes[16];

        for (auto& byte : bytes)
            byte = static_cast<juce::uint8> (source());

        // Fixes the version and variant bits and leaves the others random: 0xff in both bytes
        // becomes 0x4f in byte 6 and 0xbf in byte 8.
        bytes[6] = static_cast<juce::uint8> ((bytes[6] & 0x0f) | 0x40);
        bytes[8] = static_cast<juce::uint8> ((bytes[8] & 0x3f) | 0x80);
        return juce::Uuid (bytes);
    }

    juce::String readOrCreateDeviceId (const juce::File& file)
    {
        const auto read = readSettingsText (file);

        if (read.wasRefused())
            juce::Logger::writeToLog ("Ignored the device id file " + file.getFullPathName() + ": " + read.problem);

        // Text without a non-zero hex digit parses to the null id, which counts as no id stored
        // and leads to a new one.
        if (const auto stored = CountlyController::parseDeviceId (read.text); ! stored.isNull())
            return stored.toDashedString();

        // This run keeps the new id whatever happens; a failed write keeps the old file, and
        // the next run makes another id.
        const auto id = makeDeviceId().toDashedString();
        file.getParentDirectory().createDirectory();

        if (const auto written = replaceFileText (file, id); written.failed())
            juce::Logger::writeToLog ("Could not write the device id file: " + written.getErrorMessage());

        return id;
    }
} // namespace

// Takes the first 32 hex digits and skips every other character, so dashes and line ends do no
// harm. Bytes the text does not reach stay zero: "12-3" gives 0x12 followed by fifteen zero bytes.
juce::Uuid CountlyController::parseDeviceId (const juce::String& text)
{
    juce::uint8 bytes[16] {};
    size_t numDigits = 0;

    for (auto c : text)
    {
        if (numDigits == 2 * sizeof (bytes))
            break;

        const auto digit = juce::CharacterFunctions::getHexDigitValue (c);

        if (digit < 0)
            continue;

        const auto value = static_cast<juce::uint8> (digit);
        auto& byte = bytes[numDigits / 2];
        // The first digit of a pair fills the high half and the second is added below it: "a7"
        // goes through 0xa0 to 0xa7.
        byte = static_cast<juce::uint8> (numDigits % 2 == 0 ? value << 4 : byte | value);
        ++numDigits;
    }

    // A lone last digit makes no byte.
    if (numDigits % 2 != 0)
        bytes[numDigits / 2] = 0;

    return juce::Uuid (bytes);
}

// The clock must be set before lastReportTime calls it, and deviceIdFile before the id is read
// from it.
CountlyController::CountlyController (const CountlySettings& settings)
    : clock (settings.clock ? settings.clock : [] { return juce::Time::currentTimeMillis(); })
    , lastReportTime (clock())
    , deviceIdFile (settings.dataFolder.getChildFile ("user.id"))
    , deviceId (readOrCreateDeviceId (deviceIdFile))
    , suspended (settings.startSuspended)
{
    auto& analytics = *juce::Analytics::getInstance();
    // The suspended state and user id are in place before the destination joins.
    analytics.setSuspended (suspended);
    analytics.setUserId (deviceId);

    // The framework's analytics object owns the destination from here on.
    analytics.addDestination (new CountlyDestination (settings.dataFolder,
                                                      *this,
                                                      settings.applicationKey,
                                                      settings.serverAddress,
                                                      settings.checksumSalt,
                                                      SystemDescription::ofThisSystem (settings.applicationVersion)));
}

CountlyController::~CountlyController()
{
    // No heartbeat may fire during the teardown. The destination was given this controller, so it
    // is deleted here, while the user details and their mutex still exist.
    stopTimer();

    // Deleting a destination stops its worker and saves what it has not sent.
    if (auto* analytics = juce::Analytics::getInstanceWithoutCreating())
        analytics->getDestinations().clear();
}

void CountlyController::setSessionActive (bool shouldBeActive)
{
    // Asking for the state already held logs nothing, so repeated calls cannot begin or end a
    // session twice.
    if (suspended || shouldBeActive == isSessionActive())
        return;

    if (! shouldBeActive)
    {
        endSession();
        return;
    }

    // Restarts the span, so that the idle time before the session is not counted in its first
    // report.
    lastReportTime = now();
    juce::Analytics::getInstance()->logEvent ({}, {}, beginSessionEvent);
    startTimer (heartbeatIntervalMs);
}

void CountlyController::endSession()
{
    // The end report covers only the time since the last heartbeat, or since the beginning if
    // there was none.
    stopTimer();
    logSessionEvent (endSessionEvent, now());
}

void CountlyController::timerCallback()
{
    logSessionEvent (updateSessionEvent, now());
}

void CountlyController::logSessionEvent (int eventType, juce::int64 reportTime)
{
    // Reports 61,900 ms apart leave 61.9 in lastSpanSeconds and send "61", as the cast drops the
    // fraction.
    lastSpanSeconds = static_cast<double> (reportTime - lastReportTime) / 1000.0;
    lastReportTime = reportTime;

    juce::StringPairArray parameters;
    parameters.set ("session_duration", juce::String (static_cast<juce::int64> (lastSpanSeconds)));
    juce::Analytics::getInstance()->logEvent ({}, parameters, eventType);
}

void CountlyController::setSuspended (bool shouldBeSuspended)
{
    // Leaves a running session's timer alone; ending the session is the caller's step, taken
    // first.
    suspended = shouldBeSuspended;
    juce::Analytics::getInstance()->setSuspended (shouldBeSuspended);
}

void CountlyController::setUserDetail (const juce::String& key, const juce::String& value)
{
    const std::lock_guard lock (userDetailsMutex);
    userDetails.set (key, value);
}

juce::StringPairArray CountlyController::getUserDetails() const
{
    // The copy is made under the lock, so the caller can go through it while setUserDetail changes
    // the original.
    const std::lock_guard lock (userDetailsMutex);
    return userDetails;
}

CountlyDestination* CountlyController::getDestination() const
{
    if (auto* analytics = juce::Analytics::getInstanceWithoutCreating())
        for (auto* destination : analytics->getDestinations())
            if (auto* countly = dynamic_cast<CountlyDestination*> (destination))
                return countly;

    return nullptr;
}

void CountlyController::queueCrashLog (const juce::File& crashFile)
{
    // Read once: the report logged is the report sent.
    const auto read = readSettingsText (crashFile);

    // No file is the normal case after a run without a crash, so it is not logged.
    if (read.outcome == SettingsFileRead::Outcome::missing)
        return;

    const auto& text = read.text;
    JsonDocument document;

    // Kept: it is tried again at the next start.
    if (! read.wasRead() || document.parse (text).failed())
    {
        juce::Logger::writeToLog ("Failed to parse crash log properly... "
                                  + (read.wasRead() ? document.getResult().getErrorMessage() : read.problem));
        return;
    }

    juce::Logger::writeToLog ("Last run crashed, uploading crash log: " + text);

    if (! document.hasDocument())
    {
        crashFile.deleteFile(); // an empty file is no report
        return;
    }

    // The file goes along with the parsed report and is not deleted here.
    if (auto* analytics = juce::Analytics::getInstanceWithoutCreating())
        for (auto* destination : analytics->getDestinations())
            if (auto* countly = dynamic_cast<CountlyDestination*> (destination))
                countly->setCrashReport (document.getDocument(), crashFile);
}

void CountlyController::setBacklogPolicy (BacklogPolicy policy)
{
    // Does nothing when the analytics object does not exist, rather than creating one just to pass
    // on a policy.
    if (auto* analytics = juce::Analytics::getInstanceWithoutCreating())
        for (auto* destination : analytics->getDestinations())
            if (auto* countly = dynamic_cast<CountlyDestination*> (destination))
                countly->setBacklogPolicy (policy);
}
} // namespace kestrane::analytics
