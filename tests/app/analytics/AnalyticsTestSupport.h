#pragma once

#include <kestrane/analytics/Configuration.h>
#include <kestrane/analytics/CountlyController.h>

#include <testing/HttpTestServer.h>

#include "../MessageLoop.h"
#include "../TemporaryFolder.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <mutex>

namespace analyticstest
{
using testing::HttpTestServer;

using apptest::runFor;
using apptest::runUntil;
using apptest::TemporaryFolder;

/** Time as the test says it is: milliseconds since 1970, moved on by hand. */
struct TestClock
{
    juce::int64 now = juce::Time (2024, 2, 1, 9, 30).toMilliseconds();

    void advanceSeconds (double seconds)
    {
        now += static_cast<juce::int64> (seconds * 1000.0);
    }
    std::function<juce::int64()> function()
    {
        return [this] { return now; };
    }
};

kestrane::analytics::CountlySettings makeSettings (const HttpTestServer& server, const juce::File& dataFolder, TestClock* clock = nullptr);

/** A server on a free port that answers {"result":"Success"}; fails the test when it cannot bind. */
void startServer (HttpTestServer& server);

/** Collects the framework logger's lines while it exists. */
class RecordingLogger : public juce::Logger
{
public:
    RecordingLogger();
    ~RecordingLogger() override;

    juce::StringArray getLines() const;
    bool contains (const juce::String& text) const;

private:
    void logMessage (const juce::String& message) override;

    mutable std::mutex mutex;
    juce::StringArray lines;
    juce::Logger* previous;
};

/** The requests that carry a parameter of that name. */
std::vector<HttpTestServer::Request> requestsWith (const HttpTestServer& server, const std::string& name);

/** The names of a JSON object's properties, in order; empty for anything else. */
juce::StringArray propertyNames (const juce::var& object);

/** Parses a request parameter's JSON text. */
juce::var parseJson (const std::string& text);
} // namespace analyticstest
