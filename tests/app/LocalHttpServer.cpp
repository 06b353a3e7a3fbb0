/*
 * Accepts loopback connections on a background thread and handles them one at a time, either
 * answering with the fixed response or keeping them open in silence. The constructor is listening
 * before it starts the thread, so a client may connect as soon as it returns. The destructor wakes
 * the thread through a pipe and joins it before closing any descriptor. The recorded request lines
 * are shared with the caller under the mutex, whereas the held connections belong to the thread
 * until the join.
 */
#include "LocalHttpServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace orbisel::test
{
LocalHttpServer::LocalHttpServer (Response responseToGive, int portToUse)
    : response (std::move (responseToGive))
{
    listener = ::socket (AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
    address.sin_port = htons (static_cast<std::uint16_t> (portToUse));
    const int reuse = 1;
    // Lets a fixed port be bound again while old connections on it are still in TIME_WAIT. It has
    // to be set before bind.
    if (listener >= 0)
        ::setsockopt (listener, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof (reuse));
    socklen_t length = sizeof (address);

    // The order matters: getsockname after bind replaces a requested port 0 with the port the
    // system picked.
    if (listener < 0
        || ::bind (listener, reinterpret_cast<sockaddr*> (&address), sizeof (address)) != 0
        || ::listen (listener, 8) != 0
        || ::getsockname (listener, reinterpret_cast<sockaddr*> (&address), &length) != 0
        || ::pipe2 (stopPipe, O_CLOEXEC) != 0)
        throw std::runtime_error ("the test HTTP server could not listen on 127.0.0.1:" + std::to_string (portToUse));

    port = ntohs (address.sin_port);
    thread = std::thread ([this] { serve(); });
}

LocalHttpServer::~LocalHttpServer()
{
    // The byte makes the pipe's read end readable, which ends the endless poll in serve().
    [[maybe_unused]] const auto written = ::write (stopPipe[1], "x", 1);
    thread.join();

    for (auto connection : heldConnections)
        ::close (connection);

    ::close (listener);
    ::close (stopPipe[0]);
    ::close (stopPipe[1]);
}

std::string LocalHttpServer::getUrl (const std::string& path) const
{
    return "http://127.0.0.1:" + std::to_string (port) + path;
}

std::vector<std::string> LocalHttpServer::getRequestLines() const
{
    std::lock_guard lock (mutex);
    return requestLines;
}

void LocalHttpServer::serve()
{
    for (;;)
    {
        pollfd fds[] = { { listener, POLLIN, 0 }, { stopPipe[0], POLLIN, 0 } };

        // The stop pipe is tested before accepting, so a waiting client cannot delay shutdown.
        if (::poll (fds, 2, -1) < 0 || (fds[1].revents & POLLIN) != 0)
            return;

        const auto connection = ::accept4 (listener, nullptr, nullptr, SOCK_CLOEXEC);

        if (connection < 0)
            continue;

        ++connectionCount;

        // A held connection stays open, so the client runs into its own timeout instead of seeing
        // a close.
        if (response.silent)
            heldConnections.push_back (connection);
        else
            answer (connection);
    }
}

void LocalHttpServer::answer (int connection)
{
    std::string request;
    char buffer[4096];

    // Headers may arrive in several pieces, so reading goes on until the blank line. A request
    // body is not waited for.
    while (request.find ("\r\n\r\n") == std::string::npos)
    {
        pollfd fd { connection, POLLIN, 0 };

        // Each wait is limited to 5 seconds, so a stalled client cannot block the thread forever.
        if (::poll (&fd, 1, 5000) <= 0)
            break;

        const auto got = ::read (connection, buffer, sizeof (buffer));

        if (got <= 0)
            break;

        request.append (buffer, static_cast<std::size_t> (got));
    }

    {
        std::lock_guard lock (mutex);
        // Recorded before the reply is sent, so a client that has its answer will find its line.
        // Without a line break, everything received is stored.
        requestLines.push_back (request.substr (0, request.find ("\r\n")));
    }

    const auto reply = "HTTP/1.1 " + std::to_string (response.status) + " Test\r\nContent-Type: application/rss+xml\r\nContent-Length: "
                       + std::to_string (response.body.size()) + "\r\nConnection: close\r\n\r\n" + response.body;

    for (std::size_t sent = 0; sent < reply.size();)
    {
        // send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a closed peer
        // into an error instead of a SIGPIPE that would end the process.
        const auto wrote = ::send (connection, reply.data() + sent, reply.size() - sent, MSG_NOSIGNAL);

        if (wrote <= 0)
            break;

        sent += static_cast<std::size_t> (wrote);
    }

    ::close (connection);
}
} // namespace orbisel::test
