/*
 * Carries one device's commands to its root driver and keeps a copy of the device's clock state.
 * Calls into the root driver go through withRootDriver, whose shared lock holds the pointer in
 * place until detachRootDriver clears it; after that they throw. Notifications take two steps:
 * handleNotification reads the new clock state and collects the mask bits, then dispatchChanges
 * compares that state with what was last dispatched and calls the delegate. Rate and buffer size
 * getters read the root driver's status words, while clock source and lock come from the device's
 * own copy.
 */
#include "PalImpl/DiceDevice.h"
#include "PalImpl/DiceRootDriver.h"
#include "PalImpl/PalTrace.h"

#include <stdexcept>

namespace Pal
{
    namespace
    {
        enum TraceId : std::uint32_t
        {
            traceDispatchBegin = 1,
            traceDispatchEnd,
            traceNotification
        };

        template <typename T>
        T readAt (const uint8_t* bytes, std::size_t offset)
        {
            return wire::read<T> (bytes, offset);
        }
    } // namespace

    DiceDevice::DiceDevice (DiceRootDriver* rootDriver, uint64_t deviceId)
        : m_rootDriver (rootDriver)
        , m_deviceId (deviceId)
    {
    }

    DiceDevice::~DiceDevice() = default;

    namespace
    {
        // Both checks in withRootDriver end here, so a caller gets the same error whether the
        // detach is still pending or already done.
        [[noreturn]] void failDetached()
        {
            throw std::runtime_error ("Pal::DiceRootDriverWin::ioctl() Trying to send ioctl with invalid file handle");
        }
    } // namespace

    void DiceDevice::detachRootDriver()
    {
        // Set before the lock is asked for, so new calls turn away at once instead of joining the
        // shared holders this thread has to wait for. On return no call is inside the root driver,
        // so it may be destroyed. Must not be reached from within a withRootDriver call on the
        // same thread, which would wait for itself.
        m_detaching = true;
        std::unique_lock lock (m_rootAccess);
        m_rootDriver = nullptr;
    }

    bool DiceDevice::isAttached() const
    {
        if (m_detaching.load())
            return false;
        std::shared_lock lock (m_rootAccess);
        return m_rootDriver != nullptr;
    }

    // Leaf calls only: never nested, so a waiting detach cannot block a second shared lock
    // taken by the same thread. Once a detach is pending no call enters: the ones inside
    // end by their deadline and the detach gets its turn.
    template <typename Call>
    auto DiceDevice::withRootDriver (Call&& call)
    {
        if (m_detaching.load())
            failDetached();
        // The pointer is tested again under the lock because a detach can run to its end between
        // the flag check above and this line. The lock is then held for the whole call, which
        // keeps the root driver alive until the call returns.
        std::shared_lock lock (m_rootAccess);
        if (m_rootDriver == nullptr)
            failDetached();
        return call (*m_rootDriver);
    }

    int DiceDevice::doSendCommand (uint16_t category, uint16_t opcode, const void* data, std::size_t dataSize, void* response, std::size_t* responseSize)
    {
        return withRootDriver ([&] (DiceRootDriver& root) {
            root.ioctl (m_deviceId, category, opcode, data, dataSize, response, responseSize);
            return 0;
        });
    }

    unsigned DiceDevice::getMaxPayloadSize()
    {
        return 1024;
    }

    void DiceDevice::rootCommand (RootCommand opcode, const void* payload, std::size_t size, void* reply, std::size_t capacity)
    {
        // Goes in as the reply capacity and is overwritten with the reported length, which is
        // dropped here. With capacity 0, as the setters use it, both reply pointers are passed as
        // null.
        std::size_t length = capacity;
        withRootDriver ([&] (DiceRootDriver& root) {
            return root.ioctl (0,
                               static_cast<uint16_t> (CommandCategory::RootDriver),
                               static_cast<uint16_t> (opcode),
                               payload,
                               size,
                               capacity > 0 ? reply : nullptr,
                               capacity > 0 ? &length : nullptr);
        });
    }

    bool DiceDevice::isSampleRateSupported (unsigned rate)
    {
        // The answer starts at 0, so a reply that leaves it unwritten counts as not supported.
        uint32_t value = rate, supported = 0;
        rootCommand (RootCommand::IsSampleRateSupported, &value, sizeof (value), &supported, sizeof (supported));
        return supported != 0;
    }

    void DiceDevice::setSampleRate (unsigned rate)
    {
        uint32_t value = rate;
        rootCommand (RootCommand::SetSampleRate, &value, sizeof (value));
    }

    int DiceDevice::getSampleRate()
    {
        // Answered from the last status refresh without an exchange, so a rate just set shows up
        // only once the root driver has refreshed its status.
        return static_cast<int> (withRootDriver ([] (DiceRootDriver& root) { return root.sampleRate(); }));
    }

    void DiceDevice::setClockSource (unsigned source)
    {
        uint32_t value = source;
        rootCommand (RootCommand::SetClockSource, &value, sizeof (value));
    }

    unsigned DiceDevice::getClockSource()
    {
        // Reads the copy stored by handleNotification, so it needs neither m_mutex nor an attached
        // root driver.
        return m_clockSource.load();
    }

    bool DiceDevice::isClockLocked()
    {
        return m_lock.load() != 0;
    }

    unsigned DiceDevice::getMinBufferSize()
    {
        return withRootDriver ([] (DiceRootDriver& root) { return root.minBufferSize(); });
    }

    unsigned DiceDevice::getMaxBufferSize()
    {
        return withRootDriver ([] (DiceRootDriver& root) { return root.maxBufferSize(); });
    }

    unsigned DiceDevice::getBufferSize()
    {
        return withRootDriver ([] (DiceRootDriver& root) { return root.bufferSize(); });
    }

    void DiceDevice::setBufferSize (unsigned size)
    {
        uint32_t value = size;
        rootCommand (RootCommand::SetBufferSize, &value, sizeof (value));
    }

    void DiceDevice::initialise()
    {
        DeviceBase::initialise();
        // Loads the clock state as if the driver had announced a change, so that the dispatch
        // below reports the starting state to a delegate that is already set.
        handleNotification (NotifySystemBits);
        dispatchChanges();
    }

    void DiceDevice::handleNotification (unsigned mask)
    {
        // Held across the exchanges, so dispatchChanges never sees a half-updated clock state.
        std::lock_guard lock (m_mutex);
        trace::verbose (traceNotification, { m_deviceId, mask });

        if (mask & 0x8)
        {
            uint8_t reply[4] = {};
            command (CommandCategory::Dd2Clock, static_cast<uint16_t> (Dd2ClockCommand::ClockLock), nullptr, 0, reply, sizeof (reply));
            m_clock.lock = reply[0] & 1;
            m_lock.store (m_clock.lock);
        }
        // Either of two bits leads here: mask 0x4 reads state and detail only, mask 0x8 reads the
        // lock above as well, and mask 0x3 reads nothing and is merely collected.
        if (mask & 0xC)
        {
            uint8_t state[8] = {};
            command (CommandCategory::Dd2Clock, static_cast<uint16_t> (Dd2ClockCommand::ClockState), nullptr, 0, state, sizeof (state));
            m_clock.clockWord = readAt<uint32_t> (state, 0);
            m_clock.clockSource = readAt<uint16_t> (state, 4);
            m_clock.secondClockWord = readAt<uint16_t> (state, 6);
            m_clockSource.store (m_clock.clockSource);

            uint8_t detail[4] = {};
            command (CommandCategory::Dd2Clock, static_cast<uint16_t> (Dd2ClockCommand::ClockDetail), nullptr, 0, detail, sizeof (detail));
            m_clock.clockDetail = readAt<uint32_t> (detail, 0);
        }
        // Added last, so an exchange that throws leaves the mask uncollected.
        m_pendingMask |= mask;
    }

    bool DiceDevice::dispatchChanges()
    {
        trace::verbose (traceDispatchBegin, { m_deviceId });
        ClockState current;
        uint32_t pending;
        {
            // State and mask are taken together, then the lock is released before the delegate
            // runs, so a callback may use methods that take m_mutex. Bits arriving during the
            // callbacks wait for the next dispatch.
            std::lock_guard lock (m_mutex);
            current = m_clock;
            pending = m_pendingMask;
            m_pendingMask = 0;
        }

        bool changed = false;
        if (auto* d = delegate())
        {
            // Compares end states, not events: a lock that went 1, 0, 1 between two dispatches
            // raises no callback.
            if (current.lock != m_lastDispatched.lock)
            {
                d->clockLockChanged();
                changed = true;
            }
        }
        if (auto* d = delegate())
        {
            if (current.clockSource != m_lastDispatched.clockSource)
            {
                d->clockSourceChanged();
                changed = true;
            }
        }
        if ((pending & NotifyUserBits) != 0)
        {
            if (auto* d = delegate())
                d->userDcpReceived (pending & NotifyUserBits);
            changed = true;
        }

        // Moves on even without a delegate, so one set later is not told of changes from before.
        m_lastDispatched = current;
        trace::verbose (traceDispatchEnd, { m_deviceId });
        return changed;
    }
} // namespace Pal
