// The session control and the Countly destination against a real HTTP server on 127.0.0.1:
// sessions, batches, the request format and what the server's answer means.
#include "AnalyticsTestSupport.h"

#include <catch2/catch.hpp>

#include <arpa/inet.h>
#include <fstream>
#include <netinet/in.h>
#include <regex>
#include <sstream>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>

using namespace analyticstest;
using kestrane::analytics::BacklogPolicy;
using kestrane::analytics::CountlyController;
using kestrane::analytics::CountlyDestination;

namespace
{
/** The session control on a temporary folder, talking to a server of the test's own. */
struct SessionRig
{
    SessionRig()
    {
        startServer (server);
    }

    CountlyController& make (BacklogPolicy policy = BacklogPolicy::send)
    {
        control = std::make_unique<CountlyController> (makeSettings (server, folder.getFile(), &clock));
        control->setUserDetail ("cpu_model", "Test CPU @ 3.0GHz");
        control->setBacklogPolicy (policy);
        return *control;
    }

    void close()
    {
        control.reset();
    }

    bool waitForRequests (size_t count)
    {
        return server.waitForRequests (count);
    }

    HttpTestServer server;
    TemporaryFolder folder;
    TestClock clock;
    std::unique_ptr<CountlyController> control;
};

/** 32 lowercase hexadecimal digits in 8-4-4-4-12, version 4, RFC 4122 variant, no line end. */
bool isVersion4Id (const juce::String& text)
{
    static const std::regex form ("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
    return std::regex_match (text.toStdString(), form);
}

void logNamedEvent (const juce::String& name, juce::StringPairArray parameters = {})
{
    juce::Analytics::getInstance()->logEvent (name, parameters, 0);
}

/** A port of 127.0.0.1 where a connection waits in its first step: the listener's queue is
    full and never taken, so the client's first SYN is dropped and it tries again about a second
    later. release() frees the port for a server before that retry. */
class PortThatHoldsConnections
{
public:
    PortThatHoldsConnections()
    {
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
        socklen_t length = sizeof (address);

        listener = ::socket (AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        REQUIRE (::bind (listener, reinterpret_cast<sockaddr*> (&address), sizeof (address)) == 0);
        REQUIRE (::getsockname (listener, reinterpret_cast<sockaddr*> (&address), &length) == 0);
        REQUIRE (::listen (listener, 0) == 0);
        port = ntohs (address.sin_port);

        // The one connection a queue of length 0 takes.
        filler = ::socket (AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        REQUIRE (::connect (filler, reinterpret_cast<sockaddr*> (&address), sizeof (address)) == 0);
    }

    ~PortThatHoldsConnections()
    {
        release();
    }

    /** Whether a connection to the port is waiting for its SYN to be answered. */
    bool hasWaitingConnection() const
    {
        std::ifstream table ("/proc/net/tcp");
        std::string line;
        std::getline (table, line); // the heading

        while (std::getline (table, line))
        {
            std::istringstream fields (line);
            std::string slot, local, remote, state;
            fields >> slot >> local >> remote >> state;

            if (state == "02" && std::stoi (remote.substr (remote.find (':') + 1), nullptr, 16) == port)
                return true;
        }

        return false;
    }

    void release()
    {
        for (auto* descriptor : { &filler, &listener })
            if (*descriptor >= 0)
                ::close (std::exchange (*descriptor, -1));
    }

    std::uint16_t port = 0;

private:
    int listener = -1, filler = -1;
};
} // namespace

TEST_CASE ("A session reports its begin with metrics, a heartbeat each minute and the remainder at its end")
{
    SessionRig rig;
    auto& control = rig.make();
    const auto deviceId = rig.folder.getFile().getChildFile ("user.id").loadFileAsString().toStdString();

    control.setSessionActive (true);
    control.setSessionActive (true); // activated twice: one session
    CHECK (control.isSessionActive());
    CHECK (control.getTimerInterval() == CountlyController::heartbeatIntervalMs);
    REQUIRE (rig.waitForRequests (1));

    rig.clock.advanceSeconds (60.4);
    control.timerCallback();
    REQUIRE (rig.waitForRequests (2));

    rig.clock.advanceSeconds (30.9);
    control.setSessionActive (false);
    control.setSessionActive (false);
    CHECK_FALSE (control.isSessionActive());
    REQUIRE (rig.waitForRequests (3));
    runFor (1500);

    const auto requests = rig.server.getRequests();
    REQUIRE (requests.size() == 3);

    for (auto& request : requests)
    {
        CHECK (request.method == "POST");
        CHECK (request.path() == "/i");
        CHECK (request.target == "/i"); // everything travels in the body
        CHECK (request.headers.at ("content-type") == "application/x-www-form-urlencoded");

        const auto parameters = request.formParameters();
        REQUIRE (parameters.size() >= 4);
        CHECK (parameters[0] == std::pair<std::string, std::string> { "sdk_version", "16.02" });
        CHECK (parameters[1] == std::pair<std::string, std::string> { "app_key", "0123456789abcdef0123456789abcdef01234567" });
        CHECK (parameters[2] == std::pair<std::string, std::string> { "device_id", deviceId });
        CHECK (parameters[3].first == "user_details");
        CHECK (parseJson (parameters[3].second)["custom"]["cpu_model"] == juce::var ("Test CPU @ 3.0GHz"));
    }

    using Parameters = std::vector<std::pair<std::string, std::string>>;
    auto tail = [] (const HttpTestServer::Request& request) {
        const auto all = request.formParameters();
        return Parameters (all.begin() + 4, all.end());
    };

    const auto begin = tail (requests[0]);
    REQUIRE (begin.size() == 2);
    CHECK (begin[0] == std::pair<std::string, std::string> { "begin_session", "1" });
    CHECK (begin[1].first == "metrics");

    const auto metrics = parseJson (begin[1].second);
    CHECK (propertyNames (metrics) == juce::StringArray { "_os", "_os_version", "_device", "_resolution", "_app_version", "_lang" });

    CHECK (metrics["_os"] == juce::var ("Linux"));
    CHECK (metrics["_os_version"].toString().isNotEmpty());
    CHECK (metrics["_app_version"] == juce::var ("1.6.0"));

    // Under the test's X server the primary display has its screen's size.
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isNotEmpty())
        CHECK (metrics["_resolution"].toString().matchesWildcard ("*x*", false));

    CHECK (tail (requests[1]) == Parameters { { "session_duration", "60" } });
    CHECK (tail (requests[2]) == Parameters { { "end_session", "1" }, { "session_duration", "30" } });
}

TEST_CASE ("Suspended, the session control opens no session and records nothing")
{
    SessionRig rig;
    auto& control = rig.make();
    control.setSuspended (true);

    control.setSessionActive (true);
    CHECK_FALSE (control.isSessionActive());
    logNamedEvent ("dropped");
    runFor (1500);
    CHECK (rig.server.getNumRequests() == 0);

    control.setSuspended (false);
    control.setSessionActive (true);
    CHECK (control.isSessionActive());
    REQUIRE (rig.waitForRequests (1));
    CHECK (rig.server.getRequests()[0].parameter ("begin_session") == "1");
}

TEST_CASE ("Events go in order, in batches of at most 20, in the server's event format")
{
    SessionRig rig;
    auto& control = rig.make (BacklogPolicy::hold); // the worker waits, so every batch is full

    juce::StringPairArray detailed;
    detailed.set ("dur", "2.5");
    detailed.set ("sum", "10");
    detailed.set ("count", "3");
    detailed.set ("timestamp", "1700000000");
    detailed.set ("colour_seg_", "blue");
    detailed.set ("_seg_size_seg_", "large");
    detailed.set ("ignored", "x");
    logNamedEvent ("detailed", detailed);

    for (int i = 1; i < 45; ++i)
        logNamedEvent ("event " + juce::String (i));

    juce::Analytics::getInstance()->logEvent ("unknown type", {}, 7);

    const auto beforeSending = juce::Time::currentTimeMillis() / 1000;
    control.setBacklogPolicy (BacklogPolicy::send);
    REQUIRE (rig.waitForRequests (3));
    runFor (1500);

    const auto requests = rig.server.getRequests();
    REQUIRE (requests.size() == 3);

    std::vector<juce::String> names;
    std::vector<int> batchSizes;

    for (auto& request : requests)
    {
        const auto events = parseJson (request.parameter ("events"));
        REQUIRE (events.isArray());
        batchSizes.push_back (events.size());

        for (auto& event : *events.getArray())
            names.push_back (event["key"].toString());
    }

    CHECK (batchSizes == std::vector<int> { 20, 20, 5 });
    REQUIRE (names.size() == 45);
    CHECK (names.front() == "detailed");

    for (int i = 1; i < 45; ++i)
        CHECK (names[(size_t) i] == "event " + juce::String (i));

    // The unknown type was dropped: it neither appears nor holds a place in a batch.
    const auto first = parseJson (requests[0].parameter ("events"))[0];
    CHECK (juce::JSON::toString (first, true)
           == "{\"key\": \"detailed\", \"dur\": 2.5, \"sum\": 10.0, \"count\": 3, \"timestamp\": 1700000000, \"segmentation\": {\"colour\": \"blue\", \"size\": \"large\"}}");

    const auto plain = parseJson (requests[0].parameter ("events"))[1];
    CHECK (plain["count"] == juce::var (1));
    CHECK (static_cast<juce::int64> (plain["timestamp"]) >= beforeSending);
    CHECK (plain["segmentation"].isVoid());
    CHECK_FALSE (plain.hasProperty ("dur"));
}

TEST_CASE ("The server's answer counts only with a 2xx status and \"success\" in its first 128 bytes")
{
    struct Case
    {
        int status;
        std::string body;
        bool accepted;
    };

    const std::string padding (121, ' ');

    // Status codes crossed with bodies; the last rows put the word at the edge of what is read.
    const Case cases[] = {
        { 200, "{\"result\":\"Success\"}", true },
        { 201, "SUCCESS", true },
        { 204, "", false },
        { 200, "success", true },
        { 200, "Unknown app_key", false },
        { 200, "", false },
        { 301, "{\"result\":\"Success\"}", false },
        { 404, "success", false },
        { 500, "{\"result\":\"Success\"}", false },
        { 502, "<html>The proxy was unsuccessful</html>", false },
        { 503, "success", false },
        { 200, padding + "Success", true },   // ends at byte 128
        { 200, padding + " Success", false }, // one byte too far
    };

    for (const auto& c : cases)
    {
        INFO ("status " << c.status << ", body \"" << c.body << "\"");
        CHECK (CountlyDestination::isAcceptedResponse (c.status, juce::String (c.body.substr (0, 128))) == c.accepted);
    }

    // The same through the wire: an accepted batch is not sent again, a refused one is.
    SessionRig rig;
    rig.make();

    for (const auto& c : { cases[0], cases[9], cases[11], cases[12], cases[2] })
    {
        INFO ("status " << c.status << ", body \"" << c.body << "\"");
        rig.server.clearRequests();
        rig.server.setResponse ({ c.status, c.body });
        logNamedEvent ("probe");
        REQUIRE (rig.waitForRequests (1));

        // The answer that ends the case: the event is sent again only when it was refused.
        rig.server.setResponse ({});
        logNamedEvent ("marker");
        REQUIRE (runUntil ([&] {
            for (auto& request : rig.server.getRequests())
                if (request.parameter ("events").find ("marker") != std::string::npos)
                    return true;
            return false;
        }));

        const auto requests = rig.server.getRequests();
        const auto& last = requests.back();
        CHECK ((last.parameter ("events").find ("probe") != std::string::npos) == ! c.accepted);
    }
}

TEST_CASE ("A refused batch is sent again about every second until the server takes it, then once only")
{
    SessionRig rig;
    auto& control = rig.make();
    rig.server.setResponse ({ 503, "busy" });

    control.setSessionActive (true);
    REQUIRE (rig.waitForRequests (3));

    auto requests = rig.server.getRequests();
    CHECK (requests[0].body == requests[1].body);
    CHECK (requests[1].body == requests[2].body);

    // Now down altogether: connections are refused.
    const auto port = rig.server.getPort();
    rig.server.stop();
    runFor (2500);

    rig.server.clearRequests();
    rig.server.setResponse ({});
    REQUIRE (rig.server.start (port));
    REQUIRE (rig.waitForRequests (1));
    runFor (2500);

    requests = rig.server.getRequests();
    REQUIRE (requests.size() == 1);
    CHECK (requests[0].parameter ("begin_session") == "1");

    // Sent and removed: closing leaves nothing to save.
    control.setSuspended (true);
    rig.close();
    CHECK_FALSE (rig.folder.getFile().getChildFile ("events.json").exists());
}

TEST_CASE ("The request address is the base address without parameters or trailing slashes, then \"i\"")
{
    struct NoUser : kestrane::analytics::UserSource
    {
        juce::String getDeviceId() const override
        {
            return "id";
        }
        juce::StringPairArray getUserDetails() const override
        {
            return {};
        }
    };

    const std::pair<const char*, const char*> cases[] = {
        { "http://127.0.0.1:18080", "http://127.0.0.1:18080/i" },
        { "http://127.0.0.1:18080/", "http://127.0.0.1:18080/i" },
        { "http://127.0.0.1:18080///", "http://127.0.0.1:18080/i" },
        { "https://stats.example.com/countly/", "https://stats.example.com/countly/i" },
        { "https://stats.example.com/countly?x=1", "https://stats.example.com/countly/i" },
    };

    TemporaryFolder folder;
    NoUser user;

    for (auto& [base, expected] : cases)
    {
        INFO (base);
        CountlyDestination destination (folder.getFile(), user, "key", juce::URL (base), {}, {});
        CHECK (destination.getRequestAddress().toString (true) == expected);
    }

    // And on the wire.
    HttpTestServer server;
    startServer (server);
    TestClock clock;
    auto settings = makeSettings (server, folder.getFile(), &clock);
    settings.serverAddress = juce::URL (juce::String (server.getBaseUrl()) + "/countly//");
    CountlyController control (settings);
    control.setBacklogPolicy (BacklogPolicy::send);
    control.setSessionActive (true);
    REQUIRE (server.waitForRequests (1));
    CHECK (server.getRequests()[0].target == "/countly/i");
}

TEST_CASE ("Stopping cancels a request the server does not answer")
{
    SessionRig rig;
    auto& control = rig.make();
    rig.server.setResponse ({ 200, "success", std::chrono::milliseconds (60000) });

    control.setSessionActive (true);
    REQUIRE (rig.waitForRequests (1));

    // The worker waits on the request; closing cancels it rather than killing the worker,
    // which the framework does (and says so) when a worker outlives its stop time-out.
    RecordingLogger log;
    control.setSuspended (true);
    rig.close();
    CHECK_FALSE (log.contains ("killing thread by force"));

    // The unanswered batch is kept for the next run.
    CHECK (rig.folder.getFile().getChildFile ("events.json").existsAsFile());
    rig.server.stop();
}

TEST_CASE ("A request made before a withdrawal and still connecting never reaches the server")
{
    PortThatHoldsConnections port;
    HttpTestServer server;
    TemporaryFolder folder;
    TestClock clock;
    auto settings = makeSettings (server, folder.getFile(), &clock);
    settings.serverAddress = juce::URL ("http://127.0.0.1:" + juce::String (port.port));
    CountlyController control (settings);
    control.setBacklogPolicy (BacklogPolicy::send);

    control.setSessionActive (true);
    REQUIRE (runUntil ([&] { return port.hasWaitingConnection(); }));

    // Withdrawn while the begin report connects; the end report, recorded after, still goes.
    control.setBacklogPolicy (BacklogPolicy::discard);
    control.setSessionActive (false);

    // A server takes the port before the connection tries again.
    port.release();
    REQUIRE (server.start (port.port));

    // The reports go one after the other: once the end report is in, the begin report is too
    // or never will be.
    REQUIRE (runUntil ([&] { return ! requestsWith (server, "end_session").empty(); }));
    CHECK (requestsWith (server, "begin_session").empty());
    CHECK (server.getNumRequests() == 1);
    control.setSuspended (true);
}

TEST_CASE ("The device id is kept in user.id, and made anew when the file holds none")
{
    HttpTestServer server;
    TemporaryFolder folder;
    const auto idFile = folder.getFile().getChildFile ("user.id");

    const auto makeControl = [&] { return std::make_unique<CountlyController> (makeSettings (server, folder.getFile())); };

    auto control = makeControl();
    const auto made = idFile.loadFileAsString();
    CHECK (made.length() == 36);
    CHECK (isVersion4Id (made));
    CHECK (control->getDeviceId() == made);
    CHECK (juce::Analytics::getInstance()->getDestinations().size() == 1);
    control.reset();
    CHECK (juce::Analytics::getInstance()->getDestinations().isEmpty());

    // Kept across runs.
    control = makeControl();
    CHECK (control->getDeviceId() == made);
    control.reset();

    struct Case
    {
        const char* stored;
        const char* id; // nullptr: a new one is made
    };

    const Case cases[] = {
        { "00000000-0000-0000-0000-000000000000", nullptr },
        { "unknown: xyz", nullptr },
        { "", nullptr },
        { "{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}\n", "0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9" },
        { "12", "12000000-0000-0000-0000-000000000000" },
        { "123", "12000000-0000-0000-0000-000000000000" },
    };

    for (auto& c : cases)
    {
        INFO (c.stored);
        idFile.replaceWithText (c.stored);
        control = makeControl();

        if (c.id != nullptr)
        {
            CHECK (control->getDeviceId() == c.id);
        }
        else
        {
            CHECK (isVersion4Id (control->getDeviceId()));
            CHECK (idFile.loadFileAsString() == control->getDeviceId());
        }

        control.reset();
    }
}
