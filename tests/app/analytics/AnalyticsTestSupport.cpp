/*
 * Supplies the analytics tests with settings aimed at a test server and folder, a logger that
 * keeps its lines, and readers for recorded requests and JSON. The logger replaces the framework's
 * current one for its lifetime and guards its lines with a mutex.
 */
#include "AnalyticsTestSupport.h"

#include <catch2/catch.hpp>

namespace analyticstest
{
kestrane::analytics::CountlySettings makeSettings (const HttpTestServer& server, const juce::File& dataFolder, TestClock* clock)
{
    kestrane::analytics::CountlySettings settings;
    settings.serverAddress = juce::URL (juce::String (server.getBaseUrl()));
    settings.applicationKey = "0123456789abcdef0123456789abcdef01234567";
    settings.dataFolder = dataFolder;
    settings.applicationVersion = "1.6.0";

    // Without a clock the settings keep their default one. The function points back at the
    // TestClock, which must outlive whatever uses the settings.
    if (clock != nullptr)
        settings.clock = clock->function();

    return settings;
}

void startServer (HttpTestServer& server)
{
    REQUIRE (server.start());
}

RecordingLogger::RecordingLogger()
    : previous (juce::Logger::getCurrentLogger())
{
    juce::Logger::setCurrentLogger (this);
}

RecordingLogger::~RecordingLogger()
{
    // Puts back the logger found at construction, so nested recorders have to end in reverse
    // order.
    juce::Logger::setCurrentLogger (previous);
}

void RecordingLogger::logMessage (const juce::String& message)
{
    const std::lock_guard lock (mutex);
    lines.add (message);
}

juce::StringArray RecordingLogger::getLines() const
{
    const std::lock_guard lock (mutex);
    // The copy is made while the lock is held, so the caller can read it while logging goes on.
    return lines;
}

bool RecordingLogger::contains (const juce::String& text) const
{
    const std::lock_guard lock (mutex);

    for (auto& line : lines)
        if (line.contains (text))
            return true;

    return false;
}

std::vector<HttpTestServer::Request> requestsWith (const HttpTestServer& server, const std::string& name)
{
    std::vector<HttpTestServer::Request> result;

    for (auto& request : server.getRequests())
        if (request.hasParameter (name))
            result.push_back (request);

    return result;
}

juce::StringArray propertyNames (const juce::var& object)
{
    juce::StringArray names;

    if (auto* dynamicObject = object.getDynamicObject())
        for (auto& property : dynamicObject->getProperties())
            names.add (property.name.toString());

    return names;
}

juce::var parseJson (const std::string& text)
{
    // Text that is not valid JSON gives a void var.
    return juce::JSON::parse (juce::String::fromUTF8 (text.data(), static_cast<int> (text.size())));
}
} // namespace analyticstest
