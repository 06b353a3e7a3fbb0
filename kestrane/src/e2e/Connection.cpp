#include "kestrane/e2e/Connection.h"

#include <juce_events/juce_events.h>

#include <cstring>

#include <sys/socket.h>

namespace kestrane::e2e
{
namespace
{
    // Long enough for a connect that is still under way when the connection is destroyed, so the
    // thread always ends by itself instead of being killed.
    constexpr int threadStopTimeoutMs = Connection::connectTimeoutMs + 2000;

    void writeLittleEndian (uint8_t* bytes, uint32_t value)
    {
        const auto ordered = juce::ByteOrder::swapIfBigEndian (value);
        std::memcpy (bytes, &ordered, sizeof (ordered));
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
    juce::MemoryBlock frame (FrameHeader::size + numBytes);
    FrameHeader { FrameHeader::magicValue, static_cast<uint32_t> (numBytes) }
        .writeTo (static_cast<uint8_t*> (frame.getData()));
    if (numBytes > 0)
        frame.copyFrom (payload, FrameHeader::size, numBytes);
    return frame;
}

std::shared_ptr<Connection> Connection::create (int port)
{
    return std::shared_ptr<Connection> (new Connection (port));
}

Connection::Connection (int p)
    : juce::Thread ("Test fixture connection")
    , port (p)
{
}

Connection::~Connection()
{
    signalThreadShouldExit();
    close();
    stopThread (threadStopTimeoutMs);
    releaseSocket();
}

bool Connection::isConnected() const
{
    const std::scoped_lock lock (socketLock);
    return socket.isConnected() && ! shutDown;
}

void Connection::close()
{
    const std::scoped_lock lock (socketLock);
    if (socket.isConnected() && ! shutDown)
    {
        shutDown = true;
        ::shutdown (socket.getRawSocketHandle(), SHUT_RDWR);
    }
}

void Connection::releaseSocket()
{
    const std::scoped_lock lock (socketLock);
    shutDown = true;
    socket.close();
}

void Connection::run()
{
    // Whatever ends the thread, the socket goes with it.
    const juce::ScopeGuard release { [this] { releaseSocket(); } };

    if (! socket.connect ("localhost", port, connectTimeoutMs))
        return;

    try
    {
        while (! threadShouldExit())
        {
            uint8_t headerBytes[FrameHeader::size];
            if (! readExactly (headerBytes, sizeof (headerBytes)))
                return;

            const auto header = FrameHeader::readFrom (headerBytes);
            if (header.magic != FrameHeader::magicValue || header.payloadLength > FrameHeader::maximumPayloadSize)
                return;

            juce::MemoryBlock payload (header.payloadLength);
            if (! readExactly (payload.getData(), payload.getSize()))
                return;

            postToMessageThread (std::move (payload));
        }
    }
    catch (...)
    {
    }
}

bool Connection::readExactly (void* destination, size_t numBytes)
{
    if (numBytes == 0)
        return true;

    {
        const std::scoped_lock lock (socketLock);
        if (shutDown)
            return false;
    }

    return socket.read (destination, static_cast<int> (numBytes), true) == static_cast<int> (numBytes);
}

void Connection::postToMessageThread (juce::MemoryBlock payload)
{
    juce::MessageManager::callAsync ([weak = weak_from_this(), payload = std::move (payload)] {
        if (auto self = weak.lock())
            if (self->messageCallback)
                self->messageCallback (payload);
    });
}

void Connection::send (const juce::MemoryBlock& payload)
{
    uint8_t headerBytes[FrameHeader::size];
    FrameHeader { FrameHeader::magicValue, static_cast<uint32_t> (payload.getSize()) }.writeTo (headerBytes);

    const std::scoped_lock lock (socketLock);
    if (writeAll (headerBytes, sizeof (headerBytes)) && writeAll (payload.getData(), payload.getSize()))
        return;

    if (socket.isConnected() && ! shutDown)
    {
        shutDown = true;
        ::shutdown (socket.getRawSocketHandle(), SHUT_RDWR);
    }
}

bool Connection::writeAll (const void* data, size_t numBytes)
{
    // Called under socketLock. MSG_NOSIGNAL: a fixture that went away must not kill the process.
    if (shutDown || ! socket.isConnected())
        return false;

    auto* bytes = static_cast<const char*> (data);
    while (numBytes > 0)
    {
        const auto written = ::send (socket.getRawSocketHandle(), bytes, numBytes, MSG_NOSIGNAL);
        if (written < 0)
        {
            if (errno == EINTR)
                continue;
            return false;
        }
        bytes += written;
        numBytes -= static_cast<size_t> (written);
    }
    return true;
}
} // namespace kestrane::e2e
