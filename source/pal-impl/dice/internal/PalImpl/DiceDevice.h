#pragma once

#include "PalImpl/DeviceBase.h"

#include <atomic>
#include <mutex>
#include <shared_mutex>

namespace Pal
{
    class DiceRootDriver;

    // A device behind a root driver of the kernel driver. Sample rate, clock source and
    // buffer size belong to the root driver (and so to all its devices); the clock state
    // and lock come from the device's own clock commands.
    class DiceDevice : public DeviceBase
    {
    public:
        // The root driver is not owned: its device list owns the device. The client may keep
        // the device longer than the root driver lives: the root driver detaches its devices
        // when they leave its list, and from then on their operations fail.
        DiceDevice (DiceRootDriver* rootDriver, uint64_t deviceId);
        ~DiceDevice() override;

        uint64_t deviceId() const { return m_deviceId; }
        // Turns new operations away, waits for those that are using the root driver (each
        // ends by its exchange's deadline), then cuts the device off it.
        void detachRootDriver();
        bool isAttached() const;

        bool isSampleRateSupported (unsigned rate) override;
        void setSampleRate (unsigned rate) override;
        int getSampleRate() override;
        void setClockSource (unsigned source) override;
        unsigned getClockSource() override;
        bool isClockLocked() override;
        unsigned getMinBufferSize() override;
        unsigned getMaxBufferSize() override;
        unsigned getBufferSize() override;
        void setBufferSize (unsigned size) override;

        void initialise() override;
        bool dispatchChanges() override;
        void handleNotification (unsigned mask) override;
        int doSendCommand (uint16_t category, uint16_t opcode, const void* data, std::size_t dataSize, void* response, std::size_t* responseSize) override;
        unsigned getMaxPayloadSize() override;

    private:
        void rootCommand (RootCommand opcode, const void* payload, std::size_t size, void* reply = nullptr, std::size_t capacity = 0);
        // Runs the call with the root driver, which stays alive meanwhile; fails as a closed
        // handle does once the device has been detached.
        template <typename Call>
        auto withRootDriver (Call&& call);

        struct ClockState
        {
            uint32_t clockWord = 0;
            uint32_t clockDetail = 0;
            uint16_t clockSource = 0;
            uint16_t secondClockWord = 0;
            uint32_t lock = 0;
        };

        std::recursive_mutex m_mutex;
        mutable std::shared_mutex m_rootAccess;
        // Set before the detach waits for m_rootAccess: the lock prefers readers, so client
        // threads calling without pause would otherwise keep the detach out for ever.
        std::atomic<bool> m_detaching { false };
        DiceRootDriver* m_rootDriver;
        const uint64_t m_deviceId;
        // Written under m_mutex; the source and lock words are also read by client threads.
        ClockState m_clock;
        std::atomic<uint16_t> m_clockSource { 0 };
        std::atomic<uint32_t> m_lock { 0 };
        ClockState m_lastDispatched;
        uint32_t m_pendingMask = NotifySystemBits;
    };
} // namespace Pal
