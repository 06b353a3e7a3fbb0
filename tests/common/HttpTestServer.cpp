/*
 * Runs a small HTTP server on the loopback address in one background thread, records the requests
 * it can read and answers them through a responder that can be swapped at run time. start() opens
 * the socket and the thread, whose run() accepts one connection at a time and hands it to serve(),
 * which reads, records, asks the responder, waits if told to and replies. The mutex guards the
 * recorded requests, the responder and the stop flag; two condition variables announce new
 * requests and a stop. stop() wakes the thread through a pipe and joins it before closing the
 * descriptors.
 */
#include "testing/HttpTestServer.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>

namespace testing
{
namespace
{
    // Applies to each wait for data, not to a whole request, so a slow sender that keeps sending
    // is not cut off.
    constexpr int readTimeoutMs = 10000;

    std::string toLower (std::string text)
    {
        // The unsigned char parameter matters: std::tolower is undefined for negative values,
        // which a plain char may hold.
        std::transform (text.begin(), text.end(), text.begin(), [] (unsigned char c) { return static_cast<char> (std::tolower (c)); });
        return text;
    }

    // Finds the first and last characters to keep: " 12 " gives 1 and 2, so two characters from
    // index 1. Text of blanks alone gives an empty string.
    std::string trim (const std::string& text)
    {
        const auto first = text.find_first_not_of (" \t");
        const auto last = text.find_last_not_of (" \t\r");
        return first == std::string::npos ? std::string() : text.substr (first, last - first + 1);
    }

    bool sendAll (int fd, const std::string& data)
    {
        size_t sent = 0;

        while (sent < data.size())
        {
            // send() may take only part of the data, hence the loop. MSG_NOSIGNAL turns a
            // connection closed by the client into an error result instead of a SIGPIPE that would
            // end the process.
            const auto n = ::send (fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);

            if (n <= 0)
                return false;

            sent += static_cast<size_t> (n);
        }

        return true;
    }

    /** Appends what arrives within the time-out; false on end of stream, error or time-out. */
    bool receiveSome (int fd, std::string& buffer)
    {
        pollfd p { fd, POLLIN, 0 };

        if (::poll (&p, 1, readTimeoutMs) <= 0)
            return false;

        char chunk[4096];
        const auto n = ::recv (fd, chunk, sizeof (chunk), 0);

        if (n <= 0)
            return false;

        buffer.append (chunk, static_cast<size_t> (n));
        return true;
    }

    const char* reasonFor (int status)
    {
        switch (status)
        {
            case 200:
                return "OK";
            case 204:
                return "No Content";
            case 301:
                return "Moved Permanently";
            case 400:
                return "Bad Request";
            case 404:
                return "Not Found";
            case 500:
                return "Internal Server Error";
            case 502:
                return "Bad Gateway";
            case 503:
                return "Service Unavailable";
            default:
                // Filler for codes not listed; the number before it carries the meaning.
                return "Status";
        }
    }
} // namespace

//==============================================================================
std::string HttpTestServer::Request::path() const
{
    // Without a '?', find() gives npos and substr() returns the whole target; "/a?x=1" gives "/a".
    return target.substr (0, target.find ('?'));
}

// Splits before decoding, so an encoded separator stays inside its value: "k=a%26b" is one pair, k
// with "a&b". Order and duplicates are kept, empty items are skipped, and a name without '=' gets
// an empty value: "a=1&&b" gives (a, 1) and (b, "").
std::vector<std::pair<std::string, std::string>> HttpTestServer::Request::formParameters() const
{
    std::vector<std::pair<std::string, std::string>> result;
    size_t start = 0;

    while (start < body.size())
    {
        auto end = body.find ('&', start);

        if (end == std::string::npos)
            end = body.size();

        const auto item = body.substr (start, end - start);
        const auto equals = item.find ('=');

        if (! item.empty())
        {
            if (equals == std::string::npos)
                result.emplace_back (decodeFormComponent (item), std::string());
            else
                result.emplace_back (decodeFormComponent (item.substr (0, equals)), decodeFormComponent (item.substr (equals + 1)));
        }

        start = end + 1;
    }

    return result;
}

// The first of several equal names wins. An absent name and an empty value both give an empty
// string; hasParameter() tells them apart.
std::string HttpTestServer::Request::parameter (const std::string& name) const
{
    for (auto& [key, value] : formParameters())
        if (key == name)
            return value;

    return {};
}

bool HttpTestServer::Request::hasParameter (const std::string& name) const
{
    const auto parameters = formParameters();
    return std::any_of (parameters.begin(), parameters.end(), [&] (auto& p) { return p.first == name; });
}

std::string HttpTestServer::decodeFormComponent (const std::string& text)
{
    std::string result;
    result.reserve (text.size());

    for (size_t i = 0; i < text.size(); ++i)
    {
        const auto c = text[i];

        if (c == '+')
        {
            // Form encoding writes a space as '+', and a literal plus as %2B.
            result += ' ';
        }
        else if (c == '%' && i + 2 < text.size() && std::isxdigit (static_cast<unsigned char> (text[i + 1])) && std::isxdigit (static_cast<unsigned char> (text[i + 2])))
        {
            result += static_cast<char> (std::stoi (text.substr (i + 1, 2), nullptr, 16));
            // Skips the two digits, and the loop's own step skips the '%'. An incomplete or
            // non-hex escape such as "%2" at the end falls through and is copied as it stands.
            i += 2;
        }
        else
        {
            result += c;
        }
    }

    return result;
}

//==============================================================================
HttpTestServer::HttpTestServer()
{
    setResponse ({});
}

HttpTestServer::~HttpTestServer()
{
    // Destroying a std::thread that is still joinable would end the process.
    stop();
}

// Port 0 lets the system choose a free one. A running server is stopped first, since assigning to
// a joinable thread would end the process; recorded requests and the responder survive a restart.
bool HttpTestServer::start (std::uint16_t requestedPort)
{
    stop();

    const int fd = ::socket (AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);

    if (fd < 0)
        return false;

    const int yes = 1;
    ::setsockopt (fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof (yes));

    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
    address.sin_port = htons (requestedPort);

    socklen_t length = sizeof (address);

    // The pipe comes last, so whichever step fails, the socket is the only descriptor left to
    // close.
    if (::bind (fd, reinterpret_cast<sockaddr*> (&address), sizeof (address)) != 0
        || ::listen (fd, 64) != 0
        || ::getsockname (fd, reinterpret_cast<sockaddr*> (&address), &length) != 0
        || ::pipe2 (wakePipe, O_CLOEXEC) != 0)
    {
        ::close (fd);
        return false;
    }

    // Read back from the socket, because with port 0 the real number is known only after bind().
    port = ntohs (address.sin_port);
    listenSocket = fd;

    {
        std::lock_guard lock (mutex);
        // An earlier stop() leaves the flag set, which would end the new thread after its first
        // connection.
        stopRequested = false;
    }

    thread = std::thread ([this, fd, wake = wakePipe[0]] { run (fd, wake); });
    return true;
}

void HttpTestServer::stop()
{
    if (! thread.joinable())
        return;

    {
        std::lock_guard lock (mutex);
        // Set under the lock, so that serve() cannot miss the notification between testing the
        // flag and going to sleep.
        stopRequested = true;
    }

    stopping.notify_all();
    // The condition variable reaches only a delayed reply; the byte in the pipe is what wakes
    // run() from its poll without time-out.
    [[maybe_unused]] const auto written = ::write (wakePipe[1], "x", 1);
    thread.join();

    ::close (listenSocket);
    ::close (wakePipe[0]);
    ::close (wakePipe[1]);
    listenSocket = -1;
    wakePipe[0] = wakePipe[1] = -1;
}

bool HttpTestServer::isRunning() const
{
    return thread.joinable();
}

std::string HttpTestServer::getBaseUrl() const
{
    return "http://127.0.0.1:" + std::to_string (port);
}

void HttpTestServer::setResponder (Responder newResponder)
{
    std::lock_guard lock (mutex);
    responder = std::move (newResponder);
}

// The lambda keeps its own copy, so the same response answers each request until the responder is
// replaced.
void HttpTestServer::setResponse (Response response)
{
    setResponder ([response] (const Request&) { return response; });
}

std::vector<HttpTestServer::Request> HttpTestServer::getRequests() const
{
    std::lock_guard lock (mutex);
    return requests;
}

std::size_t HttpTestServer::getNumRequests() const
{
    std::lock_guard lock (mutex);
    return requests.size();
}

void HttpTestServer::clearRequests()
{
    std::lock_guard lock (mutex);
    requests.clear();
}

// Counts what has been recorded since the last clearRequests(), so requests that came before the
// call count too. Returns false if the guard time runs out first.
bool HttpTestServer::waitForRequests (std::size_t count, std::chrono::seconds guard) const
{
    std::unique_lock lock (mutex);
    return recorded.wait_for (lock, guard, [&] { return requests.size() >= count; });
}

//==============================================================================
void HttpTestServer::run (int fd, int wake)
{
    for (;;)
    {
        pollfd polls[2] { { fd, POLLIN, 0 }, { wake, POLLIN, 0 } };

        if (::poll (polls, 2, -1) < 0)
        {
            if (errno == EINTR)
                continue;

            return;
        }

        // Tested before the socket, so a stop wins over a connection that is waiting as well.
        if (polls[1].revents != 0)
            return;

        const int connection = ::accept4 (fd, nullptr, nullptr, SOCK_CLOEXEC);

        if (connection >= 0)
        {
            serve (connection);
            ::close (connection);
        }

        std::lock_guard lock (mutex);

        if (stopRequested)
            return;
    }
}

// Reads until the blank line, parses the head, then reads the body up to Content-Length. Returns
// false if the data ends or stalls too early, or the request line lacks two spaces.
bool HttpTestServer::readRequest (int connection, Request& request)
{
    std::string buffer;
    size_t headerEnd;

    while ((headerEnd = buffer.find ("\r\n\r\n")) == std::string::npos)
        if (! receiveSome (connection, buffer))
            return false;

    // Leaves out the blank line and the last header's line break, so that header is recognised by
    // finding no further "\r\n".
    const auto head = buffer.substr (0, headerEnd);
    auto lineEnd = head.find ("\r\n");
    const auto requestLine = head.substr (0, lineEnd);

    const auto firstSpace = requestLine.find (' ');
    // If there is no first space, npos + 1 wraps to 0 and this search fails as well, so one check
    // afterwards covers both.
    const auto secondSpace = requestLine.find (' ', firstSpace + 1);

    if (firstSpace == std::string::npos || secondSpace == std::string::npos)
        return false;

    request.method = requestLine.substr (0, firstSpace);
    // For "GET /a?x=1 HTTP/1.1" the spaces are at 3 and 10, which gives 6 characters from index 4:
    // "/a?x=1".
    request.target = requestLine.substr (firstSpace + 1, secondSpace - firstSpace - 1);
    request.version = requestLine.substr (secondSpace + 1);

    while (lineEnd != std::string::npos && lineEnd < head.size())
    {
        const auto start = lineEnd + 2;
        lineEnd = head.find ("\r\n", start);
        const auto line = head.substr (start, lineEnd == std::string::npos ? std::string::npos : lineEnd - start);
        const auto colon = line.find (':');

        // Names are stored in lower case, so the look-ups below must use lower case too. A
        // repeated header keeps its last value.
        if (colon != std::string::npos)
            request.headers[toLower (trim (line.substr (0, colon)))] = trim (line.substr (colon + 1));
    }

    // Such a client holds its body back until it gets this interim reply; without it, the read
    // below could run into the time-out.
    if (auto expect = request.headers.find ("expect"); expect != request.headers.end() && toLower (expect->second) == "100-continue")
        sendAll (connection, "HTTP/1.1 100 Continue\r\n\r\n");

    size_t contentLength = 0;

    if (auto length = request.headers.find ("content-length"); length != request.headers.end())
        contentLength = static_cast<size_t> (std::stoul (length->second));

    // The last read may already have brought part of the body along with the head.
    request.body = buffer.substr (headerEnd + 4);

    while (request.body.size() < contentLength)
        if (! receiveSome (connection, request.body))
            return false;

    // Drops bytes received beyond the stated length; without a Content-Length the body is empty.
    request.body.resize (contentLength);
    return true;
}

void HttpTestServer::serve (int connection)
{
    Request request;

    if (! readRequest (connection, request))
        return;

    Responder respond;
    {
        std::lock_guard lock (mutex);
        // Recorded before the reply is made, so waitForRequests() can return while the client is
        // still waiting for its answer.
        requests.push_back (request);
        // A copy, so that setResponder() may replace the original while this one runs.
        respond = responder;
    }
    recorded.notify_all();

    // Outside the lock, so a responder may look at the server.
    const auto response = respond ? respond (request) : Response {};

    if (response.delay.count() > 0)
    {
        std::unique_lock lock (mutex);

        // The wait releases the mutex, so other calls go on during the delay. A stop ends it
        // early, and the connection then closes without a reply.
        if (stopping.wait_for (lock, response.delay, [this] { return stopRequested; }))
            return;
    }

    std::string reply = "HTTP/1.1 " + std::to_string (response.status) + " " + reasonFor (response.status) + "\r\n";
    reply += "Content-Type: text/plain\r\n";
    reply += "Content-Length: " + std::to_string (response.body.size()) + "\r\n";
    // run() closes the connection after one reply, so the client must not reuse it.
    reply += "Connection: close\r\n\r\n";
    reply += response.body;
    sendAll (connection, reply);
}
} // namespace testing
