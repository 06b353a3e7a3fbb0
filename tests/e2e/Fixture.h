#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <optional>
#include <vector>

namespace e2etest
{
/** Generous bound that only guards against hangs. */
constexpr int hangGuardMs = 20000;

/** The fixture's side: a TCP server on 127.0.0.1 at a free port, one client at a time. */
class FixtureServer
{
public:
    FixtureServer();
    ~FixtureServer();

    int getPort() const
    {
        return port;
    }

    /** Waits for the program under test to connect. */
    bool acceptClient (int timeoutMs = hangGuardMs);

    void sendRaw (const void* data, size_t numBytes);
    /** The same without failing the test: false once the client has gone, or when it has
        not taken the bytes within the time-out (it stopped reading). */
    bool trySendRaw (const void* data, size_t numBytes, int timeoutMs = hangGuardMs);

    /** Keeps the accepted connection's receive buffer small, so that what this side does not
        read backs up to the client at once. */
    void limitReceiveBuffer();
    void sendFrame (const juce::String& json);
    bool trySendFrame (const juce::String& json);
    static juce::MemoryBlock frameHeader (uint32_t magic, uint32_t length);

    /** The next frame's payload; nothing on time-out or when the client closed the stream. */
    std::optional<juce::String> receiveFrame (int timeoutMs = hangGuardMs);

    /** True once the client has closed its side (end of stream), within the time-out. */
    bool waitForClientClose (int timeoutMs = hangGuardMs);

    /** True once the client has reset the connection, within the time-out; reads nothing, so
        it sees a reset that unread data still waits in front of. */
    bool waitForReset (int timeoutMs = hangGuardMs);

    /** Bytes arrived but not yet taken as frames. */
    size_t pendingBytes() const
    {
        return pending.size();
    }

    /** Called while waiting, so an in-process client's message loop can run. */
    std::function<void()> whileWaiting;

private:
    enum class Fill
    {
        data,
        timeout,
        closed
    };
    Fill fill (int timeoutMs);

    int listenFd = -1;
    int clientFd = -1;
    int port = 0;
    std::vector<uint8_t> pending;
};

/** One parsed reply. */
struct Reply
{
    juce::var json;

    bool success() const
    {
        return static_cast<bool> (json["success"]);
    }
    juce::String error() const
    {
        return json["error"].toString();
    }
    juce::var data (const juce::String& key) const
    {
        return json["data"][juce::Identifier (key)];
    }
};

juce::String makeRequest (const juce::String& type, const juce::Uuid& uuid, const juce::var& args = {});

/** Builds an args object from pairs. */
juce::var args (std::initializer_list<std::pair<const char*, juce::var>> properties);

/** Sends one request to the program connected to the server and takes its reply, checking
    the uuid comes back within the time-out. */
Reply callRemote (FixtureServer& server, const juce::String& type, const juce::var& arguments = {}, int timeoutMs = hangGuardMs);

/** The test window program connected to a fixture: started after the server listens. */
class RemoteSession
{
public:
    /** `streamFlags`: the child-process flags of the program's output that `readOutput` returns. */
    explicit RemoteSession (const juce::StringArray& extraArguments = {}, int streamFlags = 0);
    ~RemoteSession();

    /** Sends one request and takes its reply, checking the uuid comes back within the time-out. */
    Reply call (const juce::String& type, const juce::var& arguments = {}, int timeoutMs = hangGuardMs);

    /** The status label's text, read remotely. */
    juce::String status();

    /** Waits for the program to exit; its exit code, or nothing when it is still running. */
    std::optional<int> waitForExit (int timeoutMs = hangGuardMs);

    /** Ends the program if it still runs and returns what it wrote to the streams chosen. */
    juce::String readOutput();
    bool isRunning() const
    {
        return process.isRunning();
    }

    FixtureServer server;

private:
    juce::ChildProcess process;
};

/** Path of the test window program. */
juce::File testWindowProgram();
} // namespace e2etest
