/*
 * Tests the connection under the commands: how frames are cut, checked, limited and answered, and
 * how the connection ends. A frame is an 8-byte header, made from a magic number and the payload's
 * length in bytes, followed by JSON in UTF-8. Some tests talk to a separate program; others create
 * the centre in this process, where the test thread is also the message thread and has to run the
 * message loop itself before a handler can be called. After input that must be dropped, most tests
 * send a good request, since its reply shows both the silence before it and a connection still in
 * step.
 */
#include "Fixture.h"

#include "kestrane/e2e/TestCentre.h"

#include <catch2/catch.hpp>
#include <juce_events/juce_events.h>

#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace e2etest;

namespace
{
// A valid uuid for the request that has no type, so the missing type is the only reason to drop
// it.
const juce::String uuidText { "6f2c5b7e-5a1d-4c7e-9a55-0b0d1e2f3a4b" };

// Each ping is answered twice, once per handler, so a caller has to read two frames before it
// sends a request whose reply it wants next.
juce::String ping (const juce::Uuid& uuid)
{
    return makeRequest ("app-ping", uuid, args ({ { "text", "hi" } }));
}

// Suits only payloads that a juce::String can hold; the tests with broken UTF-8 build header and
// bytes themselves.
juce::MemoryBlock framed (const juce::String& json)
{
    // sizeInBytes counts the closing zero, so 1 is taken off both for the header and for the data:
    // "hi" gives 3 and is sent with length 2. The length is in bytes, not characters.
    const auto utf8 = json.toUTF8();
    auto frame = FixtureServer::frameHeader (0x30061990, static_cast<uint32_t> (utf8.sizeInBytes() - 1));
    frame.append (utf8.getAddress(), utf8.sizeInBytes() - 1);
    return frame;
}

juce::var parse (const std::optional<juce::String>& text)
{
    // Ends the test when no frame came, before the empty optional is dereferenced.
    REQUIRE (text.has_value());
    return juce::JSON::parse (*text);
}
} // namespace

TEST_CASE ("Frames are read as sent, however the stream cuts them")
{
    RemoteSession session;
    auto& server = session.server;
    const juce::Uuid first, second;
    // The uuids in the order their replies must come. A request that should be dropped is left
    // out, so a reply to it would be compared with the wrong uuid and fail.
    std::vector<juce::Uuid> expected { first };

    SECTION ("one frame split over many writes")
    {
        // Cuts the stream inside the header as well as inside the payload. The short pause after
        // each byte gives the reader the chance to see the parts one by one.
        const auto frame = framed (ping (first));
        for (size_t i = 0; i < frame.getSize(); ++i)
        {
            server.sendRaw (static_cast<const char*> (frame.getData()) + i, 1);
            std::this_thread::sleep_for (std::chrono::microseconds (200));
        }
    }

    SECTION ("two frames in one write")
    {
        auto frames = framed (ping (first));
        // The frame is built twice, once for its data and once for its size; both have the same
        // bytes because the uuid is fixed.
        frames.append (framed (ping (second)).getData(), framed (ping (second)).getSize());
        server.sendRaw (frames.getData(), frames.getSize());
        expected.push_back (second);
    }

    SECTION ("a zero-length frame and requests that are dropped without reply")
    {
        // A header with length 0 has no payload, so the next header follows directly. The requests
        // after it fail in turn for bad JSON, no type, no uuid and a uuid of zeros only.
        auto frames = FixtureServer::frameHeader (0x30061990, 0);
        for (const auto& dropped : { juce::String ("not json"),
                                     juce::String (R"({"uuid":")") + uuidText + R"("})",
                                     juce::String (R"({"type":"app-ping"})"),
                                     juce::String (R"({"type":"app-ping","uuid":"00000000-0000-0000-0000-000000000000"})") })
            frames.append (framed (dropped).getData(), framed (dropped).getSize());

        // Bytes that are not UTF-8, the second time in a request that is otherwise whole.
        const char brokenType[] = "{\"type\":\"\xff\xfe\x00\xc3\"}";
        // This ping carries the second uuid, which is not expected in this section, so an answer
        // to it would be noticed.
        auto brokenPing = ping (second).toStdString();
        // C3 begins a two-byte character, but the closing quote follows it, so the text is broken
        // at that one place while the JSON around it stays whole.
        brokenPing.replace (brokenPing.find ("hi"), 2, "h\xc3");
        for (const auto& notUtf8 : { std::string (brokenType, sizeof (brokenType) - 1), brokenPing })
        {
            // The strings hold a zero byte or broken UTF-8, so they are added by size and never go
            // through juce::String.
            frames.append (FixtureServer::frameHeader (0x30061990, static_cast<uint32_t> (notUtf8.size())).getData(), 8);
            frames.append (notUtf8.data(), notUtf8.size());
        }

        // The good ping comes last: when its two replies are the first to arrive, the frames
        // before it were dropped without an answer.
        frames.append (framed (ping (first)).getData(), framed (ping (first)).getSize());
        server.sendRaw (frames.getData(), frames.getSize());
    }

    // Two handlers answer "app-ping": two replies with the request's uuid, in handler order.
    for (const auto& uuid : expected)
    {
        for (int handler = 1; handler <= 2; ++handler)
        {
            // Handler 1 has to answer before handler 2 for each uuid, so this checks the order of
            // the replies as well as their content.
            const auto reply = parse (server.receiveFrame());
            CHECK (reply["uuid"] == uuid.toDashedString());
            CHECK (reply["success"] == juce::var (true));
            CHECK (reply["data"]["handler"] == juce::var (handler));
            CHECK (reply["data"]["echo"] == "hi");
        }
    }

    // The connection is still in step: the next request is answered.
    CHECK (session.call ("get-focus-component").success());
}

// The limit is tried from both sides, with 256 levels answered and 257 dropped, and then with
// nesting deep enough to matter to a parser that calls itself for each level.
TEST_CASE ("A payload nested deeper than 256 levels is dropped unparsed, and the connection goes on")
{
    RemoteSession session;
    auto& server = session.server;

    // A ping whose "args" hold `arrays` nested arrays: the request object and "args" are two
    // more levels.
    const auto nestedPing = [] (const juce::Uuid& uuid, int arrays) {
        // 254 arrays and the two objects around them make 256 levels; 255 arrays make 257.
        return R"({"type":"app-ping","uuid":")" + uuid.toDashedString() + R"(","args":{"text":"hi","deep":)"
               + juce::String::repeatedString ("[", arrays) + juce::String::repeatedString ("]", arrays) + "}}";
    };

    struct Case
    {
        const char* what;
        // Takes the uuid as a parameter, so that the loop can make a new one for each case and
        // look for it in the replies.
        std::function<juce::String (const juce::Uuid&)> payload;
        bool answered;
    };
    // The last two payloads never close their brackets, so they are not valid JSON either. What
    // they test is that the depth is noticed before a parser goes 60,000 levels down.
    const std::vector<Case> cases {
        { "256 levels", [&] (const juce::Uuid& u) { return nestedPing (u, 254); }, true },
        { "257 levels", [&] (const juce::Uuid& u) { return nestedPing (u, 255); }, false },
        { "60,000 '['", [] (const juce::Uuid&) { return juce::String::repeatedString ("[", 60000); }, false },
        { "60,000 '{' after a valid start", [] (const juce::Uuid& u) { return R"({"type":"app-ping","uuid":")" + u.toDashedString() + R"(","args":)" + juce::String::repeatedString (R"({"a":)", 60000); }, false },
    };

    // The cases share one connection, so a payload that broke it would make the following cases
    // fail as well.
    for (const auto& c : cases)
    {
        INFO (c.what);
        const juce::Uuid uuid;
        server.sendFrame (c.payload (uuid));

        // Both ping handlers answer a request that is let through.
        for (int reply = 0; c.answered && reply < 2; ++reply)
            CHECK (parse (server.receiveFrame())["uuid"] == uuid.toDashedString());

        // The next request is answered next: nothing came for a dropped payload, and the
        // program and its connection went on.
        CHECK (session.call ("get-focus-component").success());
    }
    CHECK (session.isRunning());
}

// Bytes that are not the proper form of a character are refused before parsing, even if a lenient
// decoder could read them as plain ASCII.
TEST_CASE ("A payload in overlong UTF-8 is dropped unparsed, whatever its characters would be, and the connection goes on")
{
    RemoteSession session;
    auto& server = session.server;

    // The framework's decoder reads C1 9B as '[' and C0 A2 as '"': bytes no guard counts as
    // brackets or quotes, that its JSON parser would.
    const auto repeated = [] (std::string_view bytes, int times) {
        // Works on std::string so that the bytes stay exactly as written.
        std::string text;
        for (int i = 0; i < times; ++i)
            text += bytes;
        return text;
    };
    // The text goes in between the quotes without escaping, so a byte pair that decodes to a quote
    // would end the string early.
    const auto pingWithText = [] (const juce::Uuid& uuid, const std::string& text) {
        return R"({"type":"app-ping","uuid":")" + uuid.toDashedString().toStdString() + R"(","args":{"text":")" + text + "\"}}";
    };

    struct Case
    {
        const char* what;
        std::function<std::string (const juce::Uuid&)> payload;
    };
    // C1 9B decodes to 1 * 64 + 27 = 91, which is '[', and C0 A2 to 34, the quote. ED A0 80 stands
    // for U+D800, a surrogate, and F4 90 80 80 for U+110000, one past the last character.
    const std::vector<Case> cases {
        { "1,000,000 overlong '['", [&] (const juce::Uuid&) { return repeated ("\xC1\x9B", 1000000); } },
        { "a request whose text holds an overlong '\"'", [&] (const juce::Uuid& u) { return pingWithText (u, "h\xC0\xA2i"); } },
        { "a request whose text holds an encoded surrogate", [&] (const juce::Uuid& u) { return pingWithText (u, "h\xED\xA0\x80i"); } },
        { "a request whose text holds a character above U+10FFFF", [&] (const juce::Uuid& u) { return pingWithText (u, "h\xF4\x90\x80\x80i"); } },
    };

    for (const auto& c : cases)
    {
        INFO (c.what);
        // The uuid is not kept, since no reply may carry it.
        const auto payload = c.payload (juce::Uuid());
        // Header and payload go out in two writes, which the reader must treat as one frame.
        server.sendRaw (FixtureServer::frameHeader (0x30061990, static_cast<uint32_t> (payload.size())).getData(), 8);
        server.sendRaw (payload.data(), payload.size());

        CHECK (session.call ("get-focus-component").success());
    }
    CHECK (session.isRunning());

    // Characters beyond ASCII, in their one right form, still go through.
    const juce::Uuid uuid;
    // Holds characters of two and of three bytes, so the check refuses malformed bytes and not
    // simply whatever lies beyond ASCII.
    const auto wellFormed = pingWithText (uuid, "gr\xC3\xBC\xC3\x9F \xE2\x99\xAA");
    server.sendRaw (FixtureServer::frameHeader (0x30061990, static_cast<uint32_t> (wellFormed.size())).getData(), 8);
    server.sendRaw (wellFormed.data(), wellFormed.size());

    for (int handler = 1; handler <= 2; ++handler)
    {
        const auto reply = parse (server.receiveFrame());
        CHECK (reply["uuid"] == uuid.toDashedString());
        CHECK (reply["data"]["echo"] == juce::String::fromUTF8 ("gr\xC3\xBC\xC3\x9F \xE2\x99\xAA"));
    }
}

// The replies pile up unread while the two sections ask for different things: an orderly exit, and
// the end of the connection without the end of the program.
TEST_CASE ("A fixture that stops reading holds nothing up: the program answers on, quits when asked, and drops the connection 5 s after the first unread reply")
{
    // Error output is captured because the last section looks for a trace there.
    RemoteSession session ({}, juce::ChildProcess::wantStdErr);
    auto& server = session.server;
    // Set before the first ping, so that little of the replies fits on this side and the program's
    // writes soon get stuck.
    server.limitReceiveBuffer();

    // Both handlers echo each ping's text: 32 MiB of replies, far more than the sockets hold,
    // and none of it is read.
    const auto text = juce::String::repeatedString ("x", 2 << 20);
    // 2 << 20 is 2 MiB of text; 8 pings with 2 replies each come to 32 MiB.
    for (int i = 0; i < 8; ++i)
        server.sendFrame (makeRequest ("app-ping", juce::Uuid(), args ({ { "text", text } })));

    SECTION ("quitting")
    {
        server.sendFrame (makeRequest ("quit", juce::Uuid()));
        // Exit code 0 shows an orderly end, although the reply to "quit" waits behind the unread
        // ones.
        CHECK (session.waitForExit() == 0);
    }

    SECTION ("the deadline")
    {
        // Waits for the connection to be reset, as the unread replies make it pointless to wait
        // for a clean end of the stream.
        CHECK (server.waitForReset());
        CHECK (session.isRunning());
        CHECK (session.readOutput().contains ("Remote control: the fixture has not read a reply for 5 s; connection closed"));
    }
}

// "Quit" with a capital is an unknown type too, so command names are matched by case; the check at
// the end shows that it did not end the program.
TEST_CASE ("A request no handler takes gets one \"Unhandled message\" reply")
{
    RemoteSession session;
    for (const auto* type : { "no-such-command", "Quit" })
    {
        CAPTURE (type);
        const auto reply = session.call (type);
        auto* object = reply.json.getDynamicObject();
        REQUIRE (object != nullptr);
        // An error reply has one property more than the bare success reply to "quit", which has 3.
        CHECK (object->getProperties().size() == 4);
        CHECK_FALSE (reply.success());
        CHECK (reply.error() == "Unhandled message");
        CHECK_FALSE (reply.json.hasProperty ("data"));
    }
    CHECK (session.isRunning());
}

// The header alone decides. No payload follows, so a program that waited for one before checking
// would not close the connection and the test would fail.
TEST_CASE ("A bad frame header closes the connection without ending the program")
{
    RemoteSession session;
    struct Case
    {
        const char* name;
        uint32_t magic, length;
    };
    // Catch2 runs the test case once for each value, so each bad header meets a new session. The
    // second length is one byte above the limit of 16 * 1024 * 1024, and the third would be -1 if
    // it were read as a signed number.
    const auto c = GENERATE (values<Case> ({
        { "wrong magic", 0x19900630, 2 },
        { "payload above 16 MiB", 0x30061990, 16u * 1024u * 1024u + 1u },
        { "largest payload length", 0x30061990, 0xFFFFFFFFu },
    }));
    CAPTURE (c.name);

    const auto header = FixtureServer::frameHeader (c.magic, c.length);
    session.server.sendRaw (header.getData(), header.getSize());
    CHECK (session.server.waitForClientClose());
    // Nothing was sent back before the close, not even an error reply.
    CHECK (session.server.pendingBytes() == 0);
    CHECK (session.isRunning());
}

// The order matters: the reply has to be read before the connection ends, or the caller could not
// tell an accepted request from a crash.
TEST_CASE ("\"quit\" replies, then the program quits and closes the connection")
{
    RemoteSession session;
    const auto reply = session.call ("quit");
    CHECK (reply.success());
    CHECK (reply.json.getDynamicObject()->getProperties().size() == 3);
    CHECK (session.server.waitForClientClose());
    CHECK (session.waitForExit() == 0);
}

TEST_CASE ("An in-process centre dispatches on the message thread and closes when destroyed")
{
    // Declared first and so destroyed last, because the centre needs the message manager until its
    // own end.
    const juce::ScopedJuceInitialiser_GUI juce;

    struct EchoHandler : kestrane::e2e::CommandHandler
    {
        std::optional<kestrane::e2e::Response> handle (const kestrane::e2e::Command& command) override
        {
            // Recorded here and checked later in the test body, where the result can be reported
            // with the other checks.
            onMessageThread = juce::MessageManager::getInstance()->isThisTheMessageThread();
            return kestrane::e2e::Response::success().with ("type", command.getType());
        }
        bool onMessageThread = false;
    } handler;

    struct CapturingLogger : juce::Logger
    {
        void logMessage (const juce::String& message) override
        {
            lines.add (message);
        }
        juce::StringArray lines;
    } logger;
    juce::Logger::setCurrentLogger (&logger);
    // Declared after the logger, so it runs before the logger is destroyed, also when a REQUIRE
    // ends the test early. Otherwise the global pointer would outlive its object.
    const juce::ScopeGuard restoreLogger { [] { juce::Logger::setCurrentLogger (nullptr); } };

    FixtureServer server;
    // The handler runs on this very thread. Without the loop running during the wait, the request
    // would stay in the queue and receiveFrame would wait in vain.
    server.whileWaiting = [] { juce::MessageManager::getInstance()->runDispatchLoopUntil (5); };

    auto centre = kestrane::e2e::E2ETestCentre::create (true, { "--e2e-test-port=" + juce::String (server.getPort()) });
    // The centre gets a plain pointer; the handler is declared earlier in this scope and therefore
    // outlives it.
    centre->addCommandHandler (&handler);
    REQUIRE (server.acceptClient());

    const juce::Uuid uuid;
    server.sendFrame (makeRequest ("echo", uuid));
    const auto reply = parse (server.receiveFrame());
    CHECK (reply["uuid"] == uuid.toDashedString());
    CHECK (reply["data"]["type"] == "echo");
    CHECK (handler.onMessageThread);
    // Compares the entire log, so an extra line fails as well. "Args: null" comes from a request
    // sent without arguments.
    CHECK (logger.lines == juce::StringArray { "Received command: ", "Type: echo\r\nArgs: null\r\n", "Sending response: ", "Success: true\r\ntype: echo\r\n" });

    SECTION ("destroying the centre closes the connection")
    {
        centre.reset();
        CHECK (server.waitForClientClose());
    }

    SECTION ("a frame still queued for the message thread when the centre goes is dropped")
    {
        // Sent without waiting for a reply, since a wait would run the message loop and with it
        // the handler.
        server.sendFrame (makeRequest ("echo", juce::Uuid()));
        // A plain sleep gives the frame time to be read and queued while the loop stands still.
        std::this_thread::sleep_for (std::chrono::milliseconds (100));
        centre.reset();
        // Runs the loop after the centre is gone, so that a call still in the queue gets its turn;
        // it must neither touch the centre nor produce a reply.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
        CHECK (server.waitForClientClose());
        CHECK (server.pendingBytes() == 0);
    }

    SECTION ("events go out as frames")
    {
        // The event's own values arrive under "data", in a frame whose type is "event" and not the
        // name of the event.
        centre->sendEvent ({ "changed", { { "value", 3 } } });
        const auto event = parse (server.receiveFrame());
        CHECK (event["type"] == "event");
        CHECK (event["data"]["value"] == juce::var (3));
        centre->removeCommandHandler (&handler);
    }
}

// Nothing runs the message loop until the connection has been dropped, so the queue can only grow.
// The loop runs afterwards to show that even the frames queued before the limit was passed are not
// handled.
TEST_CASE ("Frames may wait for the message thread up to 256 of them or 32 MiB; past that the connection is dropped, with a trace, and they are not run")
{
    const juce::ScopedJuceInitialiser_GUI juce;

    struct LockedLogger : juce::Logger
    {
        void logMessage (const juce::String& message) override
        {
            // Guards the lines, as a message may be logged on another thread while the test reads
            // them.
            const std::scoped_lock lock (mutex);
            lines.add (message);
        }
        juce::StringArray getLines()
        {
            // Returns a copy made under the lock, so the caller can search it while more lines are
            // added.
            const std::scoped_lock lock (mutex);
            return lines;
        }
        std::mutex mutex;
        juce::StringArray lines;
    } logger;
    juce::Logger::setCurrentLogger (&logger);
    const juce::ScopeGuard restoreLogger { [] { juce::Logger::setCurrentLogger (nullptr); } };

    struct CountingHandler : kestrane::e2e::CommandHandler
    {
        std::optional<kestrane::e2e::Response> handle (const kestrane::e2e::Command&) override
        {
            ++calls;
            return kestrane::e2e::Response::success();
        }
        int calls = 0;
    } handler;

    struct Case
    {
        const char* what;
        int frames;
        int payloadBytes;
    };
    // 257 frames of 200 bytes are only 51,400 bytes and so pass the limit on the number. Three
    // frames of 16 MiB pass the limit on size: two of them reach 32 MiB exactly, and the third
    // goes over it.
    const auto c = GENERATE (values<Case> ({
        { "257 small frames", 257, 200 },
        { "three frames of 16 MiB", 3, 16 << 20 },
    }));
    CAPTURE (c.what);

    // The message loop does not run while the frames come, so every frame read waits.
    FixtureServer server;
    auto centre = kestrane::e2e::E2ETestCentre::create (false, { "--e2e-test-port=" + juce::String (server.getPort()) });
    centre->addCommandHandler (&handler);
    REQUIRE (server.acceptClient());

    const auto request = makeRequest ("count", juce::Uuid(), args ({ { "pad", "" } }));
    // Fills the empty pad with as many characters as the request lacks. They are ASCII, one byte
    // each, so the payload gets exactly the wanted size.
    const auto padded = request.replace (R"("pad": "")", R"("pad": ")" + juce::String::repeatedString ("x", c.payloadBytes - request.length()) + "\"");
    const auto frame = framed (padded);
    // Also fails if the search text was not found in the JSON, for example because of different
    // spacing, as the frame would then be too short.
    REQUIRE (frame.getSize() == 8 + static_cast<size_t> (c.payloadBytes));

    // Stops at the first failed send, which is expected here, since the connection may be dropped
    // while frames are still going out.
    for (int i = 0; i < c.frames && server.trySendRaw (frame.getData(), frame.getSize()); ++i)
    {
    }

    CHECK (server.waitForReset());
    CHECK_FALSE (centre->isConnected());
    CHECK (logger.getLines().contains ("Remote control: more than 256 frames or 32 MiB wait for the message thread; connection dropped"));

    // Calls run in the order posted: once this one has run, every frame's has.
    bool allRun = false;
    juce::MessageManager::callAsync ([&] { allRun = true; });
    for (int i = 0; i < hangGuardMs / 10 && ! allRun; ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    REQUIRE (allRun);
    CHECK (handler.calls == 0);
}

// Listens on the same port for both address families and watches which one the program connects
// to. Where the machine offers no IPv6 or no namespaces, the test warns and checks what is left.
TEST_CASE ("The remote control connects to 127.0.0.1, also where \"localhost\" names ::1 first")
{
    FixtureServer server;

    // The same port on the IPv6 loopback, where anyone could listen: a connection to
    // "localhost" that tries ::1 first would reach it.
    struct Ipv6Listener
    {
        explicit Ipv6Listener (int port)
        {
            // SOCK_CLOEXEC keeps the program started below from inheriting this socket.
            handle = ::socket (AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
            // Restricts the socket to IPv6, so that it does not claim the port for IPv4 too, where
            // the fixture server already listens.
            const int only6 = 1;
            ::setsockopt (handle, IPPROTO_IPV6, IPV6_V6ONLY, &only6, sizeof (only6));
            sockaddr_in6 address {};
            address.sin6_family = AF_INET6;
            address.sin6_addr = in6addr_loopback;
            address.sin6_port = htons (static_cast<uint16_t> (port));
            // The steps stop at the first failure and leave listening false, which turns the IPv6
            // part of the test off instead of failing it.
            listening = handle >= 0 && ::bind (handle, reinterpret_cast<sockaddr*> (&address), sizeof (address)) == 0 && ::listen (handle, 4) == 0;
        }
        ~Ipv6Listener()
        {
            if (handle >= 0)
                ::close (handle);
        }
        bool hasConnectionWaiting() const
        {
            // On a listening socket POLLIN means that a connection waits to be accepted. The
            // timeout of 0 makes this a look without waiting.
            pollfd p { handle, POLLIN, 0 };
            return listening && ::poll (&p, 1, 0) > 0;
        }
        int handle = -1;
        bool listening = false;
    } other (server.getPort());
    if (! other.listening)
        WARN ("No IPv6 loopback here: only the connection to 127.0.0.1 is checked");

    // A hosts file naming ::1 first, as Debian's does, seen by the program alone (in mount and
    // user namespaces of its own).
    const juce::TemporaryFile hosts;
    REQUIRE (hosts.getFile().replaceWithText ("::1 localhost\n127.0.0.1 localhost\n"));
    // The shell takes the argument after the script as $0, here the path of the hosts file, and
    // the rest as "$@", the command to run. exec puts that command in the place of the shell, so
    // killing the child process ends the program and not just a shell around it.
    const juce::StringArray ownHosts { "unshare", "-Urm", "sh", "-c", R"(mount --bind "$0" /etc/hosts && exec "$@")", hosts.getFile().getFullPathName() };

    auto probeCommand = ownHosts;
    // Tries the same wrapper with a command that does nothing, to learn whether namespaces and the
    // mount work here before the program depends on them.
    probeCommand.add ("true");
    juce::ChildProcess probe;
    juce::StringArray command;
    if (probe.start (probeCommand, 0) && probe.waitForProcessToFinish (hangGuardMs) && probe.getExitCode() == 0)
        command = ownHosts;
    else
        WARN ("No user and mount namespaces here: the program resolves names with this machine's hosts file");
    command.addArray ({ testWindowProgram().getFullPathName(), "--e2e-test-port=" + juce::String (server.getPort()) });

    juce::ChildProcess program;
    REQUIRE (program.start (command, 0));
    // Ends the program also when a REQUIRE below leaves the test early.
    const juce::ScopeGuard end { [&] { program.kill(); } };

    bool accepted = false;
    // Waits in steps of 20 ms and stops as soon as either side has a connection, so a wrong
    // connection is noticed without using up the whole guard time.
    for (int i = 0; i < hangGuardMs / 20 && ! accepted && ! other.hasConnectionWaiting(); ++i)
        accepted = server.acceptClient (20);

    // Checked before the REQUIRE, so that a connection to the wrong address is reported as such
    // and not only as a missing one.
    CHECK_FALSE (other.hasConnectionWaiting());
    REQUIRE (accepted);
    // A full request and reply show that the accepted connection is the program's remote control.
    CHECK (callRemote (server, "get-focus-component").success());
}

TEST_CASE ("A centre whose fixture cannot be reached runs on without remote control")
{
    const juce::ScopedJuceInitialiser_GUI juce;

    // Port 0 (from text that holds no digits) and a port nobody listens on any more.
    const auto unusedPort = FixtureServer().getPort();

    // The first option has no usable port at all, the second a port that was free a moment ago
    // because its server has been destroyed.
    for (const auto& option : { juce::String ("--e2e-test-port=abc"), "--e2e-test-port=" + juce::String (unusedPort) })
    {
        CAPTURE (option);
        auto centre = kestrane::e2e::E2ETestCentre::create (false, { option });
        // Enabled follows from the option being given and says nothing about a connection, which
        // is checked separately below.
        CHECK (centre->isEnabled());
        // Sending without a connection must do no harm, so the event is simply lost.
        centre->sendEvent ({ "ignored", {} });
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
        CHECK_FALSE (centre->isConnected());
    }
}
