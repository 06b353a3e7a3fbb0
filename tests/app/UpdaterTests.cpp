/*
 * Runs the updater against HTTP servers inside the test process and watches it from two sides: the
 * reports and the call log of platform::update, and the requests the servers received. Where a
 * probe or server is used it is created before the Updater, so both outlive the check that reports
 * to them. Destroying the Updater ends the check and adds win_sparkle_cleanup to the log, which is
 * why several cases read their results after the Updater's scope. Handler, time-out and call log
 * are shared by the whole process, so UpdateLibraryProbe clears or restores them around a test.
 */
#include <orbisel/EmbeddedResources.h>
#include <orbisel/Updater.h>

#include <platform/WinSparkle.h>

#include <testing/Eventually.h>
#include <testing/HttpTestServer.h>

#include <catch2/catch.hpp>

#include <condition_variable>
#include <cstdio>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <unistd.h>

using namespace orbisel;
using platform::update::CheckReport;
using testing::HttpTestServer;

namespace
{
const std::string feedPath = "/com.kestrane.orbisel-hub/orbisel-hub.release.windows.xml";

/** Takes the reports of the update library's checks for one test, and its call log. */
class UpdateLibraryProbe
{
public:
    UpdateLibraryProbe()
    {
        // The log outlives a test, so calls made by an earlier one would otherwise appear in this
        // one's list.
        platform::update::clearCalls();
        platform::update::setReportHandler ([this] (const CheckReport& report) {
            // Reports may arrive on another thread than the one that waits for them, hence the
            // lock and the condition variable.
            std::lock_guard lock (mutex);
            reports.push_back (report);
            changed.notify_all();
        });
    }

    ~UpdateLibraryProbe()
    {
        // The handler holds this, so it has to go before the mutex and the list it uses are
        // destroyed.
        platform::update::setReportHandler ({});
        // One case shortens the time-out to 300 ms; without this line the cases after it would run
        // with that value.
        platform::update::setCheckTimeout (std::chrono::seconds (20));
    }

    /** The next report, or none after a generous wait (the checks here end far sooner). */
    std::optional<CheckReport> waitForReport()
    {
        std::unique_lock lock (mutex);

        // The predicate is tested before sleeping, so a report that came before this call is not
        // missed, and a wake-up without a report goes back to waiting.
        if (! changed.wait_for (lock, std::chrono::seconds (30), [this] { return ! reports.empty(); }))
            return std::nullopt;

        // Takes the oldest report out of the list, so a second call waits for a new one instead of
        // returning the same report again.
        auto report = reports.front();
        reports.erase (reports.begin());
        return report;
    }

    std::size_t reportCount()
    {
        std::lock_guard lock (mutex);
        return reports.size();
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<CheckReport> reports;
};

/** Starts the server on a free port, answering every request with `response`. */
void serve (HttpTestServer& server, HttpTestServer::Response response)
{
    // Set before the start, so that not even the first request can find the server without its
    // answer.
    server.setResponse (std::move (response));
    REQUIRE (server.start());
}

/** A server that takes the request and never answers, until it is destroyed. */
const HttpTestServer::Response silence { 200, "", std::chrono::hours (1) };

std::string url (const HttpTestServer& server, const std::string& path)
{
    return server.getBaseUrl() + path;
}

/** "GET /path HTTP/1.1" for each request received so far. */
std::vector<std::string> requestLines (const HttpTestServer& server)
{
    std::vector<std::string> lines;

    for (const auto& request : server.getRequests())
        lines.push_back (request.method + " " + request.target + " " + request.version);

    return lines;
}

// With an empty text this is a complete feed that lists no release, which a check accepts.
std::string appcast (const std::string& items)
{
    return R"(<?xml version="1.0" encoding="utf-8"?>
<rss version="2.0" xmlns:sparkle="http://www.andymatuschak.org/xml-namespaces/sparkle">
  <channel>
    <title>Orbisel Hub</title>
)" + items + R"(
  </channel>
</rss>
)";
}

// The values go in as they are, without XML escaping, so a test can place raw control characters
// in the attributes.
std::string item (const std::string& version, const std::string& signature, const std::string& downloadUrl)
{
    return "<item><title>Orbisel Hub " + version + "</title><enclosure url=\"" + downloadUrl + "\" sparkle:version=\"" + version
           + "\" sparkle:dsaSignature=\"" + signature + "\" length=\"1024\" type=\"application/octet-stream\"/></item>\n";
}
} // namespace

TEST_CASE ("The updater sets the feed and the key, initialises, checks and cleans up, in that order")
{
    UpdateLibraryProbe probe;
    HttpTestServer server;
    serve (server, { 200, appcast ("") });

    {
        Updater updater ({ url (server, feedPath), resources::dsa_pub_pem });
        updater.checkForUpdatesInBackground();
        // Waits before the scope ends, because destroying the updater earlier would stop the check
        // without a report.
        REQUIRE (probe.waitForReport());
    }

    CHECK (platform::update::getCalls()
           == std::vector<std::string> { "win_sparkle_set_appcast_url", "win_sparkle_set_dsa_pub_pem", "win_sparkle_init", "win_sparkle_check_update_without_ui", "win_sparkle_cleanup" });

    SECTION ("Without a key the key is not set")
    {
        // Drops the five calls logged above, so the list below shows the second updater alone. It
        // runs no check, so the check call is absent there too.
        platform::update::clearCalls();
        {
            Updater updater ({ url (server, feedPath), nullptr });
        }
        CHECK (platform::update::getCalls() == std::vector<std::string> { "win_sparkle_set_appcast_url", "win_sparkle_init", "win_sparkle_cleanup" });
    }
}

TEST_CASE ("A check asks for the feed once and reads the newest release, downloading nothing")
{
    UpdateLibraryProbe probe;
    HttpTestServer server;
    // Stands where the feed's download links point. It must receive no request at all, which the
    // last line of the case verifies.
    serve (server, { 200, "" });
    const auto download = url (server, "/downloads/OrbiselHub-setup.exe");

    // Listed out of order: the newest is the highest version, 1.10 above 1.9.
    HttpTestServer feed;
    // The newest release is in the middle, so taking the first or the last item would fail, and so
    // would comparing as text, where "1.9.0" sorts above "1.10.2". The item inside the XML comment
    // claims 9.9 and must neither be counted nor win.
    serve (feed, { 200, appcast (item ("1.6.0", "MCwCFAa", download) + item ("1.10.2", "MC0CFQC+new/sig==", download) + "<!-- <item><enclosure sparkle:version=\"9.9\"/></item> -->\n" + item ("1.9.0", "MCwCFBb", download)) });

    {
        Updater updater ({ url (feed, feedPath), resources::dsa_pub_pem });
        updater.checkForUpdatesInBackground();

        const auto report = probe.waitForReport();
        REQUIRE (report);
        CHECK (report->succeeded);
        CHECK (report->httpStatus == 200);
        CHECK (report->itemCount == 3);
        CHECK (report->newestVersion == "1.10.2");
        // Has to be the signature of the newest item, not of the first, with its +, / and =
        // unchanged.
        CHECK (report->signature == "MC0CFQC+new/sig==");
    }

    CHECK (requestLines (feed) == std::vector<std::string> { "GET " + feedPath + " HTTP/1.1" });
    CHECK (requestLines (server).empty());
}

TEST_CASE ("A feed the check cannot use ends the check with its reason and nothing else")
{
    struct Row
    {
        int status;
        std::string body;
        bool succeeded;
        std::string error;
        std::string newestVersion;
    };

    // The 500 row carries a usable feed, so the status alone must fail it. In the row that is not
    // UTF-8, 170 bytes of the feed's head and 35 of the item come before \xC0, which gives offset
    // 205 counted from zero. Its literal is split because the "0" would otherwise be read as part
    // of the escape \xAE. The last body is one byte over the limit of 1048576.
    const auto row = GENERATE (Row { 404, "Not Found", false, "HTTP status 404", "" },
                               Row { 500, appcast (item ("2.0.0", "x", "http://127.0.0.1:1/x")), false, "HTTP status 500", "" },
                               Row { 200, "<html><body>Not a feed</body></html>", false, "the feed is not an appcast", "" },
                               Row { 200, appcast ("<item><enclosure sparkle:version=\"2.0\""), false, "the feed is not an appcast", "" },
                               Row { 200, appcast ("<item><enclosure sparkle:version=2.0 /></item>"), false, "the feed is not an appcast", "" },
                               Row { 200, appcast (""), true, "", "" },
                               Row { 200, appcast ("<item><sparkle:version> 1.7.0 </sparkle:version><enclosure url=\"x\"/></item>"), true, "", "1.7.0" },
                               Row { 200, appcast ("<item><enclosure sparkle:version=\"9\xC0\xAE"
                                                   "0\"/></item>"),
                                     false,
                                     "the feed is not UTF-8 text (byte 205)",
                                     "" },
                               Row { 200, appcast ("<item><title>Caf\xC3\xA9 \xF0\x9F\x8E\xA4</title><enclosure sparkle:version=\"2.1\"/></item>"), true, "", "2.1" },
                               Row { 200, std::string (1024 * 1024 + 1, 'x'), false, "the feed is larger than 1048576 bytes", "" });

    // Cut to 80 bytes, since one of the bodies is larger than a megabyte.
    INFO ("status " << row.status << ", body " << row.body.substr (0, 80));
    UpdateLibraryProbe probe;
    HttpTestServer server;
    serve (server, { row.status, row.body });

    {
        Updater updater ({ url (server, feedPath), resources::dsa_pub_pem });
        updater.checkForUpdatesInBackground();

        const auto report = probe.waitForReport();
        REQUIRE (report);
        CHECK (report->succeeded == row.succeeded);
        CHECK (report->error == row.error);
        CHECK (report->newestVersion == row.newestVersion);
    }

    // One request in the failing rows as well: a check does not try again.
    CHECK (requestLines (server).size() == 1);
}

TEST_CASE ("A server that cannot be reached ends the check quietly")
{
    UpdateLibraryProbe probe;

    SECTION ("Nothing listens on the port")
    {
        int closedPort = 0;
        {
            HttpTestServer gone;
            REQUIRE (gone.start());
            // Starting a server and destroying it gives a port number that was just free and now
            // has no listener.
            closedPort = gone.getPort();
        }

        Updater updater ({ "http://127.0.0.1:" + juce::String (closedPort) + juce::String (feedPath), resources::dsa_pub_pem });
        updater.checkForUpdatesInBackground();
        const auto report = probe.waitForReport();
        REQUIRE (report);
        CHECK_FALSE (report->succeeded);
        // No response arrived, so there is no status to report and the field stays 0.
        CHECK (report->httpStatus == 0);
    }

    SECTION ("The server never answers: the time-out ends the check")
    {
        // Set before the check starts. It is far below both the probe's 30 s wait and the hour of
        // silence, so the time-out is what ends the check.
        platform::update::setCheckTimeout (std::chrono::milliseconds (300));
        HttpTestServer silent;
        serve (silent, silence);

        Updater updater ({ url (silent, feedPath), resources::dsa_pub_pem });
        updater.checkForUpdatesInBackground();
        const auto report = probe.waitForReport();
        REQUIRE (report);
        CHECK_FALSE (report->succeeded);
        CHECK (report->error == "timed out");
    }

    SECTION ("Only web addresses are fetched")
    {
        Updater updater ({ "file:///etc/passwd", resources::dsa_pub_pem });
        updater.checkForUpdatesInBackground();
        const auto report = probe.waitForReport();
        REQUIRE (report);
        CHECK_FALSE (report->succeeded);
    }
}

TEST_CASE ("Destroying the updater stops a check that is still waiting, without a report")
{
    UpdateLibraryProbe probe;
    HttpTestServer silent;
    serve (silent, silence);

    {
        Updater updater ({ url (silent, feedPath), resources::dsa_pub_pem });
        updater.checkForUpdatesInBackground();
        // Waits until the request has arrived, so the updater is destroyed in the middle of a
        // check and not before it began.
        REQUIRE (testing::eventually ([&] { return silent.getNumRequests() == 1; }));
    }

    // Read without waiting: once the destructor has returned, the check is over and no report can
    // follow.
    CHECK (probe.reportCount() == 0);
}

TEST_CASE ("The update start runs one check unless a parameter is exactly --bypass-updater")
{
    struct Row
    {
        juce::StringArray parameters;
        bool checks;
    };

    // The last three rows contain the option's text with something added or in other case, and
    // must still check; the second shows that its position does not matter.
    const auto row = GENERATE (Row { { "--bypass-updater" }, false },
                               Row { { "--locale=fr-FR", "--bypass-updater" }, false },
                               Row { {}, true },
                               Row { { "--bypass-updater-now" }, true },
                               Row { { "--Bypass-Updater" }, true },
                               Row { { "x--bypass-updater" }, true });

    INFO (row.parameters.joinIntoString (" "));
    UpdateLibraryProbe probe;
    std::unique_ptr<Updater> updater;
    startUpdateCheck (row.parameters, updater);

    if (row.checks)
    {
        REQUIRE (updater != nullptr);
        // No server is set up here, so what counts is that a report arrives, whether or not the
        // check succeeded.
        CHECK (probe.waitForReport());
        // Destroyed by hand so that the cleanup call is in the log when it is compared.
        updater.reset();
        CHECK (platform::update::getCalls()
               == std::vector<std::string> { "win_sparkle_set_appcast_url", "win_sparkle_set_dsa_pub_pem", "win_sparkle_init", "win_sparkle_check_update_without_ui", "win_sparkle_cleanup" });
    }
    else
    {
        CHECK (updater == nullptr);
        // Empty means the library was not even initialised, not just that no check ran.
        CHECK (platform::update::getCalls().empty());
    }
}

TEST_CASE ("A second update start replaces the updater and its check still runs")
{
    UpdateLibraryProbe probe;
    std::unique_ptr<Updater> updater;

    startUpdateCheck ({}, updater);
    REQUIRE (probe.waitForReport());
    // The updater from the first start is still held here. Its report was already taken out of the
    // probe, so the next one can come only from the new check.
    startUpdateCheck ({}, updater);
    CHECK (probe.waitForReport());
    updater.reset();
}

TEST_CASE ("The feed address is the update server's feed path")
{
    CHECK (getUpdateFeedUrl().endsWith (juce::String (feedPath)));
    CHECK (juce::URL (getUpdateFeedUrl()).isWellFormed());
}

TEST_CASE ("The check's line on stderr shows the feed's texts with their control characters escaped")
{
    // What a feed can make a terminal do: set its title, clear the screen, fake a line.
    HttpTestServer feed;
    // The version holds escape sequences and a bell, the signature a line break followed by text
    // that imitates a report, and a backslash at its end.
    serve (feed, { 200, appcast (item ("2.0\x1b]0;owned\x07\x1b[2J", "sig\r\nUpdate check: all is well\\", "http://127.0.0.1:1/x")) });

    // The library's own report line, not a test's handler, to a file in place of stderr.
    platform::update::setReportHandler ({});
    const auto captured = juce::File::createTempFile (".stderr");
    const int file = ::open (captured.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    REQUIRE (file >= 0);
    // Text still buffered for the real stderr would otherwise be written into the file once the
    // descriptor is switched.
    std::fflush (stderr);
    const int savedStderr = ::dup (STDERR_FILENO);
    ::dup2 (file, STDERR_FILENO);
    ::close (file);

    // Only recorded here and required after stderr is back: a failing REQUIRE throws, and would
    // leave the whole process writing to the file.
    bool written = false;
    {
        Updater updater ({ url (feed, feedPath), resources::dsa_pub_pem });
        updater.checkForUpdatesInBackground();
        // Waits for the closing line break, since the file may be read while the line is only
        // partly written.
        written = testing::eventually ([&] { return captured.loadFileAsString().endsWith ("\n"); });
    }

    // Pushes buffered text into the file before the descriptor points to the real stderr again.
    std::fflush (stderr);
    ::dup2 (savedStderr, STDERR_FILENO);
    ::close (savedStderr);
    const auto line = captured.loadFileAsString().toStdString();
    captured.deleteFile();
    REQUIRE (written);

    // The escape byte becomes \x1b, the bell \x07 and CR LF \x0d\x0a, so the report stays on one
    // line. A backslash is doubled, which keeps a literal "\x1b" in a feed distinct from an
    // escaped byte.
    CHECK (line == "Update check: " + url (feed, feedPath) + " lists 1 release(s); newest 2.0\\x1b]0;owned\\x07\\x1b[2J, signature sig\\x0d\\x0aUpdate check: all is well\\\\\n");
}
