/*
 * Keeps a framed two-way stream to a fixture over loopback TCP, with one background thread that
 * owns the socket and sleeps in poll. Incoming bytes pass through the decoder; whole payloads wait
 * in a bounded queue, and callbacks posted to the message thread hand them over one at a time.
 * Replies go the other way: send frames them, queues them with a deadline and wakes the thread
 * through an eventfd. Each direction has its own lock. Closing is a request: the thread stops
 * reading, spends a limited time on unsent replies and then closes the socket.
 */
#include "kestrane/e2e/Connection.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <iterator>
#include <optional>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kestrane::e2e
{
namespace
{
    // The thread ends by itself within the closing flush once asked; this only keeps it from
    // being killed should the system stall it.
    constexpr int threadStopTimeoutMs = 5000;

    // Bytes read in one turn before queued replies are written.
    constexpr size_t readBudget = 1 << 20;

    void writeLittleEndian (uint8_t* bytes, uint32_t value)
    {
        const auto ordered = juce::ByteOrder::swapIfBigEndian (value);
        std::memcpy (bytes, &ordered, sizeof (ordered));
    }

    void trace (const juce::String& text)
    {
        juce::Logger::writeToLog ("Remote control: " + text);
    }

    /** Milliseconds for poll until `deadline`: 0 once it has passed. */
    int millisecondsUntil (std::chrono::steady_clock::time_point deadline)
    {
        // Rounded up, so that 0.4 ms left gives 1 and not 0, which would make poll return at once
        // over and over until the deadline. The clamp keeps a passed deadline from going negative,
        // which poll takes as no limit.
        const auto left = std::chrono::ceil<std::chrono::milliseconds> (deadline - std::chrono::steady_clock::now()).count();
        return static_cast<int> (std::clamp<decltype (left)> (left, 0, INT_MAX));
    }
} // namespace

void FrameHeader::writeTo (uint8_t* bytes) const
{
    writeLittleEndian (bytes, magic);
    writeLittleEndian (bytes + 4, payloadLength);
}

FrameHeader FrameHeader::readFrom (const uint8_t* bytes)
{
    return { juce::ByteOrder::littleEndianInt (bytes), juce::ByteOrder::littleEndianInt (bytes + 4) };
}

juce::MemoryBlock makeFrame (const void* payload, size_t numBytes)
{
    // Header and payload share one block, so a partly sent frame can be resumed from a single byte
    // offset.
    juce::MemoryBlock frame (FrameHeader::size + numBytes);
    FrameHeader { FrameHeader::magicValue, static_cast<uint32_t> (numBytes) }
        .writeTo (static_cast<uint8_t*> (frame.getData()));
    if (numBytes > 0)
        frame.copyFrom (payload, FrameHeader::size, numBytes);
    return frame;
}

// The space ends with the current header or payload, so a read into it cannot take bytes of the
// following frame. The pointer holds until the next commit or takePayload.
FrameDecoder::Space FrameDecoder::getSpace()
{
    switch (state)
    {
        case State::header:
            return { header + filled, FrameHeader::size - filled };
        case State::payload:
            return { static_cast<uint8_t*> (payload.getData()) + filled, payload.getSize() - filled };
        case State::complete:
        case State::bad:
            break;
    }
    return { nullptr, 0 };
}

// Counts bytes already written into the space from getSpace; numBytes must not exceed the size
// offered there. For a header announcing 5 bytes, the commit that fills the header returns
// needMore, 3 more bytes return needMore again and the last 2 return frameComplete. The payload
// must then be taken before reading goes on. After a bad header, further commits keep returning
// badHeader.
FrameDecoder::Outcome FrameDecoder::commit (size_t numBytes)
{
    if (state == State::bad)
        return Outcome::badHeader;
    if (state == State::complete)
        return Outcome::frameComplete;

    filled += numBytes;

    if (state == State::header)
    {
        if (filled < FrameHeader::size)
            return Outcome::needMore;

        const auto frameHeader = FrameHeader::readFrom (header);
        // Tested before memory is reserved, so a stream out of step cannot ask for more than the
        // maximum.
        if (frameHeader.magic != FrameHeader::magicValue || frameHeader.payloadLength > FrameHeader::maximumPayloadSize)
        {
            state = State::bad;
            return Outcome::badHeader;
        }

        payload.setSize (frameHeader.payloadLength);
        if (payload.getSize() > 0 && payload.getData() == nullptr)
        {
            // The buffer could not be had: the stream cannot be followed any further.
            state = State::bad;
            return Outcome::badHeader;
        }

        filled = 0;
        state = State::payload;
    }

    if (filled < payload.getSize())
        return Outcome::needMore;

    state = State::complete;
    return Outcome::frameComplete;
}

juce::MemoryBlock FrameDecoder::takePayload()
{
    juce::MemoryBlock taken;
    taken.swapWith (payload);
    state = State::header;
    filled = 0;
    return taken;
}

// Takes pieces of whatever length: half a header is kept for the next call, and a block holding
// two frames calls onPayload twice, in order. Payloads completed before a bad header have been
// handed out when false is returned.
bool FrameDecoder::feed (const void* data, size_t numBytes, const std::function<void (juce::MemoryBlock)>& onPayload)
{
    auto* bytes = static_cast<const uint8_t*> (data);

    // Runs on after the last byte too: a header of length 0 completes its frame by itself.
    for (;;)
    {
        const auto space = getSpace();
        const auto count = std::min (space.size, numBytes);
        if (count > 0)
            std::memcpy (space.data, bytes, count);
        bytes += count;
        numBytes -= count;

        switch (commit (count))
        {
            case Outcome::badHeader:
                return false;
            case Outcome::frameComplete:
                onPayload (takePayload());
                break;
            case Outcome::needMore:
                if (numBytes == 0)
                    return true;
                break;
        }
    }
}

// postDelivery relies on weak_from_this, which finds the object only while a shared_ptr owns it.
// The thread is not started here.
std::shared_ptr<Connection> Connection::create (int port)
{
    return std::shared_ptr<Connection> (new Connection (port));
}

Connection::Connection (int p)
    : juce::Thread ("Test fixture connection")
    , port (p)
    , wakeHandle (::eventfd (0, EFD_CLOEXEC | EFD_NONBLOCK))
{
}

Connection::~Connection()
{
    // The exit flag alone does not end a poll that has no time limit; close() also writes to the
    // eventfd, which does. That handle is closed last, after the thread polling it has been told
    // to stop and waited for.
    signalThreadShouldExit();
    close();
    stopThread (threadStopTimeoutMs);
    if (wakeHandle >= 0)
        ::close (wakeHandle);
}

bool Connection::isConnected() const
{
    return connected.load() && ! closing.load();
}

void Connection::close()
{
    closing.store (true);
    wake();
}

bool Connection::closeRequested() const
{
    return closing.load() || threadShouldExit();
}

void Connection::wake()
{
    if (wakeHandle >= 0)
    {
        // The eventfd adds up its writes, so one read clears several wakes. A write refused
        // because the counter is full loses nothing: the handle is readable then anyway.
        const uint64_t one = 1;
        [[maybe_unused]] const auto written = ::write (wakeHandle, &one, sizeof (one));
    }
}

void Connection::takeWake()
{
    uint64_t count = 0;
    [[maybe_unused]] const auto read = ::read (wakeHandle, &count, sizeof (count));
}

// Without a connection the reply is dropped silently. The connected test sits inside the lock
// because run clears the flag and the queue under the same lock, so no frame can slip in after
// that clearing. The deadline counts from queuing, not from the first byte written.
void Connection::send (const juce::MemoryBlock& payload)
{
    auto frame = makeFrame (payload.getData(), payload.getSize());
    {
        const std::scoped_lock lock (queueLock);
        if (! isConnected())
            return;
        queued.push_back ({ std::move (frame), Clock::now() + std::chrono::milliseconds (replyDeadlineMs) });
    }
    wake();
}

void Connection::run()
{
    const auto socketHandle = connectToFixture();
    if (socketHandle < 0)
        return;

    connected.store (true);
    auto ending = Ending::abort;
    try
    {
        ending = serve (socketHandle);
    }
    catch (...)
    {
        // A frame that could not be handed over (no memory for it): the connection ends.
    }

    {
        const std::scoped_lock lock (queueLock);
        connected.store (false);
        queued.clear();
    }

    if (ending == Ending::abort)
    {
        // Reset rather than close: what is still unsent is given up, not left for the system
        // to push at a fixture that does not read.
        const linger resetOnClose { 1, 0 };
        ::setsockopt (socketHandle, SOL_SOCKET, SO_LINGER, &resetOnClose, sizeof (resetOnClose));
    }
    else
    {
        ::shutdown (socketHandle, SHUT_RDWR);
    }
    ::close (socketHandle);
}

int Connection::connectToFixture()
{
    // The fixture listens on 127.0.0.1: "localhost" may name ::1 first, where any local user
    // could be listening.
    const auto socketHandle = ::socket (AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (socketHandle < 0)
        return -1;

    const int noDelay = 1;
    ::setsockopt (socketHandle, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof (noDelay));

    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
    address.sin_port = htons (static_cast<uint16_t> (port));

    if (::connect (socketHandle, reinterpret_cast<const sockaddr*> (&address), sizeof (address)) == 0)
        return socketHandle;

    if (errno == EINPROGRESS)
    {
        // Waits for the connection or for the request to close, whichever comes first.
        const auto deadline = Clock::now() + std::chrono::milliseconds (connectTimeoutMs);
        while (! closeRequested())
        {
            // If the eventfd could not be made, its handle is negative and poll skips the entry;
            // the wait is then cut to 50 ms so that a request to close is still noticed.
            pollfd handles[] = { { socketHandle, POLLOUT, 0 }, { wakeHandle, POLLIN, 0 } };
            const auto wait = millisecondsUntil (deadline);
            const auto ready = ::poll (handles, 2, wakeHandle >= 0 ? wait : std::min (wait, 50));

            if (ready < 0 && errno != EINTR)
                break;
            if ((handles[1].revents & POLLIN) != 0)
                takeWake();

            // A refused connection also raises an event here, so SO_ERROR has to tell whether the
            // attempt succeeded.
            if (handles[0].revents != 0)
            {
                int error = 0;
                socklen_t length = sizeof (error);
                if (::getsockopt (socketHandle, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0)
                    return socketHandle;
                break;
            }

            if (ready == 0 && Clock::now() >= deadline)
                break;
        }
    }

    ::close (socketHandle);
    return -1;
}

// The result tells run how to close: abort resets the connection and gives up unsent bytes,
// orderly shuts it down. The decoder lives across turns, so a frame may arrive in many pieces.
Connection::Ending Connection::serve (int socketHandle)
{
    FrameDecoder decoder;
    std::deque<OutgoingFrame> writing;
    std::optional<Clock::time_point> flushDeadline;

    for (;;)
    {
        {
            // The lock is held just for the move. From then on the frames belong to this thread,
            // so a slow socket does not hold up callers of send.
            const std::scoped_lock lock (queueLock);
            std::move (queued.begin(), queued.end(), std::back_inserter (writing));
            queued.clear();
        }

        // Set once, on the first turn that sees the request; renewing it each turn would let a
        // slow fixture keep the connection open.
        if (closeRequested() && ! flushDeadline.has_value())
            flushDeadline = Clock::now() + std::chrono::milliseconds (closingFlushMs);

        if (flushDeadline.has_value() && writing.empty())
            return Ending::orderly;

        // Replies go out in order, so the first one's deadline is the one that can pass.
        std::optional<Clock::time_point> nextDeadline;
        if (! writing.empty())
        {
            // Writing part of the frame does not extend its deadline, so reading a few bytes at a
            // time is not enough to keep the connection.
            if (Clock::now() >= writing.front().deadline)
            {
                trace ("the fixture has not read a reply for " + juce::String (replyDeadlineMs / 1000) + " s; connection closed");
                return Ending::abort;
            }
            nextDeadline = writing.front().deadline;
        }
        if (flushDeadline.has_value())
        {
            if (Clock::now() >= *flushDeadline)
                return Ending::abort;
            nextDeadline = std::min (nextDeadline.value_or (*flushDeadline), *flushDeadline);
        }

        // While closing only the replies matter; the fixture's further requests are not read.
        const short events = static_cast<short> ((flushDeadline.has_value() ? 0 : POLLIN) | (writing.empty() ? 0 : POLLOUT));
        // POLLOUT is asked for only with something to write: an idle socket is nearly always
        // writable, and poll would keep returning at once.
        pollfd handles[] = { { socketHandle, events, 0 }, { wakeHandle, POLLIN, 0 } };
        auto timeout = nextDeadline.has_value() ? millisecondsUntil (*nextDeadline) : -1;
        if (wakeHandle < 0)
            timeout = timeout < 0 ? 50 : std::min (timeout, 50);

        if (::poll (handles, 2, timeout) < 0)
        {
            if (errno == EINTR)
                continue;
            return Ending::abort;
        }

        if ((handles[1].revents & POLLIN) != 0)
            takeWake();

        const auto socketEvents = handles[0].revents;

        if ((socketEvents & (POLLIN | POLLHUP | POLLERR)) != 0 && ! flushDeadline.has_value())
        {
            // Reads on while bytes are there (a header and its payload come in one go), but
            // only so much before the replies get their turn.
            for (size_t budget = readBudget; budget > 0;)
            {
                const auto space = decoder.getSpace();
                const auto received = ::recv (socketHandle, space.data, std::min (space.size, budget), MSG_DONTWAIT);

                // A request for 0 bytes would return 0 as well and look like a close. It does not
                // occur: complete frames are taken before the next getSpace, and the loop stops at
                // budget 0.
                if (received == 0)
                    return Ending::orderly; // the fixture closed its side
                if (received < 0)
                {
                    if (errno == EINTR)
                        continue;
                    if (errno == EAGAIN || errno == EWOULDBLOCK)
                        break;
                    return Ending::orderly;
                }

                budget -= static_cast<size_t> (received);
                const auto outcome = decoder.commit (static_cast<size_t> (received));
                if (outcome == FrameDecoder::Outcome::badHeader)
                    return Ending::orderly;
                if (outcome == FrameDecoder::Outcome::frameComplete && ! handOver (decoder.takePayload()))
                    return Ending::abort;
            }
        }

        if ((socketEvents & (POLLOUT | POLLERR | POLLHUP)) != 0)
        {
            while (! writing.empty())
            {
                auto& frame = writing.front();
                const auto sent = ::send (socketHandle,
                                          static_cast<const char*> (frame.bytes.getData()) + frame.written,
                                          frame.bytes.getSize() - frame.written,
                                          MSG_NOSIGNAL | MSG_DONTWAIT);
                if (sent < 0)
                {
                    if (errno == EINTR)
                        continue;
                    if (errno == EAGAIN || errno == EWOULDBLOCK)
                        break;
                    return Ending::abort; // the fixture is gone: this reply and later ones are lost
                }

                // With 60 of 100 bytes accepted the frame stays in front, and the next send starts
                // at byte 60.
                frame.written += static_cast<size_t> (sent);
                if (frame.written == frame.bytes.getSize())
                    writing.pop_front();
            }
        }
    }
}

// Returns false when the new frame would break a limit, which makes serve abort; reaching a limit
// exactly is still accepted. waitingBytes must equal the summed sizes in waiting, so both change
// together under waitingLock.
bool Connection::handOver (juce::MemoryBlock payload)
{
    const std::scoped_lock lock (waitingLock);

    if (waiting.size() + 1 > static_cast<size_t> (maximumWaitingFrames) || waitingBytes + payload.getSize() > maximumWaitingBytes)
    {
        // A delivery already posted may now find the queue empty; deliverOne then just resets
        // deliveryPosted.
        waiting.clear();
        waitingBytes = 0;
        trace ("more than " + juce::String (maximumWaitingFrames) + " frames or "
               + juce::String (static_cast<juce::uint64> (maximumWaitingBytes >> 20)) + " MiB wait for the message thread; connection dropped");
        return false;
    }

    waitingBytes += payload.getSize();
    waiting.push_back (std::move (payload));

    if (! deliveryPosted)
    {
        deliveryPosted = true;
        postDelivery();
    }
    return true;
}

void Connection::postDelivery()
{
    // A frame that arrives after the connection is gone finds nothing and is dropped.
    juce::MessageManager::callAsync ([weak = weak_from_this()] {
        if (const auto self = weak.lock())
            self->deliverOne();
    });
}

void Connection::deliverOne()
{
    juce::MemoryBlock payload;
    bool more = false;
    {
        const std::scoped_lock lock (waitingLock);
        if (waiting.empty())
        {
            deliveryPosted = false;
            return;
        }

        payload = std::move (waiting.front());
        waiting.pop_front();
        waitingBytes -= payload.getSize();
        more = ! waiting.empty();
        // Stays true while frames remain, though the next delivery is posted further down:
        // handOver must not post a second one in between.
        deliveryPosted = more;
    }

    // Once the application is quitting, the fixture's further requests are not run.
    if (messageCallback && ! juce::MessageManager::getInstance()->hasStopMessageBeenSent())
        messageCallback (std::move (payload));

    // Posted after the frame has run, so what it and others posted meanwhile runs first.
    if (more)
        postDelivery();
}
} // namespace kestrane::e2e
