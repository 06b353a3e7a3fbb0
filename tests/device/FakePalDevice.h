/*
 * Answers as a platform device from plain fields that a test fills in, and counts or logs some of
 * the calls it receives. Routes, peaks and segments come from containers, commands go to a handler
 * if there is one, and the mixer and buffer calls report nothing. Callbacks travel the other way,
 * through deliver() to the attached delegate. One lock guards the delegate pointer and another is
 * held for a whole delivery; where both are taken, the delivery lock comes first.
 */
#pragma once

#include <Pal/Device.h>
#include <Pal/DeviceDelegate.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace testing
{
/** A platform device held entirely in memory, for tests that need no emulator. Values are set
    before the device is shared with other threads; counters may be read at any time. */
class FakePalDevice : public Pal::Device
{
public:
    unsigned productId = 0;
    std::string serialNumber;
    int sampleRate = 48000;
    unsigned clockSource = 0;
    std::vector<std::string> segmentNames;
    // Looked up with operator[], so asking for a kind that is not there adds an empty entry and
    // gives a count of 0. Reading routes can therefore change the map.
    std::map<unsigned, std::vector<std::uint32_t>> routesByKind;
    std::vector<std::uint32_t> peaks;
    unsigned peakResolution = 24;
    /** Answers sendCommand; the default leaves the response as it is and returns 0. */
    std::function<int (unsigned short, unsigned short, const void*, std::size_t, void*, std::size_t*)> commandHandler;

    /** Called inside getSerialNumber before it answers: lets a test hold an initialisation. */
    std::function<void()> serialNumberGate;

    // Makes reset() throw before resetCount goes up, so the count covers only the resets that went
    // through.
    bool failReset = false;
    bool failWrites = false;
    // The last data written for each segment index. An erase drops the entry, so a missing index
    // was either never written or has been erased since.
    std::map<unsigned, std::vector<std::uint8_t>> writtenSegments;
    std::atomic<int> resetCount { 0 };
    std::atomic<int> productIdReads { 0 };
    std::atomic<int> serialNumberReads { 0 };
    std::atomic<int> setDelegateCalls { 0 };
    std::atomic<int> routeReads { 0 };
    // The rates asked for, in order. Setting one does not change sampleRate, so getSampleRate()
    // goes on answering what the test put there.
    std::vector<unsigned> sampleRatesSet;
    std::vector<unsigned> lastPeakRead; ///< start, count, reset

    // Takes only the pointer lock, so it can be called from any thread while a delivery is under
    // way.
    Pal::DeviceDelegate* getDelegate() const
    {
        const std::lock_guard lock (mutex);
        return delegate;
    }

    /** Raises callbacks on the calling thread, as the platform library does, on the attached
        delegate; a detach waits for a delivery under way, so none starts once it has returned. */
    template <typename Callback>
    void deliver (Callback&& callback)
    {
        // Held until the callback returns, which is what makes setDelegate() wait. The mutex is
        // recursive, so a callback may detach or deliver again on its own thread without blocking
        // itself.
        const std::lock_guard lock (deliveryMutex);

        // Read once into a local, so the null check and the call use the same pointer. With no
        // delegate attached the callback is dropped, not kept for later.
        if (auto* current = getDelegate())
            callback (*current);
    }

    void setDelegate (Pal::DeviceDelegate* newDelegate) override
    {
        // Taken before the pointer lock, in the same order as in deliver(). The other way round,
        // this thread could hold the pointer lock while waiting for a delivery that needs that
        // lock to go on.
        const std::lock_guard delivering (deliveryMutex);
        const std::lock_guard lock (mutex);
        delegate = newDelegate;
        ++setDelegateCalls;
    }

    bool supportsCategory (unsigned short) override
    {
        return true;
    }
    int reset() override
    {
        if (failReset)
            throw std::runtime_error ("reset refused");

        ++resetCount;
        return 0;
    }
    unsigned getSystemInfoWord8() override
    {
        return 0;
    }
    unsigned getProductId() override
    {
        ++productIdReads;
        return productId;
    }
    unsigned getSystemInfoWord48() override
    {
        return 0;
    }
    bool isSampleRateSupported (unsigned) override
    {
        return true;
    }
    void setSampleRate (unsigned rate) override
    {
        sampleRatesSet.push_back (rate);
    }
    int getSampleRate() override
    {
        return sampleRate;
    }
    void setClockSource (unsigned source) override
    {
        clockSource = source;
    }
    unsigned getClockSource() override
    {
        return clockSource;
    }
    bool isClockLocked() override
    {
        return true;
    }
    bool isRoutingSupported() override
    {
        return true;
    }
    unsigned getRouteCount (unsigned kind) override
    {
        return static_cast<unsigned> (routesByKind[kind].size());
    }
    // Drops the routes, so getRoutes() keeps answering from routesByKind.
    void setRoutes (unsigned, unsigned, const uint32_t*, unsigned) override
    {
    }
    void getRoutes (unsigned kind, unsigned start, uint32_t* routes, unsigned count) override
    {
        ++routeReads;
        const auto& held = routesByKind[kind];
        // Stops at the end of the held routes and leaves the rest of the caller's buffer
        // untouched. With three routes, start 2 and count 4, only routes[0] is written.
        for (unsigned i = 0; i < count && start + i < held.size(); ++i)
            routes[i] = held[start + i];
    }
    bool isMixerSupported() override
    {
        return false;
    }
    unsigned getMixerInfoByte0() override
    {
        return 0;
    }
    unsigned getMixerColumnCount() override
    {
        return 0;
    }
    unsigned getMixerInfoByte2() override
    {
        return 0;
    }
    bool getMixerInfoFlag() override
    {
        return false;
    }
    unsigned getMixerGainScale() override
    {
        return 0;
    }
    void setMixerGains (unsigned, unsigned, const float*, unsigned) override
    {
    }
    void getMixerGains (unsigned, unsigned, float*, unsigned) override
    {
    }
    bool isPeakSupported() override
    {
        return true;
    }
    unsigned getPeakCount() override
    {
        return static_cast<unsigned> (peaks.size());
    }
    unsigned getPeakResolution() override
    {
        return peakResolution;
    }
    void readPeaks (unsigned start, uint32_t* out, unsigned count, bool resetHold) override
    {
        // Logs the request as made, even if it reaches past the held peaks: start 0, count 8 with
        // a reset is kept as { 0, 8, 1 }. The reset itself leaves peaks unchanged.
        lastPeakRead = { start, count, resetHold ? 1u : 0u };
        for (unsigned i = 0; i < count && start + i < peaks.size(); ++i)
            out[i] = peaks[start + i];
    }
    bool isNvmSupported() override
    {
        return true;
    }
    unsigned getNvmSize() override
    {
        return 0;
    }
    unsigned getSegmentCount() override
    {
        return static_cast<unsigned> (segmentNames.size());
    }
    unsigned findSegment (const std::string& name) override
    {
        // The first match wins if two segments share a name.
        for (unsigned i = 0; i < segmentNames.size(); ++i)
            if (segmentNames[i] == name)
                return i;
        // Unknown names give the highest 32-bit value instead of an error. It lies beyond any real
        // index, so getSegmentName() answers it with an empty string.
        return 0xffffffffu;
    }
    std::string getSegmentName (unsigned index) override
    {
        return index < segmentNames.size() ? segmentNames[index] : std::string {};
    }
    unsigned getSegmentSize (unsigned) override
    {
        // Stays 0 whatever has been written; a test looks at writtenSegments for the data.
        return 0;
    }
    void eraseSegment (unsigned index) override
    {
        writtenSegments.erase (index);
    }
    void writeSegment (unsigned index, const uint8_t* data, unsigned size, bool) override
    {
        // Throws before the map is touched, so a refused write leaves what an earlier write or
        // erase left there.
        if (failWrites)
            throw std::runtime_error ("Device CRC doesn't match");

        // Replaces the whole content, so a second write to the same index does not append. The
        // bytes are copied, and the caller's buffer need only last for the call.
        writtenSegments[index].assign (data, data + size);
    }
    unsigned readSegment (std::vector<uint8_t>&, unsigned, unsigned) override
    {
        return 0;
    }
    uint32_t getSegmentCrc (unsigned, unsigned) override
    {
        return 0;
    }
    int sendCommand (unsigned short category,
                     unsigned short opcode,
                     const void* data,
                     std::size_t dataSize,
                     void* response,
                     std::size_t* responseSize) override
    {
        // Calling an empty std::function would throw, hence the check.
        if (commandHandler)
            return commandHandler (category, opcode, data, dataSize, response, responseSize);
        return 0;
    }
    std::string getSerialNumber() override
    {
        // Counted before the gate, so a test can see that a caller has arrived while the gate
        // still holds it. No lock is held meanwhile, so deliveries and delegate changes can go on.
        ++serialNumberReads;

        if (serialNumberGate)
            serialNumberGate();

        return serialNumber;
    }
    unsigned getMinBufferSize() override
    {
        return 0;
    }
    unsigned getMaxBufferSize() override
    {
        return 0;
    }
    unsigned getBufferSize() override
    {
        return 0;
    }
    void setBufferSize (unsigned) override
    {
    }

private:
    mutable std::mutex mutex;
    std::recursive_mutex deliveryMutex;
    // Not owned, and null while nothing is attached. Whoever attaches a delegate must detach it
    // with a null pointer before destroying it.
    Pal::DeviceDelegate* delegate = nullptr;
};
} // namespace testing
