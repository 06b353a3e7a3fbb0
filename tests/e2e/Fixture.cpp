/*
 * Plays the controlling side of a TCP remote-control protocol for end-to-end tests, exchanging
 * JSON messages behind an 8-byte header with one client on loopback. A request goes from
 * makeRequest through sendFrame to trySendRaw. Its reply comes back through fill, which appends
 * received bytes to `pending`, and receiveFrame, which cuts whole frames off the front. The socket
 * waits poll in slices of 20 ms and call whileWaiting between them, so a client in the same
 * process can make progress. acceptClient has to succeed before anything is sent or received,
 * because those calls work on clientFd.
 */
#include "Fixture.h"

#include <catch2/catch.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace e2etest
{
namespace
{
    // Goes out least significant byte first, so a frame begins with the bytes 90 19 06 30.
    constexpr uint32_t frameMagic = 0x30061990;

    void putLittleEndian (uint8_t* bytes, uint32_t value)
    {
        for (int i = 0; i < 4; ++i)
            bytes[i] = static_cast<uint8_t> (value >> (8 * i));
    }

    uint32_t getLittleEndian (const uint8_t* bytes)
    {
        // Each byte is widened to unsigned 32 bits before its shift. Left alone it would become a
        // signed int, and a top byte of 0x80 or more shifted by 24 would not fit.
        return static_cast<uint32_t> (bytes[0]) | static_cast<uint32_t> (bytes[1]) << 8
               | static_cast<uint32_t> (bytes[2]) << 16 | static_cast<uint32_t> (bytes[3]) << 24;
    }
} // namespace

FixtureServer::FixtureServer()
{
    // Close-on-exec keeps a program started by the test from inheriting the listening socket.
    listenFd = ::socket (AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    REQUIRE (listenFd >= 0);

    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
    // Port 0 lets the system pick a free port, so runs side by side do not collide; getsockname
    // below reads back the choice.
    address.sin_port = 0;
    REQUIRE (::bind (listenFd, reinterpret_cast<sockaddr*> (&address), sizeof (address)) == 0);
    // From here on connections queue in the backlog, so a client may connect before acceptClient
    // is called.
    REQUIRE (::listen (listenFd, 4) == 0);

    socklen_t length = sizeof (address);
    REQUIRE (::getsockname (listenFd, reinterpret_cast<sockaddr*> (&address), &length) == 0);
    port = ntohs (address.sin_port);
}

FixtureServer::~FixtureServer()
{
    if (clientFd >= 0)
        ::close (clientFd);
    if (listenFd >= 0)
        ::close (listenFd);
}

bool FixtureServer::acceptClient (int timeoutMs)
{
    const auto deadline = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (timeoutMs);
    while (juce::Time::getMillisecondCounter() < deadline)
    {
        if (whileWaiting)
            whileWaiting();

        pollfd p { listenFd, POLLIN, 0 };
        if (::poll (&p, 1, 20) > 0)
        {
            clientFd = ::accept4 (listenFd, nullptr, nullptr, SOCK_CLOEXEC);
            return clientFd >= 0;
        }
    }
    return false;
}

void FixtureServer::sendRaw (const void* data, size_t numBytes)
{
    REQUIRE (trySendRaw (data, numBytes));
}

// One deadline covers the whole buffer, not each piece sent. Zero bytes succeed at once without
// touching the socket.
bool FixtureServer::trySendRaw (const void* data, size_t numBytes, int timeoutMs)
{
    const auto deadline = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (timeoutMs);
    auto* bytes = static_cast<const char*> (data);
    while (numBytes > 0)
    {
        if (juce::Time::getMillisecondCounter() >= deadline)
            return false;

        if (whileWaiting)
            whileWaiting();

        pollfd p { clientFd, POLLOUT, 0 };
        if (::poll (&p, 1, 20) <= 0)
            continue;

        // MSG_NOSIGNAL turns a write to a closed connection into an error result instead of a
        // SIGPIPE that would end the test process. MSG_DONTWAIT takes just what fits in the socket
        // buffer, so a client that stops reading cannot hold the call past the deadline.
        const auto written = ::send (clientFd, bytes, numBytes, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (written < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK))
            continue;
        if (written <= 0)
            return false;
        bytes += written;
        numBytes -= static_cast<size_t> (written);
    }
    return true;
}

void FixtureServer::limitReceiveBuffer()
{
    // Setting it also stops the system from growing it as data arrives.
    const int bytes = 64 * 1024;
    REQUIRE (::setsockopt (clientFd, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof (bytes)) == 0);
}

juce::MemoryBlock FixtureServer::frameHeader (uint32_t magic, uint32_t length)
{
    juce::MemoryBlock header (8);
    putLittleEndian (static_cast<uint8_t*> (header.getData()), magic);
    putLittleEndian (static_cast<uint8_t*> (header.getData()) + 4, length);
    return header;
}

void FixtureServer::sendFrame (const juce::String& json)
{
    REQUIRE (trySendFrame (json));
}

bool FixtureServer::trySendFrame (const juce::String& json)
{
    const auto utf8 = json.toUTF8();
    // The length field counts UTF-8 bytes without the terminating null: for "{}" sizeInBytes gives
    // 3, the field holds 2 and the frame is 10 bytes long.
    const auto size = utf8.sizeInBytes() - 1;
    auto frame = frameHeader (frameMagic, static_cast<uint32_t> (size));
    frame.append (utf8.getAddress(), size);
    return trySendRaw (frame.getData(), frame.getSize());
}

// Reads once and returns as soon as something arrived, so `data` does not promise a whole frame.
// An orderly end of stream and a receive error such as a reset both give `closed`.
FixtureServer::Fill FixtureServer::fill (int timeoutMs)
{
    const auto deadline = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (timeoutMs);
    while (juce::Time::getMillisecondCounter() < deadline)
    {
        if (whileWaiting)
            whileWaiting();

        pollfd p { clientFd, POLLIN, 0 };
        if (::poll (&p, 1, 20) <= 0)
            continue;

        uint8_t buffer[65536];
        const auto received = ::recv (clientFd, buffer, sizeof (buffer), 0);
        if (received < 0 && errno == EINTR)
            continue;
        if (received <= 0)
            return Fill::closed;
        pending.insert (pending.end(), buffer, buffer + received);
        return Fill::data;
    }
    return Fill::timeout;
}

// Looks in `pending` before the clock, so a frame already buffered is returned even with a
// time-out of 0. Bytes behind the frame stay for the next call, and so does a partial frame when
// time runs out.
std::optional<juce::String> FixtureServer::receiveFrame (int timeoutMs)
{
    const auto deadline = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (timeoutMs);
    for (;;)
    {
        if (pending.size() >= 8)
        {
            REQUIRE (getLittleEndian (pending.data()) == frameMagic);
            const auto length = getLittleEndian (pending.data() + 4);
            // With a length of 2 the frame is complete at 10 bytes; at 9 the loop reads on.
            if (pending.size() >= 8 + length)
            {
                auto text = juce::String::fromUTF8 (reinterpret_cast<const char*> (pending.data() + 8),
                                                    static_cast<int> (length));
                pending.erase (pending.begin(), pending.begin() + 8 + length);
                return text;
            }
        }

        const auto now = juce::Time::getMillisecondCounter();
        // Passing on just the time left makes a frame that arrives in pieces share one deadline.
        if (now >= deadline || fill (static_cast<int> (deadline - now)) != Fill::data)
            return std::nullopt;
    }
}

bool FixtureServer::waitForClientClose (int timeoutMs)
{
    const auto deadline = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (timeoutMs);
    for (;;)
    {
        const auto now = juce::Time::getMillisecondCounter();
        if (now >= deadline)
            return false;
        // The end of the stream shows after the data ahead of it has been read, so arriving data
        // keeps the loop going. That data lands in `pending`, where receiveFrame can still take
        // it.
        const auto result = fill (static_cast<int> (deadline - now));
        if (result == Fill::closed)
            return true;
        if (result == Fill::timeout)
            return false;
    }
}

bool FixtureServer::waitForReset (int timeoutMs)
{
    const auto deadline = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (timeoutMs);
    while (juce::Time::getMillisecondCounter() < deadline)
    {
        if (whileWaiting)
            whileWaiting();

        // A reset shows as an error on the socket; an orderly close would not.
        pollfd p { clientFd, 0, 0 };
        // poll reports POLLERR without being asked. Requesting POLLIN as well would let unread
        // data end each wait at once.
        if (::poll (&p, 1, 20) > 0 && (p.revents & POLLERR) != 0)
            return true;
    }
    return false;
}

juce::String makeRequest (const juce::String& type, const juce::Uuid& uuid, const juce::var& arguments)
{
    auto* object = new juce::DynamicObject();
    object->setProperty ("type", type);
    object->setProperty ("uuid", uuid.toDashedString());
    // Void arguments leave "args" out altogether, while an empty object would still be sent.
    if (! arguments.isVoid())
        object->setProperty ("args", arguments);
    return juce::JSON::toString (juce::var (object), true);
}

juce::var args (std::initializer_list<std::pair<const char*, juce::var>> properties)
{
    auto* object = new juce::DynamicObject();
    for (const auto& [key, value] : properties)
        object->setProperty (key, value);
    return juce::var (object);
}

juce::File testWindowProgram()
{
    return juce::File (E2E_TEST_WINDOW_PROGRAM);
}

// `server` is declared before `process`, so it already listens when the program starts and its
// port can go on the command line.
RemoteSession::RemoteSession (const juce::StringArray& extraArguments, int streamFlags)
{
    juce::StringArray command { testWindowProgram().getFullPathName(),
                                "--e2e-test-port=" + juce::String (server.getPort()) };
    command.addArray (extraArguments);
    REQUIRE (process.start (command, streamFlags));
    REQUIRE (server.acceptClient());
}

RemoteSession::~RemoteSession()
{
    if (process.isRunning())
        process.kill();
}

// Handles one request at a time: the next frame must be the answer, so a late reply to an earlier
// request fails the uuid check.
Reply callRemote (FixtureServer& server, const juce::String& type, const juce::var& arguments, int timeoutMs)
{
    const juce::Uuid uuid;
    server.sendFrame (makeRequest (type, uuid, arguments));
    const auto text = server.receiveFrame (timeoutMs);
    INFO ("request " << type);
    REQUIRE (text.has_value());

    Reply reply { juce::JSON::parse (*text) };
    REQUIRE (reply.json["type"].toString() == "response");
    REQUIRE (reply.json["uuid"].toString() == uuid.toDashedString());
    return reply;
}

Reply RemoteSession::call (const juce::String& type, const juce::var& arguments, int timeoutMs)
{
    return callRemote (server, type, arguments, timeoutMs);
}

juce::String RemoteSession::status()
{
    const auto reply = call ("get-component-text", args ({ { "component-id", "status" } }));
    REQUIRE (reply.success());
    return reply.data ("text").toString();
}

juce::String RemoteSession::readOutput()
{
    // readAllProcessOutput reads until the output ends, so a program left running would block it.
    if (process.isRunning())
        process.kill();
    return process.readAllProcessOutput();
}

std::optional<int> RemoteSession::waitForExit (int timeoutMs)
{
    if (! process.waitForProcessToFinish (timeoutMs))
        return std::nullopt;
    return static_cast<int> (process.getExitCode());
}
} // namespace e2etest
