#pragma once

// The control interface of one emulated root driver: answers the version query, the
// command exchange (the root driver's own commands, and device commands passed to the
// addressed device) and notification waits. Up to five devices, added and removed at any
// time. Fault switches let tests make it misbehave the way a real driver can.

#include "emulator/EmulatedDevice.h"
#include "emulator/InterfaceServer.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <thread>

namespace emulator
{
    struct LoggedCommand
    {
        std::uint64_t deviceId = 0;
        std::uint16_t category = 0;
        std::uint16_t opcode = 0;
        std::vector<std::uint8_t> payload;
        std::uint32_t responseCapacity = 0;
    };

    class ControlInterface : public RequestHandler
    {
    public:
        ControlInterface();
        ~ControlInterface() override;

        // Devices. addDevice returns the new device's id (ids are never reused) and tells
        // the client with DeviceListChanged; it throws std::length_error beyond five.
        // removeDevice tells the client too, unless announce is false (the client then
        // learns of it at its next refresh).
        std::uint64_t addDevice (std::shared_ptr<EmulatedDevice> device);
        bool removeDevice (std::uint64_t id, bool announce = true);
        std::shared_ptr<EmulatedDevice> device (std::uint64_t id) const;
        std::vector<std::uint64_t> deviceIds() const;

        // A device reboots: it leaves (announced) a moment after this call, so the reply to
        // the command that asked for it still gets out, boots (EmulatedDevice::restart) and
        // comes back under a new id after the restart duration. A device that is already
        // rebooting, or an unknown id, is ignored; returns whether a restart was scheduled.
        bool restartDevice (std::uint64_t id);
        void setRestartDuration (std::chrono::milliseconds duration);
        // How many restarts have been scheduled and have not yet brought their device back.
        std::size_t pendingRestarts() const;

        // Notifications: queued until the client waits for them, never lost.
        void queueNotification (std::uint32_t type, std::uint32_t value = 0, std::uint64_t deviceId = 0);
        void notifyDevice (std::uint64_t id, std::uint32_t mask);
        std::size_t pendingNotificationWaits() const;

        // The root driver's status words. Changes raise StatusChanged (unless announce is
        // false: the client then learns of them at its next refresh).
        Pal::RootDriverStatus status() const;
        void setSampleRate (std::uint32_t rate, bool announce = true);
        void setClockSource (std::uint32_t source);
        void setBufferSize (std::uint32_t size);
        // A status whose device count says something else than the list (a broken driver).
        void overrideDeviceCount (std::optional<std::uint32_t> count);

        bool isAttached() const;
        std::vector<LoggedCommand> commandLog() const;
        void clearCommandLog();

        // Fault switches.
        struct Faults
        {
            // Opens are refused with this error until the time has passed.
            std::chrono::steady_clock::time_point busyUntil {};
            std::uint32_t busyError = 170;
            std::uint32_t minimumApi = Pal::PalApiVersion;
            // Command replies come this late (for the next lateReplies commands; -1 = all).
            std::chrono::milliseconds replyDelay { 0 };
            int lateReplies = 0;
            // Late replies are sent at their time even when the client has cancelled the
            // request meanwhile, as a driver that completes what it was asked to cancel.
            bool lateRepliesOutliveCancel = false;
            // The next shortTransfers command replies transfer fewer bytes than asked for.
            int shortTransfers = 0;
            // Commands of this category and opcode answer with this status (count; -1 = all).
            std::uint16_t failCategory = 0, failOpcode = 0;
            std::uint32_t failStatus = 0;
            int failCount = 0;
        };

        void busyFor (std::chrono::milliseconds duration, std::uint32_t error = 170);
        void setMinimumApi (std::uint32_t level);
        void delayReplies (std::chrono::milliseconds delay, int count = -1);
        void sendLateRepliesAfterCancel (bool send);
        void shortenTransfers (int count);
        void failCommands (std::uint16_t category, std::uint16_t opcode, std::uint32_t status, int count = -1);
        void clearFaults();

        // RequestHandler
        std::uint32_t openResult() override;
        void connectionOpened() override;
        void handleRequest (const RequestPtr& request) override;
        void requestEnded (const RequestPtr& request) override;
        void connectionClosed() override;

    private:
        void command (const RequestPtr& request);
        void sendReply (const RequestPtr& request, const CommandReply& reply, std::uint32_t capacity, bool shortTransfer, std::chrono::milliseconds delay);
        CommandReply rootCommand (std::uint16_t opcode, std::span<const std::uint8_t> payload);
        void waitNotification (const RequestPtr& request);
        void deliverNotifications();
        void replyLater (const RequestPtr& request, std::vector<std::uint8_t> output, std::uint32_t transferred, std::chrono::milliseconds delay);
        void timerLoop();
        static bool isSupportedRate (std::uint32_t rate);

        mutable std::mutex mutex;
        Pal::RootDriverStatus rootStatus;
        std::optional<std::uint32_t> deviceCountOverride;
        std::vector<std::pair<std::uint64_t, std::shared_ptr<EmulatedDevice>>> deviceList;
        std::uint64_t nextDeviceId = 0x0001000000000001ull;
        bool attached = false;
        Faults faults;
        std::deque<Pal::DriverNotification> queuedNotifications;
        std::deque<RequestPtr> notificationWaits;
        std::vector<LoggedCommand> log;
        // Commands of held steps, answered when their device goes on.
        std::vector<std::pair<RequestPtr, std::shared_ptr<PendingReply>>> pendingReplies;

        struct LateReply
        {
            std::chrono::steady_clock::time_point due;
            RequestPtr request;
            std::vector<std::uint8_t> output;
            std::uint32_t transferred;
            bool outlivesCancel = false;
        };
        std::vector<LateReply> lateReplies;

        // Work the timer thread runs when it is due, without the lock (device restarts).
        struct ScheduledTask
        {
            std::chrono::steady_clock::time_point due;
            std::function<void()> task;
        };
        std::vector<ScheduledTask> scheduled;
        void schedule (std::chrono::milliseconds delay, std::function<void()> task);
        std::vector<std::shared_ptr<EmulatedDevice>> restarting;
        std::chrono::milliseconds restartDuration { 300 };

        std::condition_variable timerWake;
        bool stopping = false;
        std::thread timer;
    };
} // namespace emulator
