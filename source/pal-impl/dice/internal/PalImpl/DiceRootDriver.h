#pragma once

#include "Pal/DriverInterface.h"
#include "Pal/SystemDelegate.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace Pal
{
    class DiceDevice;

    // What a root driver does whatever the operating system: keeps the driver's status
    // and the devices behind it, and turns changes of either into delegate calls.
    class DiceRootDriver
    {
    public:
        // The delegate is lent; without one no device is ever offered.
        explicit DiceRootDriver (SystemDelegate* delegate);
        virtual ~DiceRootDriver();

        DiceRootDriver (const DiceRootDriver&) = delete;
        DiceRootDriver& operator= (const DiceRootDriver&) = delete;

        virtual void open();
        virtual void close();

        // One command exchange with the driver (device id 0: the root driver itself).
        // responseSize: in, the capacity of response; out, the length reported. Returns 0;
        // failures are exceptions.
        virtual int ioctl (uint64_t deviceId,
                           uint16_t category,
                           uint16_t opcode,
                           const void* data,
                           std::size_t dataSize,
                           void* response,
                           std::size_t* responseSize) = 0;

        void refreshStatus();
        bool refreshDevices();
        void dispatchRootChanges();
        void dispatchDeviceChanges();

        // Status words, read by device operations on any thread.
        uint32_t sampleRate() const;
        uint32_t clockSource() const;
        uint32_t bufferSize() const;
        uint32_t minBufferSize() const;
        uint32_t maxBufferSize() const;

        // A copy of the device list, safe on any thread (the list itself changes only in
        // device refreshes).
        std::vector<std::shared_ptr<DiceDevice>> devices() const;

    protected:
        // Takes every listed device out of service, reports it removed and cuts it off this
        // root driver.
        void removeAllDevices();

        SystemDelegate* const m_delegate;
        RootDriverStatus m_status {};
        RootDriverStatus m_lastDispatched {};
        std::vector<std::shared_ptr<DiceDevice>> m_devices;
        // Guards changes of m_devices against devices() on other threads; the refreshing
        // thread reads the list without it.
        mutable std::mutex m_listMutex;
    };
} // namespace Pal
