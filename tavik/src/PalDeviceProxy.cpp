/*
 * Forwards calls to a shared Pal::Device and decides, call by call, what a thrown exception turns
 * into. Queries answer with a fallback value, setters drop the failure, array reads clear the
 * caller's buffer and sendCommand returns a failure status. setDelegate, reset, eraseSegment and
 * writeSegment let the exception through, so their callers must be ready to catch it. A fallback
 * can look just like a real answer, so callers cannot tell the two apart by value alone.
 */
#include "tavik/PalDeviceProxy.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace tavik
{
namespace
{
    // Runs the call; on any exception gives the fallback instead.
    template <typename Result, typename Call>
    Result orElse (Result fallback, Call&& call) noexcept
    {
        // Result is deduced from the fallback, so its type must suit the method's return type: 0u
        // for unsigned, 0 for int, false for bool. The function is noexcept, which holds because
        // the catch takes exceptions of every type.
        try
        {
            return call();
        }
        catch (...)
        {
            return fallback;
        }
    }

    // The caller gets no sign that the call failed. One that has to know must read the setting
    // back.
    template <typename Call>
    void ignoringFailure (Call&& call) noexcept
    {
        try
        {
            call();
        }
        catch (...)
        {
        }
    }
} // namespace

// Shares ownership of the device. The methods use the pointer without a null check, and using a
// null one is not an exception they could catch, so device must not be null.
PalDeviceProxy::PalDeviceProxy (std::shared_ptr<Pal::Device> device)
    : m_device (std::move (device))
{
}

PalDeviceProxy::~PalDeviceProxy() = default;

// The delegate goes to the wrapped device itself, so the proxy takes no part in what the device
// reports to it.
void PalDeviceProxy::setDelegate (Pal::DeviceDelegate* delegate)
{
    m_device->setDelegate (delegate);
}

// A device that throws here looks the same as one without the category.
bool PalDeviceProxy::supportsCategory (unsigned short category)
{
    return orElse (false, [&] { return m_device->supportsCategory (category); });
}

// Not wrapped: the caller sees the exception itself instead of a status made up here.
int PalDeviceProxy::reset()
{
    return m_device->reset();
}

unsigned PalDeviceProxy::getSystemInfoWord8()
{
    return orElse (0u, [&] { return m_device->getSystemInfoWord8(); });
}

unsigned PalDeviceProxy::getProductId()
{
    return orElse (0u, [&] { return m_device->getProductId(); });
}

unsigned PalDeviceProxy::getSystemInfoWord48()
{
    return orElse (0u, [&] { return m_device->getSystemInfoWord48(); });
}

bool PalDeviceProxy::isSampleRateSupported (unsigned rate)
{
    return orElse (false, [&] { return m_device->isSampleRateSupported (rate); });
}

void PalDeviceProxy::setSampleRate (unsigned rate)
{
    ignoringFailure ([&] { m_device->setSampleRate (rate); });
}

// Gives 0 when the rate cannot be read, so check the result before dividing by it.
int PalDeviceProxy::getSampleRate()
{
    return orElse (0, [&] { return m_device->getSampleRate(); });
}

void PalDeviceProxy::setClockSource (unsigned source)
{
    ignoringFailure ([&] { m_device->setClockSource (source); });
}

unsigned PalDeviceProxy::getClockSource()
{
    return orElse (0u, [&] { return m_device->getClockSource(); });
}

// A clock whose state cannot be read counts as unlocked.
bool PalDeviceProxy::isClockLocked()
{
    return orElse (false, [&] { return m_device->isClockLocked(); });
}

bool PalDeviceProxy::isRoutingSupported()
{
    return orElse (false, [&] { return m_device->isRoutingSupported(); });
}

unsigned PalDeviceProxy::getRouteCount (unsigned kind)
{
    return orElse (0u, [&] { return m_device->getRouteCount (kind); });
}

void PalDeviceProxy::setRoutes (unsigned kind, unsigned start, const uint32_t* routes, unsigned count)
{
    ignoringFailure ([&] { m_device->setRoutes (kind, start, routes, count); });
}

// The array filling forwarders clear the entries the call would have written: positions
// 0 to count - 1, whatever the start.
void PalDeviceProxy::getRoutes (unsigned kind, unsigned start, uint32_t* routes, unsigned count)
{
    // The device may have filled part of the array before it threw. Clearing all count entries
    // leaves no mix of old and new routes behind.
    try
    {
        m_device->getRoutes (kind, start, routes, count);
    }
    catch (...)
    {
        if (routes != nullptr)
            std::fill_n (routes, count, 0u);
    }
}

bool PalDeviceProxy::isMixerSupported()
{
    return orElse (false, [&] { return m_device->isMixerSupported(); });
}

unsigned PalDeviceProxy::getMixerInfoByte0()
{
    return orElse (0u, [&] { return m_device->getMixerInfoByte0(); });
}

unsigned PalDeviceProxy::getMixerColumnCount()
{
    return orElse (0u, [&] { return m_device->getMixerColumnCount(); });
}

unsigned PalDeviceProxy::getMixerInfoByte2()
{
    return orElse (0u, [&] { return m_device->getMixerInfoByte2(); });
}

bool PalDeviceProxy::getMixerInfoFlag()
{
    return orElse (false, [&] { return m_device->getMixerInfoFlag(); });
}

// Gives 0 on failure, so a caller that divides by the scale must test it first.
unsigned PalDeviceProxy::getMixerGainScale()
{
    return orElse (0u, [&] { return m_device->getMixerGainScale(); });
}

void PalDeviceProxy::setMixerGains (unsigned column, unsigned row, const float* gains, unsigned count)
{
    ignoringFailure ([&] { m_device->setMixerGains (column, row, gains, count); });
}

void PalDeviceProxy::getMixerGains (unsigned column, unsigned row, float* gains, unsigned count)
{
    // After a failure the gains read as 0.0, which a caller cannot tell from a mixer that is
    // really turned down.
    try
    {
        m_device->getMixerGains (column, row, gains, count);
    }
    catch (...)
    {
        if (gains != nullptr)
            std::fill_n (gains, count, 0.0f);
    }
}

bool PalDeviceProxy::isPeakSupported()
{
    return orElse (false, [&] { return m_device->isPeakSupported(); });
}

unsigned PalDeviceProxy::getPeakCount()
{
    return orElse (0u, [&] { return m_device->getPeakCount(); });
}

unsigned PalDeviceProxy::getPeakResolution()
{
    return orElse (0u, [&] { return m_device->getPeakResolution(); });
}

void PalDeviceProxy::readPeaks (unsigned start, uint32_t* peaks, unsigned count, bool reset)
{
    // When reset is true and the call throws, the zeros say nothing about whether the device had
    // already reset its peaks.
    try
    {
        m_device->readPeaks (start, peaks, count, reset);
    }
    catch (...)
    {
        if (peaks != nullptr)
            std::fill_n (peaks, count, 0u);
    }
}

bool PalDeviceProxy::isNvmSupported()
{
    return orElse (false, [&] { return m_device->isNvmSupported(); });
}

unsigned PalDeviceProxy::getNvmSize()
{
    return orElse (0u, [&] { return m_device->getNvmSize(); });
}

// With a count of 0 after a failure, a loop over the segments simply does nothing.
unsigned PalDeviceProxy::getSegmentCount()
{
    return orElse (0u, [&] { return m_device->getSegmentCount(); });
}

// The fallback is the largest 32-bit value and not 0, because 0 would read as a segment index.
// Test for it before passing the result to eraseSegment or writeSegment.
unsigned PalDeviceProxy::findSegment (const std::string& name)
{
    return orElse (0xFFFFFFFFu, [&] { return m_device->findSegment (name); });
}

std::string PalDeviceProxy::getSegmentName (unsigned index)
{
    // An empty name stands for a failed read as well as for a name that is itself empty.
    try
    {
        return m_device->getSegmentName (index);
    }
    catch (...)
    {
        return {};
    }
}

unsigned PalDeviceProxy::getSegmentSize (unsigned index)
{
    return orElse (0u, [&] { return m_device->getSegmentSize (index); });
}

// Exceptions pass through, because a hidden failure would let the caller go on to write into a
// segment that was never erased.
void PalDeviceProxy::eraseSegment (unsigned index)
{
    m_device->eraseSegment (index);
}

// Exceptions pass through here too, so a write that stopped part-way cannot be taken for a
// finished one.
void PalDeviceProxy::writeSegment (unsigned index, const uint8_t* data, unsigned size, bool verify)
{
    m_device->writeSegment (index, data, size, verify);
}

// On failure data is not cleared and may hold part of the segment. Go by the returned 0, not by
// the size of the vector.
unsigned PalDeviceProxy::readSegment (std::vector<uint8_t>& data, unsigned index, unsigned maxSize)
{
    return orElse (0u, [&] { return m_device->readSegment (data, index, maxSize); });
}

// 0 can also be a genuine checksum, so it proves neither a failure nor a match.
uint32_t PalDeviceProxy::getSegmentCrc (unsigned index, unsigned size)
{
    return orElse (uint32_t { 0 }, [&] { return m_device->getSegmentCrc (index, size); });
}

int PalDeviceProxy::sendCommand (unsigned short category,
                                 unsigned short opcode,
                                 const void* data,
                                 std::size_t dataSize,
                                 void* response,
                                 std::size_t* responseSize)
{
    // The device works on copies, so a failure part-way leaves the caller's response and
    // size untouched.
    try
    {
        // Without both a buffer and a size there is no response to shield, so the pointers are
        // passed on as they are.
        if (response == nullptr || responseSize == nullptr)
            return m_device->sendCommand (category, opcode, data, dataSize, response, responseSize);

        const std::size_t capacity = *responseSize;
        // Starts as a copy of the caller's buffer, so bytes the device leaves alone go back
        // unchanged. With a capacity of 64 and a 12-byte reply, bytes 12 to 63 are copied back
        // with their old values and the caller's size becomes 12.
        std::vector<unsigned char> scratch (static_cast<const unsigned char*> (response),
                                            static_cast<const unsigned char*> (response) + capacity);
        // Kept apart from capacity, which alone bounds the copy back, so a larger size reported by
        // the device cannot overrun the caller's buffer.
        std::size_t size = capacity;
        const int status = m_device->sendCommand (category, opcode, data, dataSize, scratch.data(), &size);
        if (capacity > 0)
            std::memcpy (response, scratch.data(), capacity);
        *responseSize = size;
        // A non-zero status that is returned, not thrown, still hands over the response and size.
        // Only an exception leaves them untouched.
        return status;
    }
    catch (...)
    {
        return commandFailedStatus;
    }
}

std::string PalDeviceProxy::getSerialNumber()
{
    try
    {
        return m_device->getSerialNumber();
    }
    catch (...)
    {
        return {};
    }
}

unsigned PalDeviceProxy::getMinBufferSize()
{
    return orElse (0u, [&] { return m_device->getMinBufferSize(); });
}

unsigned PalDeviceProxy::getMaxBufferSize()
{
    return orElse (0u, [&] { return m_device->getMaxBufferSize(); });
}

unsigned PalDeviceProxy::getBufferSize()
{
    return orElse (0u, [&] { return m_device->getBufferSize(); });
}

// Compare with getBufferSize afterwards to learn whether the size took effect.
void PalDeviceProxy::setBufferSize (unsigned size)
{
    ignoringFailure ([&] { m_device->setBufferSize (size); });
}
} // namespace tavik
