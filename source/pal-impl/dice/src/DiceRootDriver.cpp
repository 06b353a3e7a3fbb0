/*
 * Keeps a copy of the driver's status and a device list that follows the ids in it, and reports
 * differences in either to the client. refreshStatus fetches the status through the derived
 * class's ioctl, and refreshDevices then retires devices whose ids have gone and offers new ones.
 * The dispatch methods run after both, so that newly listed devices are told too. The status words
 * are written and read atomically for other threads, and m_listMutex covers changes to the list
 * but is never held while client callbacks run.
 */
#include "PalImpl/DiceRootDriver.h"
#include "PalImpl/DiceDevice.h"
#include "PalImpl/PalTrace.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <stdexcept>

namespace Pal
{
    namespace
    {
        enum TraceId : std::uint32_t
        {
            traceDeviceCountClamped = 1,
            traceDeviceRemoved,
            traceDeviceOffered,
            traceDeviceAddFailed,
            traceDeviceNotOffered,
            traceRemovalCallbackFailed
        };

        constexpr std::size_t statusWords = sizeof (RootDriverStatus) / 4;

        // atomic_ref needs a non-const object, hence the cast; nothing is written. Relaxed order
        // means each word is whole but words are independent: a reader may see a new sample rate
        // beside the old buffer size.
        uint32_t loadWord (const uint32_t& word)
        {
            return std::atomic_ref<uint32_t> (const_cast<uint32_t&> (word)).load (std::memory_order_relaxed);
        }

        // Takes the device out of service, reports it removed and cuts it off its root driver,
        // whatever the client's callbacks do.
        void retire (const std::shared_ptr<DiceDevice>& device, SystemDelegate* delegate)
        {
            try
            {
                device->uninitialise();
                if (delegate != nullptr)
                    delegate->deviceRemoved (device);
            }
            catch (...)
            {
                trace::error (traceRemovalCallbackFailed, { device->deviceId() });
            }
            // Outside the try, so it runs even when a callback threw. A client may hold its
            // shared_ptr for longer than the root driver lives, and this clears the pointer it
            // would otherwise call through. It comes last, so the device can still reach the
            // driver during uninitialise and deviceRemoved.
            device->detachRootDriver();
        }
    } // namespace

    DiceRootDriver::DiceRootDriver (SystemDelegate* delegate)
        : m_delegate (delegate)
    {
    }

    // Retires nothing: the derived class's ioctl is already gone by now, so devices have to be
    // removed earlier, through removeAllDevices.
    DiceRootDriver::~DiceRootDriver() = default;

    std::vector<std::shared_ptr<DiceDevice>> DiceRootDriver::devices() const
    {
        std::lock_guard list (m_listMutex);
        return m_devices;
    }

    void DiceRootDriver::open()
    {
        // The order matters: refreshDevices takes its ids from the status just fetched, and the
        // dispatches reach only devices already in the list.
        refreshStatus();
        refreshDevices();
        dispatchRootChanges();
        dispatchDeviceChanges();
    }

    void DiceRootDriver::close()
    {
    }

    uint32_t DiceRootDriver::sampleRate() const
    {
        return loadWord (m_status.sampleRate);
    }
    uint32_t DiceRootDriver::clockSource() const
    {
        return loadWord (m_status.clockSource);
    }
    uint32_t DiceRootDriver::bufferSize() const
    {
        return loadWord (m_status.bufferSize);
    }
    uint32_t DiceRootDriver::minBufferSize() const
    {
        return loadWord (m_status.minBufferSize);
    }
    uint32_t DiceRootDriver::maxBufferSize() const
    {
        return loadWord (m_status.maxBufferSize);
    }

    void DiceRootDriver::refreshStatus()
    {
        // Received into a local first, so an exchange that throws leaves m_status as it was.
        RootDriverStatus received {};
        std::size_t size = sizeof (received);
        ioctl (0, static_cast<uint16_t> (CommandCategory::RootDriver), static_cast<uint16_t> (RootCommand::GetStatus), nullptr, 0, &received, &size);

        // A status naming more devices than it has slots for is read as naming five.
        if (received.deviceCount > RootDriverMaxDevices)
        {
            trace::error (traceDeviceCountClamped, { received.deviceCount });
            received.deviceCount = RootDriverMaxDevices;
        }

        // Word by word: device operations read the status words on other threads.
        uint32_t words[statusWords];
        std::memcpy (words, &received, sizeof (words));
        auto* target = reinterpret_cast<uint32_t*> (&m_status);
        for (std::size_t i = 0; i < statusWords; ++i)
            std::atomic_ref<uint32_t> (target[i]).store (words[i], std::memory_order_relaxed);
    }

    bool DiceRootDriver::refreshDevices()
    {
        // With devices 7 and 8 listed and a status naming 8 and 9, the first loop retires 7 and
        // keeps 8, and the second loop picks out 9 as new.
        const auto validIds = std::vector<uint64_t> (m_status.deviceIds, m_status.deviceIds + std::min<std::size_t> (m_status.deviceCount, RootDriverMaxDevices));
        bool changed = false;

        for (auto it = m_devices.begin(); it != m_devices.end();)
        {
            // This copy keeps the device alive past the erase, so its destructor cannot run while
            // m_listMutex is held.
            auto device = *it;
            if (std::find (validIds.begin(), validIds.end(), device->deviceId()) != validIds.end())
            {
                ++it;
                continue;
            }

            trace::info (traceDeviceRemoved, { device->deviceId() });
            // Done before the list lock is taken, because the client may call devices() from
            // deviceRemoved and the mutex is not recursive. The device is still listed at that
            // moment.
            retire (device, m_delegate);
            {
                std::lock_guard list (m_listMutex);
                it = m_devices.erase (it);
            }
            changed = true;
        }

        std::vector<uint64_t> newIds;
        for (auto id : validIds)
            if (std::none_of (m_devices.begin(), m_devices.end(), [id] (auto& d) { return d->deviceId() == id; }))
                newIds.push_back (id);

        for (auto id : newIds)
        {
            auto device = std::make_shared<DiceDevice> (this, id);
            if (m_delegate == nullptr)
                continue;

            // Asked before the client hears of the device. A failure here leaves the whole refresh
            // as an exception, while devices added earlier in the loop stay listed.
            SystemInfo info {};
            std::size_t size = sizeof (info);
            if (const auto status = device->doSendCommand (static_cast<uint16_t> (CommandCategory::System), static_cast<uint16_t> (SystemCommand::GetSystemInfo), nullptr, 0, &info, &size);
                status != 0)
                throw std::runtime_error ("Error getting system info: " + std::to_string (status));

            // Product 2 is offered unconditionally. For another product, say 5, supportsUsb is
            // asked first, and supportsUsbDevice (5) only if that returned true.
            const bool offered = info.productId == 2 || (m_delegate->supportsUsb() && m_delegate->supportsUsbDevice (info.productId));
            if (! offered)
            {
                trace::verbose (traceDeviceNotOffered, { id, info.productId });
                continue;
            }

            trace::info (traceDeviceOffered, { id, info.productId });
            try
            {
                // deviceAdded comes before initialise so that a delegate set in it receives the
                // first clock callbacks. The device is listed only after both succeed, so
                // devices() does not show one that is still being set up.
                m_delegate->deviceAdded (device);
                device->initialise();
                {
                    std::lock_guard list (m_listMutex);
                    m_devices.push_back (device);
                }
                changed = true;
            }
            catch (...)
            {
                trace::error (traceDeviceAddFailed, { id });
                try
                {
                    // Sent even if deviceAdded itself threw, so the client can drop whatever it
                    // had kept by then.
                    m_delegate->deviceRemoved (device);
                }
                catch (...)
                {
                    trace::error (traceRemovalCallbackFailed, { id });
                }
                device->detachRootDriver(); // the client may have kept it
            }
        }
        return changed;
    }

    void DiceRootDriver::dispatchRootChanges()
    {
        auto notifyAll = [this] (void (DeviceDelegate::*callback)()) {
            for (auto& device : m_devices)
                if (auto* d = device->delegate())
                    (d->*callback)();
        };

        // Only these three words are compared, so a change of the buffer size limits alone raises
        // no callback. A rate going from 48000 to 44100 and back between two dispatches goes
        // unreported as well.
        if (m_status.clockSource != m_lastDispatched.clockSource)
            notifyAll (&DeviceDelegate::clockSourceChanged);
        if (m_status.sampleRate != m_lastDispatched.sampleRate)
            notifyAll (&DeviceDelegate::sampleRateChanged);
        if (m_status.bufferSize != m_lastDispatched.bufferSize)
            notifyAll (&DeviceDelegate::bufferSizeChanged);
        // Reached only when every callback has returned; if one throws, the next dispatch reports
        // the same differences again.
        m_lastDispatched = m_status;
    }

    void DiceRootDriver::dispatchDeviceChanges()
    {
        for (auto& device : m_devices)
            device->dispatchChanges();
    }

    void DiceRootDriver::removeAllDevices()
    {
        // Callbacks run without the list lock, as in refreshDevices, so devices() still returns
        // the full list until the last device has been retired.
        for (auto& device : m_devices)
            retire (device, m_delegate);
        std::lock_guard list (m_listMutex);
        m_devices.clear();
    }
} // namespace Pal
