/*
 * Plays a root driver with its list of devices, answering version, command and notification
 * requests and injecting faults on demand. A command goes from handleRequest to command, which
 * logs it, draws the faults that apply and sends it to rootCommand or to the addressed device;
 * sendReply then builds the output and answers now or through the timer thread. That thread also
 * runs the restarts. One mutex guards the device list, queues, faults and status, and it is
 * released before calling into a device, because devices call back into notifyDevice and
 * restartDevice.
 */
#include "emulator/ControlInterface.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace emulator
{
    namespace
    {
        // Once the log holds this many commands, further ones are still carried out but no longer
        // recorded; clearCommandLog makes room again.
        constexpr std::size_t logCapacity = 100000;
        constexpr std::uint32_t errorInsufficientBuffer = 122;
        constexpr std::uint64_t versionWord = 0x0004007700130000ull;
    } // namespace

    ControlInterface::ControlInterface()
    {
        rootStatus.clockSource = 1;
        rootStatus.sampleRate = 48000;
        rootStatus.bufferSize = 256;
        rootStatus.minBufferSize = 32;
        rootStatus.maxBufferSize = 2048;
        timer = std::thread ([this] { timerLoop(); });
    }

    ControlInterface::~ControlInterface()
    {
        {
            // Set under the mutex so that the timer thread can't check the flag, miss the change
            // and then sleep through the wake-up.
            std::lock_guard lock (mutex);
            stopping = true;
        }
        timerWake.notify_all();
        // Joined before the callbacks are cleared, since a task still running could add a device
        // again and install callbacks that point to this object. Tasks not yet picked up are
        // dropped, so a device in mid-restart doesn't return.
        timer.join();
        for (auto& [id, device] : deviceList)
        {
            device->setNotifier (nullptr);
            device->setRestarter (nullptr);
        }
        // A device that outlives the interface answers nobody.
        for (auto& [request, reply] : pendingReplies)
            reply->abandon();
    }

    // Lists the device under a fresh id, hooks it up and announces the change. A full list throws
    // before anything is altered. Ids count upwards and are not handed out again, so a device that
    // comes back after a restart has a new one.
    std::uint64_t ControlInterface::addDevice (std::shared_ptr<EmulatedDevice> device)
    {
        std::uint64_t id;
        {
            std::lock_guard lock (mutex);
            if (deviceList.size() >= Pal::RootDriverMaxDevices)
                throw std::length_error ("a root driver serves at most five devices");
            id = nextDeviceId++;
            deviceList.emplace_back (id, device);
        }
        // Hooked up after the mutex is released, as both callbacks lock it when they run. They
        // carry the id rather than the shared pointer, so the device doesn't own itself through
        // its own callback.
        device->setNotifier ([this, id] (std::uint32_t mask) { notifyDevice (id, mask); });
        device->setRestarter ([this, id] { restartDevice (id); });
        queueNotification (static_cast<std::uint32_t> (Pal::DriverNotificationType::DeviceListChanged));
        return id;
    }

    bool ControlInterface::removeDevice (std::uint64_t id, bool announce)
    {
        std::shared_ptr<EmulatedDevice> removed;
        {
            std::lock_guard lock (mutex);
            const auto it = std::find_if (deviceList.begin(), deviceList.end(), [id] (auto& entry) { return entry.first == id; });
            if (it == deviceList.end())
                return false;
            removed = it->second;
            deviceList.erase (it);
        }
        removed->setNotifier (nullptr);
        removed->setRestarter (nullptr);
        if (announce)
            queueNotification (static_cast<std::uint32_t> (Pal::DriverNotificationType::DeviceListChanged));
        return true;
    }

    std::shared_ptr<EmulatedDevice> ControlInterface::device (std::uint64_t id) const
    {
        std::lock_guard lock (mutex);
        for (auto& [deviceId, device] : deviceList)
            if (deviceId == id)
                return device;
        return nullptr;
    }

    std::vector<std::uint64_t> ControlInterface::deviceIds() const
    {
        std::lock_guard lock (mutex);
        std::vector<std::uint64_t> ids;
        for (auto& entry : deviceList)
            ids.push_back (entry.first);
        return ids;
    }

    // Only marks the device and schedules two tasks, so it returns at once and can be called while
    // the device is still answering. With a duration of 500 ms the device leaves the list after 20
    // ms and is rebooted and added again after 520 ms. An unknown id, or a device already
    // restarting, gives false.
    bool ControlInterface::restartDevice (std::uint64_t id)
    {
        std::shared_ptr<EmulatedDevice> target;
        std::chrono::milliseconds duration;
        {
            std::lock_guard lock (mutex);
            for (auto& [deviceId, device] : deviceList)
                if (deviceId == id)
                    target = device;
            if (target == nullptr || std::find (restarting.begin(), restarting.end(), target) != restarting.end())
                return false;
            restarting.push_back (target);
            duration = restartDuration;
        }

        // Leaving a moment later lets the reply to the reset command reach the client first.
        constexpr std::chrono::milliseconds leaveDelay { 20 };
        schedule (leaveDelay, [this, id] { removeDevice (id); });
        // The task holds the device itself, because by then its list entry and id are gone. Even
        // with a duration of 0 it runs after the removal, as the timer takes due tasks in the
        // order they were scheduled.
        schedule (leaveDelay + duration, [this, target] {
            target->reboot();
            {
                // Unmarked before it is added, so that a restart asked for as soon as the device
                // is back is accepted.
                std::lock_guard lock (mutex);
                restarting.erase (std::remove (restarting.begin(), restarting.end(), target), restarting.end());
            }
            try
            {
                addDevice (target);
            }
            catch (const std::length_error&)
            {
                // Five others took the places meanwhile: the device stays away.
            }
        });
        return true;
    }

    void ControlInterface::setRestartDuration (std::chrono::milliseconds duration)
    {
        std::lock_guard lock (mutex);
        restartDuration = duration;
    }

    std::size_t ControlInterface::pendingRestarts() const
    {
        std::lock_guard lock (mutex);
        return restarting.size();
    }

    // Tasks run on the timer thread without the mutex, so they may call methods that lock it. A
    // slow one holds up late replies and later tasks.
    void ControlInterface::schedule (std::chrono::milliseconds delay, std::function<void()> task)
    {
        {
            std::lock_guard lock (mutex);
            scheduled.push_back ({ std::chrono::steady_clock::now() + delay, std::move (task) });
        }
        timerWake.notify_all();
    }

    void ControlInterface::queueNotification (std::uint32_t type, std::uint32_t value, std::uint64_t deviceId)
    {
        std::lock_guard lock (mutex);
        queuedNotifications.push_back ({ type, value, deviceId });
        deliverNotifications();
    }

    void ControlInterface::notifyDevice (std::uint64_t id, std::uint32_t mask)
    {
        queueNotification (static_cast<std::uint32_t> (Pal::DriverNotificationType::DeviceNotification), mask, id);
    }

    std::size_t ControlInterface::pendingNotificationWaits() const
    {
        std::lock_guard lock (mutex);
        return notificationWaits.size();
    }

    // Called with the mutex held: hands queued records to waiting requests, oldest first.
    void ControlInterface::deliverNotifications()
    {
        while (! queuedNotifications.empty() && ! notificationWaits.empty())
        {
            // A wait is used up whether or not it takes the record. If complete fails for the
            // first of two waits, the record stays in front and goes to the second.
            auto request = notificationWaits.front();
            notificationWaits.pop_front();
            const auto& record = queuedNotifications.front();
            const auto* bytes = reinterpret_cast<const std::uint8_t*> (&record);
            if (request->complete ({ bytes, sizeof (record) }))
                queuedNotifications.pop_front();
        }
    }

    Pal::RootDriverStatus ControlInterface::status() const
    {
        std::lock_guard lock (mutex);
        return rootStatus;
    }

    // Takes any rate; the check against the supported list is made in rootCommand, so direct
    // callers can set a rate that a client could not.
    void ControlInterface::setSampleRate (std::uint32_t rate, bool announce)
    {
        {
            std::lock_guard lock (mutex);
            rootStatus.sampleRate = rate;
        }
        if (announce)
            queueNotification (static_cast<std::uint32_t> (Pal::DriverNotificationType::StatusChanged));
    }

    void ControlInterface::setClockSource (std::uint32_t source)
    {
        {
            std::lock_guard lock (mutex);
            rootStatus.clockSource = source;
        }
        queueNotification (static_cast<std::uint32_t> (Pal::DriverNotificationType::StatusChanged));
    }

    void ControlInterface::setBufferSize (std::uint32_t size)
    {
        {
            std::lock_guard lock (mutex);
            rootStatus.bufferSize = size;
        }
        queueNotification (static_cast<std::uint32_t> (Pal::DriverNotificationType::StatusChanged));
    }

    // Changes only the count that GetStatus reports; the ids and the list itself stay as they are.
    // An empty value goes back to the real count.
    void ControlInterface::overrideDeviceCount (std::optional<std::uint32_t> count)
    {
        std::lock_guard lock (mutex);
        deviceCountOverride = count;
    }

    bool ControlInterface::isAttached() const
    {
        std::lock_guard lock (mutex);
        return attached;
    }

    std::vector<LoggedCommand> ControlInterface::commandLog() const
    {
        std::lock_guard lock (mutex);
        return log;
    }

    void ControlInterface::clearCommandLog()
    {
        std::lock_guard lock (mutex);
        log.clear();
    }

    void ControlInterface::busyFor (std::chrono::milliseconds duration, std::uint32_t error)
    {
        std::lock_guard lock (mutex);
        faults.busyUntil = std::chrono::steady_clock::now() + duration;
        faults.busyError = error;
    }

    void ControlInterface::setMinimumApi (std::uint32_t level)
    {
        std::lock_guard lock (mutex);
        faults.minimumApi = level;
    }

    // Takes effect only with a delay above zero. A positive count is used up one command at a
    // time, 0 turns the delay off and a negative count keeps it on until it is changed.
    void ControlInterface::delayReplies (std::chrono::milliseconds delay, int count)
    {
        std::lock_guard lock (mutex);
        faults.replyDelay = delay;
        faults.lateReplies = count;
    }

    void ControlInterface::sendLateRepliesAfterCancel (bool send)
    {
        std::lock_guard lock (mutex);
        faults.lateRepliesOutliveCancel = send;
    }

    // A shortened reply reports one byte fewer than the client's buffer holds. Unlike with the
    // other counts, a negative one does nothing here.
    void ControlInterface::shortenTransfers (int count)
    {
        std::lock_guard lock (mutex);
        faults.shortTransfers = count;
    }

    // Matching commands get this status without being carried out. A count of 2 fails the next two
    // matches, 0 fails none and a negative one goes on until it is changed.
    void ControlInterface::failCommands (std::uint16_t category, std::uint16_t opcode, std::uint32_t status, int count)
    {
        std::lock_guard lock (mutex);
        faults.failCategory = category;
        faults.failOpcode = opcode;
        faults.failStatus = status;
        faults.failCount = count;
    }

    // Also ends a busy spell. Replies already queued for later keep their delay.
    void ControlInterface::clearFaults()
    {
        std::lock_guard lock (mutex);
        faults = Faults {};
    }

    std::uint32_t ControlInterface::openResult()
    {
        std::lock_guard lock (mutex);
        return std::chrono::steady_clock::now() < faults.busyUntil ? faults.busyError : 0;
    }

    void ControlInterface::connectionOpened()
    {
        // A new handle hears only what happens from now on.
        std::lock_guard lock (mutex);
        queuedNotifications.clear();
    }

    void ControlInterface::connectionClosed()
    {
        std::lock_guard lock (mutex);
        attached = false;
        queuedNotifications.clear();
    }

    // Forgets a request that can no longer be answered: a notification wait is taken off the
    // queue, and a held step is abandoned, which drops its delivery. Late replies are left to the
    // timer thread, which checks hasEnded itself.
    void ControlInterface::requestEnded (const RequestPtr& request)
    {
        std::lock_guard lock (mutex);
        notificationWaits.erase (std::remove (notificationWaits.begin(), notificationWaits.end(), request), notificationWaits.end());

        for (const auto& [waiting, reply] : pendingReplies)
            if (waiting == request)
                reply->abandon();
        std::erase_if (pendingReplies, [&] (const auto& entry) { return entry.first == request; });
    }

    void ControlInterface::handleRequest (const RequestPtr& request)
    {
        switch (static_cast<Pal::DriverIoctl> (request->controlCode()))
        {
            case Pal::DriverIoctl::GetVersion:
            {
                if (request->outputCapacity() < sizeof (Pal::DriverVersionInfo))
                {
                    request->fail (errorInsufficientBuffer);
                    return;
                }
                Pal::DriverVersionInfo info;
                {
                    std::lock_guard lock (mutex);
                    info.minimumApi = faults.minimumApi;
                }
                info.word8 = versionWord;
                request->complete ({ reinterpret_cast<const std::uint8_t*> (&info), sizeof (info) });
                return;
            }
            case Pal::DriverIoctl::Command:
                command (request);
                return;
            case Pal::DriverIoctl::WaitNotification:
                waitNotification (request);
                return;
        }
        request->fail (wire::errorInvalidFunction);
    }

    void ControlInterface::waitNotification (const RequestPtr& request)
    {
        if (request->outputCapacity() < sizeof (Pal::DriverNotification))
        {
            request->fail (errorInsufficientBuffer);
            return;
        }
        std::lock_guard lock (mutex);
        // Queued first and matched after, under one lock, so a notification already waiting
        // answers the request at once and none can slip in between.
        notificationWaits.push_back (request);
        deliverNotifications();
    }

    void ControlInterface::command (const RequestPtr& request)
    {
        const auto& input = request->input();
        const auto capacity = request->outputCapacity();
        // Both sizes are checked before anything is read or logged. Later code subtracts the
        // response header from the capacity, which would wrap round for a smaller buffer.
        if (input.size() < sizeof (Pal::CommandRequestHeader))
        {
            request->fail (wire::errorInvalidParameter);
            return;
        }
        if (capacity < sizeof (Pal::CommandResponseHeader))
        {
            request->fail (errorInsufficientBuffer);
            return;
        }

        const auto header = Pal::wire::read<Pal::CommandRequestHeader> (input.data());
        const std::span<const std::uint8_t> payload (input.data() + sizeof (header), input.size() - sizeof (header));
        const auto responseCapacity = capacity - static_cast<std::uint32_t> (sizeof (Pal::CommandResponseHeader));

        std::optional<std::uint32_t> injected;
        std::shared_ptr<EmulatedDevice> target;
        std::chrono::milliseconds delay { 0 };
        bool shortTransfer = false;
        {
            // Everything the command needs from the shared state is taken in one go, so the device
            // can be called without the mutex. The log entry is made first, so commands that a
            // fault then fails appear in it too.
            std::lock_guard lock (mutex);
            if (log.size() < logCapacity)
                log.push_back ({ header.deviceId, header.category, header.opcode, { payload.begin(), payload.end() }, responseCapacity });

            // The counts are spent here, before the outcome is known: a command that fails on
            // purpose can be late and short as well, and one for an unknown device uses them up
            // too.
            if (faults.failCount != 0 && header.category == faults.failCategory && header.opcode == faults.failOpcode)
            {
                injected = faults.failStatus;
                if (faults.failCount > 0)
                    --faults.failCount;
            }
            if (faults.lateReplies != 0 && faults.replyDelay.count() > 0)
            {
                delay = faults.replyDelay;
                if (faults.lateReplies > 0)
                    --faults.lateReplies;
            }
            if (faults.shortTransfers > 0)
            {
                shortTransfer = true;
                --faults.shortTransfers;
            }
            for (auto& [id, device] : deviceList)
                if (id == header.deviceId)
                    target = device;
        }

        CommandReply reply;
        // An injected status wins over everything else. Id 0 means the root driver, which knows
        // just its own category; a listed device in turn refuses that category.
        if (injected)
            reply.status = *injected;
        else if (header.deviceId == 0)
            reply = header.category == static_cast<std::uint16_t> (Pal::CommandCategory::RootDriver) ? rootCommand (header.opcode, payload)
                                                                                                     : CommandReply { status::noSuchDevice, {} };
        else if (target == nullptr)
            reply.status = status::noSuchDevice;
        else if (header.category == static_cast<std::uint16_t> (Pal::CommandCategory::RootDriver))
            reply.status = status::unknownCommand;
        else
        {
            auto answered = target->answer (header.category, header.opcode, payload, responseCapacity);

            if (auto* later = std::get_if<std::shared_ptr<PendingReply>> (&answered))
            {
                // A held step: answered when the device goes on; a request that ends first
                // tells the device not to.
                {
                    std::lock_guard lock (mutex);
                    pendingReplies.emplace_back (request, *later);
                }
                (*later)->watchClient ([weak = std::weak_ptr<Request> (request)] {
                    // The weak pointer keeps this check from prolonging the request's life; a
                    // request already destroyed counts as gone.
                    const auto kept = weak.lock();
                    return kept == nullptr || kept->clientHasGone();
                });
                // The request may have ended before the entry was made, when requestEnded had
                // nothing to abandon yet. An abandoned reply ignores the whenSettled below.
                if (request->hasEnded())
                    (*later)->abandon();
                (*later)->whenSettled ([this, request, capacity, shortTransfer, delay] (const CommandReply& settled) {
                    {
                        std::lock_guard lock (mutex);
                        std::erase_if (pendingReplies, [&] (const auto& entry) { return entry.first == request; });
                    }
                    sendReply (request, settled, capacity, shortTransfer, delay);
                });
                return;
            }

            reply = std::get<CommandReply> (std::move (answered));
        }

        sendReply (request, reply, capacity, shortTransfer, delay);
    }

    void ControlInterface::sendReply (const RequestPtr& request, const CommandReply& reply, std::uint32_t capacity, bool shortTransfer, std::chrono::milliseconds delay)
    {
        const auto responseCapacity = capacity - static_cast<std::uint32_t> (sizeof (Pal::CommandResponseHeader));

        // The driver fills the whole output buffer: the header, then the response area.
        std::vector<std::uint8_t> output (capacity, 0);
        // Longer replies are cut and shorter ones are followed by zeros. With room for 16 bytes, a
        // 20-byte reply gives length 16, and a 4-byte reply gives length 4 with 12 zeros after it.
        // The length counts only the data, while the transfer covers the buffer.
        const auto length = static_cast<std::uint32_t> (std::min<std::size_t> (reply.data.size(), responseCapacity));
        Pal::CommandResponseHeader response { reply.status, length };
        std::memcpy (output.data(), &response, sizeof (response));
        std::copy_n (reply.data.begin(), length, output.begin() + sizeof (response));
        const auto transferred = shortTransfer ? capacity - 1 : capacity;

        if (delay.count() > 0)
            replyLater (request, std::move (output), transferred, delay);
        else
            request->complete ({ output.data(), transferred });
    }

    bool ControlInterface::isSupportedRate (std::uint32_t rate)
    {
        for (auto supported : { 44100u, 48000u, 88200u, 96000u, 176400u, 192000u })
            if (rate == supported)
                return true;
        return false;
    }

    CommandReply ControlInterface::rootCommand (std::uint16_t opcode, std::span<const std::uint8_t> payload)
    {
        // Gives nothing for a payload shorter than four bytes, which the cases turn into
        // badArguments; bytes after the first four are ignored.
        auto argument = [&]() -> std::optional<std::uint32_t> {
            if (payload.size() < 4)
                return std::nullopt;
            return Pal::wire::read<std::uint32_t> (payload.data());
        };
        switch (static_cast<Pal::RootCommand> (opcode))
        {
            case Pal::RootCommand::Attach:
            case Pal::RootCommand::Detach:
            {
                std::lock_guard lock (mutex);
                attached = opcode == static_cast<std::uint16_t> (Pal::RootCommand::Attach);
                return {};
            }
            case Pal::RootCommand::GetStatus:
            {
                std::lock_guard lock (mutex);
                // A copy is filled in, so rootStatus itself never carries the list. The loop has
                // no bound of its own: the cap in addDevice is what limits it.
                auto record = rootStatus;
                for (std::size_t i = 0; i < deviceList.size(); ++i)
                    record.deviceIds[i] = deviceList[i].first;
                record.deviceCount = deviceCountOverride.value_or (static_cast<std::uint32_t> (deviceList.size()));
                const auto* bytes = reinterpret_cast<const std::uint8_t*> (&record);
                return { status::ok, { bytes, bytes + sizeof (record) } };
            }
            case Pal::RootCommand::SetSampleRate:
            {
                const auto rate = argument();
                if (! rate || ! isSupportedRate (*rate))
                    return { status::badArguments, {} };
                setSampleRate (*rate);
                return {};
            }
            case Pal::RootCommand::SetClockSource:
            {
                const auto source = argument();
                if (! source)
                    return { status::badArguments, {} };
                setClockSource (*source);
                return {};
            }
            case Pal::RootCommand::SetBufferSize:
            {
                const auto size = argument();
                // A copy taken under its own lock. Both limits are included, and a size between
                // them need not be a power of two, so 33 is accepted.
                const auto current = status();
                if (! size || *size < current.minBufferSize || *size > current.maxBufferSize)
                    return { status::badArguments, {} };
                setBufferSize (*size);
                return {};
            }
            case Pal::RootCommand::IsSampleRateSupported:
            {
                const auto rate = argument();
                if (! rate)
                    return { status::badArguments, {} };
                CommandReply reply;
                reply.data.resize (4);
                Pal::wire::write (reply.data.data(), 0, std::uint32_t (isSupportedRate (*rate) ? 1 : 0));
                return reply;
            }
        }
        return { status::unknownCommand, {} };
    }

    void ControlInterface::replyLater (const RequestPtr& request, std::vector<std::uint8_t> output, std::uint32_t transferred, std::chrono::milliseconds delay)
    {
        {
            std::lock_guard lock (mutex);
            // The output is moved into the queue because it must outlive this call. The wake-up
            // afterwards makes the timer work out its sleep anew, since this reply may be due
            // before anything it was waiting for.
            lateReplies.push_back ({ std::chrono::steady_clock::now() + delay, request, std::move (output), transferred, faults.lateRepliesOutliveCancel });
        }
        timerWake.notify_all();
    }

    // Each round moves due work out of the lists under the mutex, carries it out without the
    // mutex, or else sleeps until the earliest time left. With nothing scheduled, next stays at
    // max and the thread waits for a wake-up.
    void ControlInterface::timerLoop()
    {
        std::unique_lock lock (mutex);
        while (! stopping)
        {
            const auto now = std::chrono::steady_clock::now();
            std::vector<LateReply> due;
            auto next = std::chrono::steady_clock::time_point::max();
            for (auto it = lateReplies.begin(); it != lateReplies.end();)
            {
                // An ended request's reply is taken out before its time unless it is meant to
                // outlive the end, so it doesn't hold on to the request any longer.
                if (it->due <= now || (it->request->hasEnded() && ! it->outlivesCancel))
                {
                    due.push_back (std::move (*it));
                    it = lateReplies.erase (it);
                }
                else
                {
                    next = std::min (next, it->due);
                    ++it;
                }
            }
            std::vector<std::function<void()>> tasks;
            for (auto it = scheduled.begin(); it != scheduled.end();)
            {
                if (it->due <= now)
                {
                    tasks.push_back (std::move (it->task));
                    it = scheduled.erase (it);
                }
                else
                {
                    next = std::min (next, it->due);
                    ++it;
                }
            }
            if (! due.empty() || ! tasks.empty())
            {
                lock.unlock();
                for (auto& reply : due)
                    if (! reply.request->complete ({ reply.output.data(), reply.transferred }) && reply.outlivesCancel)
                        reply.request->sendAfterEnd ({ reply.output.data(), reply.transferred });
                for (auto& task : tasks)
                    task();
                lock.lock();
                // Tasks may have added work and time has passed, so the lists and the stop flag
                // are looked at again before sleeping.
                continue;
            }
            if (next == std::chrono::steady_clock::time_point::max())
                timerWake.wait (lock);
            else
                timerWake.wait_until (lock, next);
        }
    }
} // namespace emulator
