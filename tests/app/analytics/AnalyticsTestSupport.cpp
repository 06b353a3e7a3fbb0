#include "AnalyticsTestSupport.h"

#define CATCH_CONFIG_EXTERNAL_INTERFACES
#include <catch2/catch.hpp>

namespace analyticstest
{
namespace
{
    /** The framework lives for the whole run, on the thread that runs the cases. */
    struct JuceListener : Catch::TestEventListenerBase
    {
        using TestEventListenerBase::TestEventListenerBase;

        void testRunStarting (const Catch::TestRunInfo&) override
        {
            gui = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
        }

        void testRunEnded (const Catch::TestRunStats&) override
        {
            gui.reset();
        }

        std::unique_ptr<juce::ScopedJuceInitialiser_GUI> gui;
    };
} // namespace

CATCH_REGISTER_LISTENER (JuceListener)

bool runUntil (const std::function<bool()>& done, int timeoutMs)
{
    const auto deadline = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (timeoutMs);

    while (! done())
    {
        if (juce::Time::getMillisecondCounter() > deadline)
            return false;

        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }

    return true;
}

void runFor (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

TemporaryFolder::TemporaryFolder()
    : folder (juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("kestrane-analytics-test", {}, false))
{
    folder.createDirectory();
}

TemporaryFolder::~TemporaryFolder()
{
    folder.deleteRecursively();
}

kestrane::analytics::CountlySettings makeSettings (const HttpTestServer& server, const juce::File& dataFolder, TestClock* clock)
{
    kestrane::analytics::CountlySettings settings;
    settings.serverAddress = juce::URL (juce::String (server.getBaseUrl()));
    settings.applicationKey = "0123456789abcdef0123456789abcdef01234567";
    settings.dataFolder = dataFolder;
    settings.applicationVersion = "1.6.0";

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
    return juce::JSON::parse (juce::String::fromUTF8 (text.data(), static_cast<int> (text.size())));
}
} // namespace analyticstest
