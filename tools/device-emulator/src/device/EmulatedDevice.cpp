/*
 * Emulates one device in memory: a gain matrix, three route tables, clock settings and a
 * flash-like memory divided into segments. Commands enter through answer, which can park one whose
 * step is being held, and otherwise pass to handleCommand and on to the handler of their category.
 * Releasing a step or rebooting settles the parked ones through PendingReply, which may deliver
 * later and on another thread. One mutex guards the device's state; methods that hold it call
 * others that lock it again, so it has to be recursive.
 */
#include "emulator/EmulatedDevice.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <stdexcept>

namespace emulator
{
    namespace
    {
        using Pal::wire::read;

        // The width written follows the type of the value: a 16-bit gain adds two bytes, a 32-bit
        // route adds four. Changing a field's type therefore changes the layout of the reply.
        template <typename T>
        void append (std::vector<std::uint8_t>& out, T value)
        {
            const auto at = out.size();
            out.resize (at + sizeof (T));
            Pal::wire::write (out.data(), at, value);
        }

        template <typename Record>
        std::vector<std::uint8_t> bytesOf (const Record& record)
        {
            const auto* begin = reinterpret_cast<const std::uint8_t*> (&record);
            return { begin, begin + sizeof (Record) };
        }

        CommandReply fail (std::uint32_t code)
        {
            return { code, {} };
        }

        const char* const resetStep = "reset";

        // Built once, on first use, and shared by later calls; initialising a local static is
        // thread-safe. An entry is the effect of one byte shifted out bit by bit with the
        // reflected CRC-32 polynomial.
        const std::array<std::uint32_t, 256>& crcTable()
        {
            static const auto table = [] {
                std::array<std::uint32_t, 256> t {};
                for (std::uint32_t i = 0; i < 256; ++i)
                {
                    std::uint32_t c = i;
                    for (int k = 0; k < 8; ++k)
                        c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
                    t[i] = c;
                }
                return t;
            }();
            return table;
        }
    } // namespace

    // Leaves out the usual inversion at start and end, so a result can be passed back in as crc to
    // go on with the next bytes. Standard CRC-32 needs a start of 0xFFFFFFFF and an inverted
    // result. With crc 0, the single byte 0x01 gives table entry 1, which is 0x77073096.
    std::uint32_t crc32 (std::span<const std::uint8_t> bytes, std::uint32_t crc)
    {
        const auto& table = crcTable();
        for (auto b : bytes)
            crc = (crc >> 8) ^ table[(crc ^ b) & 0xFF];
        return crc;
    }

    // The first reply wins and later ones are ignored. If whenSettled has been called, the reply
    // is delivered here; otherwise it is kept until then. The delivery runs without the lock,
    // since it goes on into code that takes locks of its own. Reading the reply unlocked works
    // because it is not changed once set.
    void PendingReply::settle (CommandReply settled)
    {
        std::function<void (const CommandReply&)> deliver;
        {
            std::lock_guard lock (mutex);
            if (reply.has_value())
                return;
            reply = std::move (settled);
            deliver = std::move (deliverer);
        }
        if (deliver)
            deliver (*reply);
    }

    // Doesn't stop settle from storing a reply, but with the deliverer gone nobody receives it.
    // Clearing it also releases whatever it captured.
    void PendingReply::abandon()
    {
        std::lock_guard lock (mutex);
        abandoned = true;
        deliverer = nullptr;
    }

    bool PendingReply::isAbandoned() const
    {
        std::function<bool()> gone;
        {
            std::lock_guard lock (mutex);
            if (abandoned)
                return true;
            gone = clientGone;
        }
        return gone && gone();
    }

    void PendingReply::watchClient (std::function<bool()> hasGone)
    {
        std::lock_guard lock (mutex);
        clientGone = std::move (hasGone);
    }

    // Settling and asking can come in either order: an early call stores the function for settle,
    // a late one delivers on the calling thread. Checking and storing under one lock keeps a reply
    // from falling between the two.
    void PendingReply::whenSettled (std::function<void (const CommandReply&)> deliver)
    {
        {
            std::lock_guard lock (mutex);
            if (abandoned)
                return;
            if (! reply.has_value())
            {
                deliverer = std::move (deliver);
                return;
            }
        }
        deliver (*reply);
    }

    // The three segments lie one after another, so they start at 0, 4096 and 12288 and make 77824
    // bytes in all. Only the first has content; serial number 7 gives it the line serial_str=EMU7.
    EmulatedDevice::Settings EmulatedDevice::plainSettings (std::uint32_t productId, std::uint32_t serialNumber)
    {
        Settings s;
        s.productId = productId;
        s.serialNumber = serialNumber;
        const std::string env = "serial_str=EMU" + std::to_string (serialNumber) + "\nmodel=plain\n";
        s.segments = { { "App_Env", 4096, { env.begin(), env.end() } },
                       { "App_Settings", 8192, {} },
                       { "App_Upgrade", 65536, {} } };
        return s;
    }

    EmulatedDevice::EmulatedDevice (Settings deviceSettings)
        : settings (std::move (deviceSettings))
    {
        gainMatrix.assign (static_cast<std::size_t> (settings.mixerRows) * std::max<std::uint8_t> (settings.mixer.columnCount, 1), 0);
        for (unsigned kind = 0; kind < 3; ++kind)
        {
            routeTables[kind].resize (routeCount (kind));
            // An entry starts with a value that tells its own place: kind 1, index 5 gives
            // 0x00010005.
            for (std::size_t i = 0; i < routeTables[kind].size(); ++i)
                routeTables[kind][i] = static_cast<std::uint32_t> ((kind << 16) | i);
        }

        std::uint32_t offset = 0;
        for (const auto& segment : settings.segments)
        {
            offsets.push_back (offset);
            offset += segment.size;
        }
        // The memory starts as 0xFF, the value that erasing leaves. Content is then laid over the
        // start of its segment, and cut if it is longer, so it can't spill into the next one.
        nvmMemory.assign (offset, 0xFF);
        for (std::size_t i = 0; i < settings.segments.size(); ++i)
        {
            const auto& content = settings.segments[i].initialContent;
            std::copy_n (content.begin(), std::min<std::size_t> (content.size(), settings.segments[i].size), nvmMemory.begin() + offsets[i]);
        }
        // A value of -1 means that no erase is running; 0 to 255 is the progress of one that is.
        eraseProgress.assign (settings.segments.size(), -1);
    }

    // Kinds 1 and 2 have a count of their own only if their flag bit is set; otherwise they are as
    // long as kind 0.
    std::uint16_t EmulatedDevice::routeCount (unsigned kind) const
    {
        const auto& r = settings.router;
        switch (kind)
        {
            case 0:
                return r.count0;
            case 1:
                return (r.flags & 0x2) ? r.count1 : r.count0;
            case 2:
                return (r.flags & 0x4) ? r.count2 : r.count0;
            default:
                return 0;
        }
    }

    void EmulatedDevice::setNotifier (std::function<void (std::uint32_t)> newNotifier)
    {
        std::lock_guard lock (mutex);
        notifier = std::move (newNotifier);
    }

    void EmulatedDevice::notify (std::uint32_t mask)
    {
        // The function is copied so that it can be called after this lock is released. With no
        // notifier set, the event is lost rather than kept.
        std::function<void (std::uint32_t)> n;
        {
            std::lock_guard lock (mutex);
            n = notifier;
        }
        if (n)
            n (mask);
    }

    void EmulatedDevice::setRestarter (std::function<void()> newRestarter)
    {
        std::lock_guard lock (mutex);
        restarter = std::move (newRestarter);
    }

    void EmulatedDevice::requestRestart()
    {
        std::function<void()> r;
        {
            std::lock_guard lock (mutex);
            r = restarter;
        }
        if (r)
            r();
    }

    // Returns the number of segments if no name matches, so callers compare the result with that
    // count before they use it. Of two equal names the first wins.
    std::size_t EmulatedDevice::segmentIndex (const std::string& name) const
    {
        std::lock_guard lock (mutex);
        for (std::size_t i = 0; i < settings.segments.size(); ++i)
            if (settings.segments[i].name == name)
                return i;
        return settings.segments.size();
    }

    std::vector<std::uint8_t> EmulatedDevice::segmentBytes (std::size_t index)
    {
        std::lock_guard lock (mutex);
        if (index >= settings.segments.size())
            return {};
        const auto from = nvmMemory.begin() + offsets[index];
        return { from, from + settings.segments[index].size };
    }

    void EmulatedDevice::writeSegment (std::size_t index, const std::vector<std::uint8_t>& bytes)
    {
        std::lock_guard lock (mutex);
        if (index < settings.segments.size())
            std::copy_n (bytes.begin(), std::min<std::size_t> (bytes.size(), settings.segments[index].size), nvmMemory.begin() + offsets[index]);
    }

    void EmulatedDevice::setClockLocked (bool locked)
    {
        {
            std::lock_guard lock (mutex);
            settings.clockLocked = locked;
        }
        notify (Pal::NotifyClockLock);
    }

    void EmulatedDevice::setClockSource (std::uint16_t source)
    {
        {
            std::lock_guard lock (mutex);
            settings.clockSource = source;
        }
        notify (Pal::NotifyClockState);
    }

    std::vector<std::uint32_t> EmulatedDevice::routes (unsigned kind)
    {
        std::lock_guard lock (mutex);
        return kind < 3 ? routeTables[kind] : std::vector<std::uint32_t> {};
    }

    std::vector<std::int16_t> EmulatedDevice::gains()
    {
        std::lock_guard lock (mutex);
        return gainMatrix;
    }

    std::vector<std::uint8_t> EmulatedDevice::memory()
    {
        std::lock_guard lock (mutex);
        return nvmMemory;
    }

    // Locks once around both calls, which lock again, so the index and the bytes belong together.
    // An unknown name gives no value, which differs from a segment of size 0.
    std::optional<std::vector<std::uint8_t>> EmulatedDevice::segmentContents (const std::string& name)
    {
        std::lock_guard lock (mutex);
        const auto index = segmentIndex (name);
        if (index >= settings.segments.size())
            return std::nullopt;
        return segmentBytes (index);
    }

    std::uint32_t EmulatedDevice::segmentOffset (std::size_t index)
    {
        std::lock_guard lock (mutex);
        return index < offsets.size() ? offsets[index] : 0;
    }

    // Names the step a command belongs to, in the spelling of holdableSteps, or gives nothing if
    // it can't be held. A write to the segment App_Env is the step "App_Env write". A memory
    // command too short to name a segment, or naming an unknown one, belongs to no step. The
    // caller holds the mutex.
    std::optional<std::string> EmulatedDevice::stepOf (std::uint16_t category, std::uint16_t opcode, std::span<const std::uint8_t> payload) const
    {
        if (category == static_cast<std::uint16_t> (Pal::CommandCategory::System) && opcode == static_cast<std::uint16_t> (Pal::SystemCommand::Reset))
            return resetStep;

        if (category != static_cast<std::uint16_t> (Pal::CommandCategory::Nvm) || payload.size() < 4)
            return std::nullopt;

        const auto index = read<std::uint32_t> (payload.data());
        if (index >= settings.segments.size())
            return std::nullopt;

        // The erase is held where its progress is asked for: it has been asked for, and does
        // not begin.
        if (opcode == static_cast<std::uint16_t> (Pal::NvmCommand::EraseProgress))
            return settings.segments[index].name + " erase";
        if (opcode == static_cast<std::uint16_t> (Pal::NvmCommand::Write))
            return settings.segments[index].name + " write";
        return std::nullopt;
    }

    std::vector<std::string> EmulatedDevice::holdableSteps() const
    {
        std::lock_guard lock (mutex);
        std::vector<std::string> steps;
        for (const auto& segment : settings.segments)
        {
            steps.push_back (segment.name + " erase");
            steps.push_back (segment.name + " write");
        }
        steps.push_back (resetStep);
        return steps;
    }

    // Holding makes answer intercept the step's commands from then on; releasing carries out those
    // parked so far. They go straight to handleCommand, not through answer, so a new hold doesn't
    // catch them again. An unknown name throws, so a misspelt step can't silently hold nothing.
    void EmulatedDevice::holdStep (const std::string& step, bool hold)
    {
        const auto steps = holdableSteps();
        if (std::find (steps.begin(), steps.end(), step) == steps.end())
            throw std::invalid_argument ("no step " + step);

        std::vector<ParkedCommand> released;
        {
            std::lock_guard lock (mutex);
            if (hold)
            {
                // Holding again resets the flag, so wasStepHeld tells only of commands that came
                // since.
                heldSteps[step] = false;
                return;
            }

            heldSteps.erase (step);
            // The stable partition moves this step's commands to the end and keeps both groups in
            // order of arrival. They are taken out before the mutex is released, so a reboot at
            // the same time can't settle them too.
            const auto ofStep = std::stable_partition (parked.begin(), parked.end(), [&] (const ParkedCommand& c) { return c.step != step; });
            released.assign (std::make_move_iterator (ofStep), std::make_move_iterator (parked.end()));
            parked.erase (ofStep, parked.end());
        }

        // In the order they came; a command whose client has gone is not carried out.
        for (auto& command : released)
            if (! command.reply->isAbandoned())
                command.reply->settle (handleCommand (command.category, command.opcode, command.payload, command.capacity));
    }

    bool EmulatedDevice::wasStepHeld (const std::string& step) const
    {
        std::lock_guard lock (mutex);
        const auto found = heldSteps.find (step);
        return found != heldSteps.end() && found->second;
    }

    std::variant<CommandReply, std::shared_ptr<PendingReply>> EmulatedDevice::answer (std::uint16_t category, std::uint16_t opcode, std::span<const std::uint8_t> payload, std::uint32_t capacity)
    {
        {
            std::lock_guard lock (mutex);
            if (const auto step = stepOf (category, opcode, payload))
            {
                if (const auto held = heldSteps.find (*step); held != heldSteps.end())
                {
                    held->second = true;

                    // Polls for erase progress are not parked but told 0, so the client goes on
                    // polling and sees an erase that doesn't begin. The stored progress stays put
                    // and moves on after the release.
                    if (opcode == static_cast<std::uint16_t> (Pal::NvmCommand::EraseProgress) && category == static_cast<std::uint16_t> (Pal::CommandCategory::Nvm))
                        return CommandReply { status::ok, { 0 } };

                    auto later = std::make_shared<PendingReply>();
                    // The payload is copied, because the span only points into the caller's
                    // buffer, which need not live until the release.
                    parked.push_back ({ *step, category, opcode, { payload.begin(), payload.end() }, capacity, later });
                    return later;
                }
            }
        }
        return handleCommand (category, opcode, payload, capacity);
    }

    // Parked commands and running erases are dropped here, while gains, routes, memory and held
    // steps are left alone. An erase cut short has changed nothing, because the bytes are wiped
    // only at its end.
    void EmulatedDevice::reboot()
    {
        std::vector<ParkedCommand> dropped;
        {
            std::lock_guard lock (mutex);
            dropped.swap (parked);
            std::fill (eraseProgress.begin(), eraseProgress.end(), -1);
        }

        // A client still waiting hears that the device went.
        for (auto& command : dropped)
            command.reply->settle ({ status::noSuchDevice, {} });

        restart();
    }

    CommandReply EmulatedDevice::handleCommand (std::uint16_t category, std::uint16_t opcode, std::span<const std::uint8_t> payload, std::uint32_t)
    {
        // Categories 1 to 4 answer only if the settings list them, and otherwise look like unknown
        // commands. System and clock commands are served either way. The lock is held through the
        // handler, so a command sees and changes the state as a whole.
        std::lock_guard lock (mutex);
        switch (static_cast<Pal::CommandCategory> (category))
        {
            case Pal::CommandCategory::System:
                return system (opcode, payload);
            case Pal::CommandCategory::Peak:
                return settings.categories.count (1) ? peak (opcode, payload) : fail (status::unknownCommand);
            case Pal::CommandCategory::Mixer:
                return settings.categories.count (2) ? mixer (opcode, payload) : fail (status::unknownCommand);
            case Pal::CommandCategory::Router:
                return settings.categories.count (3) ? router (opcode, payload) : fail (status::unknownCommand);
            case Pal::CommandCategory::Nvm:
                return settings.categories.count (4) ? nvm (opcode, payload) : fail (status::unknownCommand);
            case Pal::CommandCategory::Dd2Clock:
                return clock (opcode);
            default:
                return fail (status::unknownCommand);
        }
    }

    CommandReply EmulatedDevice::system (std::uint16_t opcode, std::span<const std::uint8_t> payload)
    {
        switch (static_cast<Pal::SystemCommand> (opcode))
        {
            case Pal::SystemCommand::Ping:
            case Pal::SystemCommand::Reset:
                return {};
            case Pal::SystemCommand::IsCategorySupported:
            {
                if (payload.size() < 2)
                    return fail (status::badArguments);
                const auto category = read<std::uint16_t> (payload.data());
                return { status::ok, { static_cast<std::uint8_t> (settings.categories.count (category) ? 1 : 0) } };
            }
            case Pal::SystemCommand::GetSystemInfo:
            {
                Pal::SystemInfo info;
                info.word8 = settings.systemWord8;
                info.word48 = settings.systemWord48;
                info.productId = settings.productId;
                info.serialNumber = settings.serialNumber;
                return { status::ok, bytesOf (info) };
            }
        }
        return fail (status::unknownCommand);
    }

    CommandReply EmulatedDevice::peak (std::uint16_t opcode, std::span<const std::uint8_t> payload)
    {
        if (opcode == static_cast<std::uint16_t> (Pal::PeakCommand::Capability))
            return { status::ok, bytesOf (settings.peaks) };
        if (opcode != static_cast<std::uint16_t> (Pal::PeakCommand::Read))
            return fail (status::unknownCommand);
        if (payload.size() < 8)
            return fail (status::badArguments);

        const auto first = read<std::uint16_t> (payload.data());
        const auto count = read<std::uint16_t> (payload.data(), 2);
        if (first + count > settings.peaks.count)
            return fail (status::outOfRange);

        // Meters that move: each follows its own slow wave.
        const double seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - created).count();
        // The resolution is a number of bits, capped at 32 so that the shift stays valid and the
        // value fits a 32-bit word. With 24 bits full is 16777215, and a sine of 0 gives 8388607.
        // The index shifts the phase by one radian, so neighbouring meters differ.
        const double full = static_cast<double> ((1ull << std::min<unsigned> (settings.peaks.resolution, 32)) - 1);
        CommandReply reply;
        for (unsigned i = first; i < first + count; ++i)
            append (reply.data, static_cast<std::uint32_t> (full * (0.5 + 0.5 * std::sin (seconds * 3.0 + i))));
        return reply;
    }

    CommandReply EmulatedDevice::mixer (std::uint16_t opcode, std::span<const std::uint8_t> payload)
    {
        const auto columns = static_cast<std::size_t> (settings.mixer.columnCount);
        switch (static_cast<Pal::MixerCommand> (opcode))
        {
            case Pal::MixerCommand::Capability:
                return { status::ok, bytesOf (settings.mixer) };
            case Pal::MixerCommand::GetGains:
            {
                if (payload.size() < 4)
                    return fail (status::badArguments);
                // Gains lie row by row. With 18 columns, row 2 and column 3 start at 2 * 18 + 3 =
                // 39, and a count past the row's end runs on into the next row. Only the end of
                // the whole matrix is checked.
                const std::size_t start = payload[0] * columns + payload[1];
                const auto count = read<std::uint16_t> (payload.data(), 2);
                if (start + count > gainMatrix.size() || columns == 0)
                    return fail (status::outOfRange);
                CommandReply reply;
                for (std::size_t i = start; i < start + count; ++i)
                    append (reply.data, gainMatrix[i]);
                return reply;
            }
            case Pal::MixerCommand::SetGains:
            {
                if (payload.size() < 2 || (payload.size() % 2) != 0)
                    return fail (status::badArguments);
                const std::size_t start = payload[0] * columns + payload[1];
                // The count follows from the size: 8 bytes are row, column and three gains. The
                // range is checked before the first write, so a refused command changes nothing.
                const auto count = (payload.size() - 2) / 2;
                if (start + count > gainMatrix.size() || columns == 0)
                    return fail (status::outOfRange);
                for (std::size_t i = 0; i < count; ++i)
                    gainMatrix[start + i] = read<std::int16_t> (payload.data(), 2 + 2 * i);
                return {};
            }
        }
        return fail (status::unknownCommand);
    }

    CommandReply EmulatedDevice::router (std::uint16_t opcode, std::span<const std::uint8_t> payload)
    {
        switch (static_cast<Pal::RouterCommand> (opcode))
        {
            case Pal::RouterCommand::Capability:
                return { status::ok, bytesOf (settings.router) };
            case Pal::RouterCommand::GetRoutes:
            {
                if (payload.size() < 4)
                    return fail (status::badArguments);
                const auto first = read<std::uint16_t> (payload.data());
                const unsigned count = payload[2], kind = payload[3];
                if (kind > 2 || first + count > routeTables[kind].size())
                    return fail (status::outOfRange);
                CommandReply reply;
                for (unsigned i = first; i < first + count; ++i)
                    append (reply.data, routeTables[kind][i]);
                return reply;
            }
            case Pal::RouterCommand::SetRoutes:
            {
                if (payload.size() < 4 || (payload.size() - 4) % 4 != 0)
                    return fail (status::badArguments);
                const auto first = read<std::uint16_t> (payload.data());
                // Here the kind is in byte 2, where GetRoutes has its count; byte 3 is not read.
                // Routes start at byte 4, so 12 bytes carry two of them.
                const unsigned kind = payload[2];
                const auto count = (payload.size() - 4) / 4;
                if (kind > 2 || first + count > routeTables[kind].size())
                    return fail (status::outOfRange);
                for (std::size_t i = 0; i < count; ++i)
                    routeTables[kind][first + i] = read<std::uint32_t> (payload.data(), 4 + 4 * i);
                return {};
            }
        }
        return fail (status::unknownCommand);
    }

    CommandReply EmulatedDevice::nvm (std::uint16_t opcode, std::span<const std::uint8_t> payload)
    {
        const auto segmentCount = static_cast<std::uint32_t> (settings.segments.size());
        // Reads without a size check, so a case has to call needWords first; the order within the
        // conditions matters for that.
        auto word = [&] (std::size_t index) { return read<std::uint32_t> (payload.data(), 4 * index); };
        auto needWords = [&] (std::size_t n) { return payload.size() >= 4 * n; };

        switch (static_cast<Pal::NvmCommand> (opcode))
        {
            case Pal::NvmCommand::Information:
            {
                Pal::NvmInfo info;
                info.size = static_cast<std::uint32_t> (nvmMemory.size());
                info.segmentCount = segmentCount;
                return { status::ok, bytesOf (info) };
            }
            case Pal::NvmCommand::SegmentInformation:
            {
                if (! needWords (1) || word (0) >= segmentCount)
                    return fail (status::outOfRange);
                const auto& segment = settings.segments[word (0)];
                Pal::NvmSegmentInfo info;
                info.size = segment.size;
                // The field named reserved carries the segment's offset. The name below is cut to
                // its field, and one that fills it has no terminating zero.
                info.reserved = offsets[word (0)];
                std::copy_n (segment.name.begin(), std::min<std::size_t> (segment.name.size(), sizeof (info.name)), info.name);
                return { status::ok, bytesOf (info) };
            }
            case Pal::NvmCommand::Erase:
            {
                if (! needWords (2) || word (0) >= segmentCount)
                    return fail (status::outOfRange);
                // Only marks the erase as begun; the bytes stay until EraseProgress reports 255.
                // Asking again during an erase starts the count over.
                eraseProgress[word (0)] = 0;
                return {};
            }
            case Pal::NvmCommand::EraseProgress:
            {
                if (! needWords (2) || word (0) >= segmentCount)
                    return fail (status::outOfRange);
                // The erase advances by being asked, not by time. With a step of 100 the polls
                // report 0, 100, 200 and 255; the one that reports 255 wipes the segment, and
                // later ones get 255 because nothing is running. A step of 0 counts as 1, so that
                // polling still brings the erase to its end.
                auto& progress = eraseProgress[word (0)];
                if (progress < 0)
                    return { status::ok, { 255 } }; // nothing running: finished
                const auto reported = static_cast<std::uint8_t> (progress);
                if (progress == 255)
                {
                    std::fill_n (nvmMemory.begin() + offsets[word (0)], settings.segments[word (0)].size, 0xFF);
                    progress = -1;
                }
                else
                    progress = std::min (255, progress + std::max<int> (settings.eraseProgressStep, 1));
                return { status::ok, { reported } };
            }
            case Pal::NvmCommand::Write:
            {
                if (! needWords (3) || word (0) >= segmentCount)
                    return fail (status::outOfRange);
                const auto offset = word (1);
                const auto data = payload.subspan (12);
                // Added in 64 bits: in 32 bits an offset of 0xFFFFFFFF with 2 bytes would wrap to
                // 1 and pass.
                if (std::uint64_t (offset) + data.size() > settings.segments[word (0)].size)
                    return fail (status::outOfRange);
                std::copy (data.begin(), data.end(), nvmMemory.begin() + offsets[word (0)] + offset);
                segmentWritten (word (0), data.size());
                return {};
            }
            case Pal::NvmCommand::Read:
            {
                if (! needWords (3))
                    return fail (status::badArguments);
                const auto index = word (0), offset = word (1), length = word (2);
                // Index 0xFFFFFFFF (or any index past the segments) reads the whole memory.
                const std::uint64_t base = index < segmentCount ? offsets[index] : 0;
                const std::uint64_t limit = index < segmentCount ? settings.segments[index].size : nvmMemory.size();
                if (std::uint64_t (offset) + length > limit)
                    return fail (status::outOfRange);
                const auto from = nvmMemory.begin() + static_cast<std::ptrdiff_t> (base + offset);
                return { status::ok, { from, from + length } };
            }
            case Pal::NvmCommand::Crc:
            {
                if (! needWords (4) || word (0) >= segmentCount)
                    return fail (status::outOfRange);
                const auto index = word (0), offset = word (1), crcSoFar = word (2), remaining = word (3);
                if (std::uint64_t (offset) + remaining > settings.segments[index].size)
                    return fail (status::outOfRange);
                // One reply may cover only part of the range. With 1024 bytes per reply, 2500
                // bytes take three commands covering 1024, 1024 and 452; the client passes the
                // returned value back as crcSoFar and moves the offset on. At least one byte is
                // covered unless none remain, so such a loop gets further each time.
                const auto covered = std::min (remaining, std::max<std::uint32_t> (settings.crcBytesPerReply, 1));
                const std::span<const std::uint8_t> bytes (nvmMemory.data() + offsets[index] + offset, covered);
                CommandReply reply;
                append (reply.data, crc32 (bytes, crcSoFar));
                append (reply.data, covered);
                return reply;
            }
        }
        return fail (status::unknownCommand);
    }

    CommandReply EmulatedDevice::clock (std::uint16_t opcode)
    {
        CommandReply reply;
        switch (static_cast<Pal::Dd2ClockCommand> (opcode))
        {
            case Pal::Dd2ClockCommand::ClockState:
                // The three values follow one another without padding, each as wide as its
                // settings field.
                append (reply.data, settings.clockWord);
                append (reply.data, settings.clockSource);
                append (reply.data, settings.secondClockWord);
                return reply;
            case Pal::Dd2ClockCommand::ClockLock:
                append (reply.data, std::uint32_t (settings.clockLocked ? 1 : 0));
                return reply;
            case Pal::Dd2ClockCommand::ClockDetail:
                append (reply.data, settings.clockDetail);
                return reply;
        }
        return fail (status::unknownCommand);
    }
} // namespace emulator
