#pragma once

#include "PalImpl/DiceRootDriver.h"
#include "PalImpl/FairTurn.h"
#include "platform/WinTypes.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace Pal
{
    // A root driver over one opened control interface of the kernel driver: owns the
    // handle, carries every command exchange (one at a time, in the order asked for, each
    // bounded by 5 s from asking for its turn to the reply) and runs the notification thread.
    class DiceRootDriverWin : public DiceRootDriver
    {
    public:
        DiceRootDriverWin (SystemDelegate* delegate, std::string path);
        ~DiceRootDriverWin() override;

        // Opens the control interface (retrying for up to 10 s while the driver is busy),
        // checks the version, attaches, finds and mounts the devices and starts the
        // notification thread. Throws std::runtime_error; a failed open leaves nothing
        // open.
        void open() override;
        // Detaches, closes the handle and ends the notification thread. Safe when closed.
        void close() override;

        int ioctl (uint64_t deviceId,
                   uint16_t category,
                   uint16_t opcode,
                   const void* data,
                   std::size_t dataSize,
                   void* response,
                   std::size_t* responseSize) override;

        bool isOpen() const { return m_handle.load() != INVALID_HANDLE_VALUE; }
        // The notification thread ended while open: the driver's connection has gone.
        bool hasLostConnection() const { return m_connectionLost.load(); }
        // Called on the notification thread when the connection is lost; set before open.
        void setConnectionLostHandler (std::function<void()> handler) { m_connectionLostHandler = std::move (handler); }
        const std::string& path() const { return m_path; }
        uint64_t versionWord() const { return m_versionWord; }
        // Calls `asked` on each calling thread as its exchange asks for its turn, in that order.
        void watchCommandTurns (std::function<void()> asked) { m_commandTurn.watchAsking (std::move (asked)); }

    private:
        void openHandle();
        void checkVersion();
        void closeHandle();
        void deviceIoControl (DWORD code, std::vector<uint8_t>& input, std::vector<uint8_t>& output, std::chrono::steady_clock::time_point deadline);
        void notificationThread();
        void handleNotification (const DriverNotification& record);

        std::mutex m_rootMutex;
        // Client threads may call without pause: each waits its turn in order, and no longer
        // than its exchange's deadline.
        FairTurn m_commandTurn;
        const std::string m_path;
        std::atomic<HANDLE> m_handle { INVALID_HANDLE_VALUE };
        uint64_t m_versionWord = 0;
        std::thread m_thread;
        std::atomic<bool> m_opened { false };
        std::atomic<bool> m_connectionLost { false };
        std::atomic<bool> m_closing { false };
        std::function<void()> m_connectionLostHandler;
    };
} // namespace Pal
