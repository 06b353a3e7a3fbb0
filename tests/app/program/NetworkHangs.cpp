#include "NetworkHangs.h"

#include <arpa/inet.h>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

namespace apptest
{
namespace
{
    /** A socket bound to a port of 127.0.0.1 (0: any free one); -1 when it cannot bind. */
    int bindLoopback (int type, int wantedPort, int& boundPort)
    {
        // Without SOCK_CLOEXEC a program started by the test would inherit the socket and keep the
        // port bound after it is closed here.
        const int descriptor = ::socket (AF_INET, type | SOCK_CLOEXEC, 0);

        if (descriptor < 0)
            return -1;

        const int yes = 1;
        ::setsockopt (descriptor, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof (yes));

        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
        address.sin_port = htons (static_cast<std::uint16_t> (wantedPort));
        socklen_t length = sizeof (address);

        // With port 0 the kernel chooses at bind, and getsockname is what tells the number. On
        // failure boundPort keeps its old value.
        if (::bind (descriptor, reinterpret_cast<sockaddr*> (&address), sizeof (address)) != 0
            || ::getsockname (descriptor, reinterpret_cast<sockaddr*> (&address), &length) != 0)
        {
            ::close (descriptor);
            return -1;
        }

        boundPort = ntohs (address.sin_port);
        return descriptor;
    }
} // namespace

const char* describe (NetworkHang hang)
{
    switch (hang)
    {
        case NetworkHang::serverNeverAnswers:
            return "the server never answers";
        case NetworkHang::serverDropsConnections:
            return "the server drops every connection";
        case NetworkHang::nameLookupHangs:
            return "the name lookup hangs";
        case NetworkHang::serverDown:
            return "the server is down";
    }

    return "?";
}

HangingPeer::HangingPeer (NetworkHang hangToPlay)
    : hang (hangToPlay)
{
    switch (hang)
    {
        // Returns before the pipe and thread are made, as the test server handles its requests
        // itself; socket stays -1.
        case NetworkHang::serverNeverAnswers:
            http.setResponse ({ 200, "{\"result\":\"Success\"}", std::chrono::hours (1) });
            http.start();
            port = http.getPort();
            return;

        case NetworkHang::serverDropsConnections:
            socket = bindLoopback (SOCK_STREAM, 0, port);
            // The kernel completes connections for a listening socket before they are accepted, so
            // the client sees one open and then close, not a refusal.
            if (socket >= 0)
                ::listen (socket, 16);
            break;

        case NetworkHang::nameLookupHangs:
            // The server the name would lead to does not matter: the lookup never ends.
            socket = bindLoopback (SOCK_DGRAM, 53, port);
            // bindLoopback has just stored 53, the name server's port, here; the address to hand
            // out needs the HTTP port.
            port = 80;
            break;

        case NetworkHang::serverDown:
        {
            // A port that was free a moment ago, with nothing listening on it.
            const int probe = bindLoopback (SOCK_STREAM, 0, port);
            if (probe >= 0)
                ::close (probe);
            return;
        }
    }

    // Started last, when the socket and pipe that serve polls are in place. If either is lacking
    // there is no thread, and contacts stays 0.
    if (socket >= 0 && ::pipe2 (wakePipe, O_CLOEXEC) == 0)
        thread = std::thread ([this] { serve(); });
}

HangingPeer::~HangingPeer()
{
    if (thread.joinable())
    {
        // The thread polls without a timeout, so join would never return without this byte. The
        // descriptors are closed after the join, since the thread still uses them until then.
        const char wake = 0;
        [[maybe_unused]] const auto written = ::write (wakePipe[1], &wake, 1);
        thread.join();
    }

    for (const int descriptor : { socket, wakePipe[0], wakePipe[1] })
        if (descriptor >= 0)
            ::close (descriptor);

    http.stop();
}

void HangingPeer::serve()
{
    for (;;)
    {
        pollfd descriptors[] = { { socket, POLLIN, 0 }, { wakePipe[0], POLLIN, 0 } };

        // The pipe is looked at before the socket, so shutdown wins over a connection or query
        // that is waiting too.
        if (::poll (descriptors, 2, -1) < 0 || descriptors[1].revents != 0)
            return;

        if (hang == NetworkHang::serverDropsConnections)
        {
            const int connection = ::accept4 (socket, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection >= 0)
                ::close (connection);
        }
        else
        {
            // Reading takes the query off the queue; left there, it would make poll return at once
            // forever. Its content is ignored, so a cut-off query does no harm.
            char query[512];
            [[maybe_unused]] const auto length = ::recv (socket, query, sizeof (query), 0); // and no answer
        }

        ++contacts;
    }
}

std::string HangingPeer::getAddress() const
{
    // The .test domain is reserved and has no public entry. The other cases use a numeric address,
    // which needs no lookup.
    const auto host = hang == NetworkHang::nameLookupHangs ? std::string ("analytics.hang.test") : std::string ("127.0.0.1");
    return "http://" + host + ":" + std::to_string (port);
}

bool HangingPeer::wasReached() const
{
    switch (hang)
    {
        case NetworkHang::serverNeverAnswers:
            return http.getNumRequests() > 0;
        case NetworkHang::serverDown:
            return true;
        default:
            return contacts > 0;
    }
}

bool useLocalNameServer()
{
    const char* isolated = std::getenv ("ORBISEL_TEST_ISOLATED");

    // A mount outside a namespace of the test's own would change name resolution for the whole
    // machine, so the variable must be exactly "1".
    if (isolated == nullptr || std::string (isolated) != "1")
        return false;

    // Once per process: the file under the first mount is gone, and a second mount over it fails.
    static const bool mounted = [] {
        // Long enough that a program waiting for the lookup is plainly seen to hang.
        const auto configuration = std::filesystem::temp_directory_path() / ("resolv-" + std::to_string (::getpid()) + ".conf");
        // The temporary stream closes at the end of this statement, so the text is in the file
        // before the mount. With one name server, 5 attempts of 30 seconds make a lookup last
        // about 150 seconds.
        std::ofstream (configuration) << "nameserver 127.0.0.1\noptions timeout:30 attempts:5\n";
        const auto done = ::mount (configuration.c_str(), "/etc/resolv.conf", nullptr, MS_BIND, nullptr) == 0;
        std::filesystem::remove (configuration); // the mount keeps it
        return done;
    }();

    // The first call's result, a failure included, is what each later call gets.
    return mounted;
}

void prepareAnalytics (const std::string& home)
{
    const auto folder = std::filesystem::path (home) / ".config/Kestrane/Orbisel Hub/Analytics";
    // Folders that exist already are no error, but both files are overwritten, so a repeated call
    // resets consent and events.
    std::filesystem::create_directories (folder);
    std::ofstream (folder / "analytics.xml") << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<Analytics>\r\n"
                                                "  <UserPreferences userConsentsToAnalytics=\"1\"/>\r\n</Analytics>\r\n";
    std::ofstream (folder / "events.json") << "{\"events\": [ {\"name\": \"\", \"eventType\": 1, \"timestamp\": 5, \"parameters\": [], "
                                              "\"userID\": \"x\", \"userProperties\": []} ]}";
}

std::string analyticsEventsFile (const std::string& home)
{
    // Must stay the same path as the one prepareAnalytics writes to.
    return home + "/.config/Kestrane/Orbisel Hub/Analytics/events.json";
}
} // namespace apptest
