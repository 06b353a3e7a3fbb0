#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

namespace kestrane::e2e
{
/** The 8-byte header in front of every frame, both directions. */
struct FrameHeader
{
    static constexpr uint32_t magicValue = 0x30061990;
    static constexpr size_t size = 8;
    /** Larger payloads are refused: the connection closes instead of allocating them. */
    static constexpr uint32_t maximumPayloadSize = 16u * 1024u * 1024u;

    uint32_t magic = magicValue;
    uint32_t payloadLength = 0;

    void writeTo (uint8_t* bytes) const;
    static FrameHeader readFrom (const uint8_t* bytes);
};

/** Frames a payload: header followed by the bytes. */
juce::MemoryBlock makeFrame (const void* payload, size_t numBytes);

/** The TCP client that connects once to the fixture and reads its frames on a thread of its own.
    Each frame is handed to the message thread; writes come from the message thread. */
class Connection : public juce::Thread
    , public std::enable_shared_from_this<Connection>
{
public:
    using MessageCallback = std::function<void (juce::MemoryBlock)>;

    static constexpr int connectTimeoutMs = 3000;

    static std::shared_ptr<Connection> create (int port);
    ~Connection() override;

    void run() override;

    /** Set before start(); called on the message thread with each frame's payload. */
    void setMessageCallback (MessageCallback callback)
    {
        messageCallback = std::move (callback);
    }
    void start()
    {
        startThread();
    }

    bool isConnected() const;

    /** Writes one frame. A failed write closes the connection; the caller is not told. */
    void send (const juce::MemoryBlock& payload);

    /** Shuts the socket down, releasing a blocked read; safe from any thread, more than once. */
    void close();

private:
    explicit Connection (int port);

    bool readExactly (void* destination, size_t numBytes);
    bool writeAll (const void* data, size_t numBytes);
    void postToMessageThread (juce::MemoryBlock payload);
    void releaseSocket();

    MessageCallback messageCallback;
    int port = 0;
    juce::StreamingSocket socket;

    // Guards writes, shutting down and releasing: the handle is released only once no thread
    // can read from it any more.
    mutable std::mutex socketLock;
    bool shutDown = false;
};
} // namespace kestrane::e2e
