#pragma once

#include "Pal/SystemDelegate.h"

#include <memory>

namespace Pal
{
    // One way of finding devices. Started once by the system object, stopped when it goes.
    class TransportManager
    {
    public:
        virtual ~TransportManager() = default;
        virtual void start() = 0;
        virtual void stop() = 0;
    };

    // Devices on the bus without the maker's kernel driver: none are served here.
    class USBManager : public TransportManager
    {
    public:
        explicit USBManager (SystemDelegate* delegate)
            : m_delegate (delegate)
        {
        }
        void start() override {}
        void stop() override {}

    private:
        [[maybe_unused]] SystemDelegate* m_delegate;
    };

    enum TransportIndex
    {
        KernelDriverTransport = 0,
        UsbTransport = 1
    };

    // A started manager for the index (0: kernel driver, 1: USB), or null for any other.
    // Throws std::runtime_error "Error creating transport manager: <cause>" when the manager
    // cannot start.
    std::shared_ptr<TransportManager> createTransportManager (int index, SystemDelegate* delegate);
} // namespace Pal
