#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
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

/** Cuts the fixture's byte stream into frame payloads, however the stream splits them. The
    stream's bytes are written straight into the space it offers (a header, then the whole
    payload), so a payload is never copied on its way in. */
class FrameDecoder
{
public:
    enum class Outcome
    {
        needMore,
        frameComplete,
        badHeader
    };

    struct Space
    {
        uint8_t* data;
        size_t size;
    };

    /** Where the stream's next bytes go: at most `size` of them belong to the current frame.
        Empty once a header was bad. */
    Space getSpace();

    /** Counts `numBytes` written into the space last offered. A header whose magic is wrong or
        whose length is above the maximum is bad, and the decoder takes nothing more. */
    Outcome commit (size_t numBytes);

    /** The completed frame's payload; the decoder goes on with the next frame. */
    juce::MemoryBlock takePayload();

    /** Copies bytes in, handing each completed payload on; false once a header was bad. */
    bool feed (const void* data, size_t numBytes, const std::function<void (juce::MemoryBlock)>& onPayload);

private:
    enum class State
    {
        header,
        payload,
        complete,
        bad
    };

    State state = State::header;
    size_t filled = 0;
    uint8_t header[FrameHeader::size] {};
    juce::MemoryBlock payload;
};

/** The TCP client that connects once to the fixture on 127.0.0.1. Its own thread reads the
    fixture's frames, hands each to the message thread, and writes the replies that the message
    thread queues, so that a fixture that stops reading never holds the message thread up. */
class Connection : public juce::Thread
    , public std::enable_shared_from_this<Connection>
{
public:
    using MessageCallback = std::function<void (juce::MemoryBlock)>;

    static constexpr int connectTimeoutMs = 3000;

    /** A reply still not written this long after it was queued means the fixture stopped
        reading: the connection is closed. */
    static constexpr int replyDeadlineMs = 5000;

    /** How long closing the connection lets queued replies go out first. */
    static constexpr int closingFlushMs = 500;

    /** Frames waiting for the message thread; past either bound the connection is dropped,
        and the frames still waiting with it. */
    static constexpr int maximumWaitingFrames = 256;
    static constexpr size_t maximumWaitingBytes = 2 * size_t { FrameHeader::maximumPayloadSize };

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

    /** Queues one frame for the connection's thread to write and returns at once. A write that
        fails or misses its deadline closes the connection; the caller is not told. */
    void send (const juce::MemoryBlock& payload);

    /** Ends the connection from any thread, more than once: queued replies get a short time to
        go out, then the socket closes. */
    void close();

private:
    using Clock = std::chrono::steady_clock;

    struct OutgoingFrame
    {
        juce::MemoryBlock bytes;
        Clock::time_point deadline;
        size_t written = 0;
    };

    enum class Ending
    {
        orderly,
        abort
    };

    explicit Connection (int port);

    int connectToFixture();
    Ending serve (int socketHandle);
    bool handOver (juce::MemoryBlock payload);
    void postDelivery();
    void deliverOne();
    bool closeRequested() const;
    void wake();
    void takeWake();

    MessageCallback messageCallback;
    int port = 0;
    int wakeHandle = -1;

    std::atomic<bool> connected { false };
    std::atomic<bool> closing { false };

    // Frames read and not yet taken by the message thread, which takes one per posted message:
    // whatever else is posted meanwhile (a request to quit) runs before the next frame.
    std::mutex waitingLock;
    std::deque<juce::MemoryBlock> waiting;
    size_t waitingBytes = 0;
    bool deliveryPosted = false;

    // Replies from the message thread, taken by the connection's thread.
    std::mutex queueLock;
    std::deque<OutgoingFrame> queued;
};
} // namespace kestrane::e2e
