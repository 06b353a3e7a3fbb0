/*
 * Emulates a one- or two-preamp audio interface whose settings live in an app space described by a
 * member table. Commands enter through handleCommand, which answers meter reads and resets itself,
 * leaves the rest to the base class, and then reacts to what changed in the app space. A thread
 * finishes automatic gain runs when their deadlines pass. The mutex guards counters and settings,
 * while autoGainMutex guards deadlines and silence flags; setValue is called with neither held,
 * since a change notifies the client.
 */
#include "emulator/models/OrbiselDevice.h"

#include "OrbiselOneMetadata.h"
#include "OrbiselTwoMetadata.h"
#include "platform/LittleEndian.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <stdexcept>

namespace emulator
{
    namespace
    {
        constexpr std::uint16_t appSpaceNotifyCommand = 2;

        // The user messages of the metadata documents.
        namespace message
        {
            constexpr std::uint32_t flash = 1, flashDeferred = 2, flashAsync = 3;
            constexpr std::uint32_t preamp = 4, preampGain = 5, preampMute = 6, phantomPower = 7;
            constexpr std::uint32_t dsp = 8, dspEnable = 9, autoGain = 10, autoGainStart = 11;
            constexpr std::uint32_t mixer = 12, output = 13, system = 14;
        } // namespace message

        // Notification bits the device raises, one per group of members.
        namespace bit
        {
            // Separate bits, so several groups can be reported in one word: preamp and mixer
            // together are 0x1200000.
            constexpr std::uint32_t preamp = 1u << 21, dsp = 1u << 22, autoGain = 1u << 23, mixer = 1u << 24;
            constexpr std::uint32_t bluetooth = 1u << 25, output = 1u << 26, system = 1u << 27;
        } // namespace bit

        // What "App_Settings" holds until a factory reset erases it.
        const std::string storedSettings = "settings v1: presets, mixer, target";

        // Room for either model's image (166400 and 215296 bytes) and more.
        constexpr std::uint32_t upgradeSegmentSize = 256 * 1024;

        // value() sign-extends just these; other members read as unsigned. The byte 0xF6 is -10 in
        // bluetoothVolume but would be 246 in preampGainStage.
        const char* const signedMembers[] = { "parameterValue", "mixerLevels", "bluetoothVolume", "versionStageRelease", "versionBuildNr" };

        // Lowest byte first: 0x01020304 is appended as 04 03 02 01.
        void append (std::vector<std::uint8_t>& bytes, std::uint32_t value)
        {
            for (int i = 0; i < 4; ++i)
                bytes.push_back (static_cast<std::uint8_t> (value >> (8 * i)));
        }

        EmulatedDevice::Settings orbiselSettings (const OrbiselOptions& options)
        {
            // One counter for both models, so a One and a Two made in the same process get
            // different automatic serials.
            static std::atomic<std::uint32_t> serials { 3000001 };

            const auto productId = options.productId != 0 ? options.productId
                                                          : (options.twoPreamps ? OrbiselDevice::twoProductId : OrbiselDevice::oneProductId);
            const auto serial = options.serialNumber != 0 ? options.serialNumber : serials++;

            auto settings = EmulatedDevice::plainSettings (productId, serial);
            // The environment text ends with a zero byte; the erased bytes after it are not text.
            const std::string environment = "serial_str=ORB" + std::to_string (serial) + "\n";
            settings.segments[0].initialContent.assign (environment.begin(), environment.end());
            settings.segments[0].initialContent.push_back (0);
            // The settings must not start out erased, or the first restart would count as a
            // factory reset.
            settings.segments[1].initialContent.assign (storedSettings.begin(), storedSettings.end());
            settings.segments[2].size = upgradeSegmentSize;

            const auto mixerChannels = static_cast<std::uint8_t> (options.twoPreamps ? 12 : 8);
            // The meter count has to agree with peaks(), which puts the preamps last: 12 others
            // plus 1 preamp make 13, and 16 plus 2 make 18.
            settings.peaks = { static_cast<std::uint16_t> (options.twoPreamps ? 18 : 13), options.meterResolution, 0 };
            settings.mixer = { mixerChannels, mixerChannels, 0, 14, 0x4 };
            settings.mixerRows = options.twoPreamps ? 10 : 8;
            settings.clockWord = 48000;
            return settings;
        }
    } // namespace

    // Builds the member table without touching a device, because the constructor needs it for the
    // base class before this object exists. The table and the metadata blob describe the same
    // memory and have to change together.
    AppSpaceModel OrbiselDevice::layout (bool twoPreamps)
    {
        const std::uint32_t preamps = twoPreamps ? 2 : 1;
        const std::uint32_t mixerChannels = twoPreamps ? 12 : 8;

        AppSpaceModel model;
        model.metadataBlob = twoPreamps ? packed::orbiselTwoMetadata : packed::orbiselOneMetadata;
        model.flashMessages = { message::flash, message::flashDeferred, message::flashAsync };

        // Members one after another on 4-byte boundaries, as the documents lay them out.
        std::uint32_t offset = 0;
        // Rounds each member's size up to a multiple of 4. The first four members take one or two
        // bytes at most, or exactly 4, so they start at 0, 4, 8 and 12. Order matters: inserting
        // or resizing a member moves all that follow.
        const auto add = [&] (const char* name, std::uint32_t elementSize, std::uint32_t count, std::uint32_t notifyDevice = 0, std::uint32_t notifyClient = 0, bool viaParameterBuffer = false) {
            model.members.push_back ({ name, offset, elementSize, count, notifyDevice, notifyClient, viaParameterBuffer });
            offset += (elementSize * count + 3) / 4 * 4;
        };

        // countClientWrites skips this member and the next by name, so a rename has to be made
        // there as well.
        add ("parameterChannel", 1, 1);
        add ("parameterValue", 4, 1);
        // The last argument marks a member that can be set through the parameter buffer. Its
        // message number then identifies it in countClientWrites, so no two members marked this
        // way may share one.
        add ("preampGainStage", 1, preamps, message::preampGain, bit::preamp, true);
        add ("inputMutes", 1, preamps, message::preampMute, bit::preamp, true);
        // A bit field: its parameter-buffer writes set one bit each (see afterAppSpaceCommand).
        add ("enablePhantomPower", 1, 1, message::phantomPower, bit::preamp);
        add ("enableInputAir", 1, preamps, message::preamp, bit::preamp);
        add ("inputDSP", 1, preamps, message::dspEnable, bit::dsp, true);
        add ("DSPPreset", 1, preamps, message::dsp, bit::dsp);
        add ("compressorParams", 28, preamps, message::dsp);
        add ("preCompFilterCoeffs", 40, preamps, message::dsp);
        add ("PEQCoeffs", 60, preamps, message::dsp);
        // Five filters of 16 bytes for each preamp: 80 bytes in all on the One, 160 on the Two.
        add ("filterParameters", 16, preamps * 5);
        add ("filterParametersInitialisedMagicNumberFlag", 4, 1);
        add ("autogainInProgress", 1, preamps, message::autoGainStart, bit::autoGain, true);
        add ("autogainExitStatus", 1, preamps, 0, bit::autoGain);
        add ("hotTargetNegDBFS", 1, 1, message::autoGain);
        add ("mixerLevels", 1, mixerChannels, message::mixer, bit::mixer);
        add ("mixerMutes", 1, mixerChannels, message::mixer, bit::mixer);
        // Exists on the Two alone and pushes the later members back by 4 bytes. On the One,
        // looking this name up throws, so callers check twoPreamps first.
        if (twoPreamps)
            add ("bluetoothVolume", 1, 1, message::mixer, bit::bluetooth);
        add ("directMonitorMainOffset", 1, 1, message::output, bit::output);
        add ("enableMSD", 1, 1, message::system, bit::system);
        add ("bootAndJTAGMode", 1, 1);
        add ("versionStageRelease", 4, 1);
        add ("versionBuildNr", 4, 1);
        add ("powerCycleCounter", 4, 1, message::system, bit::system);

        model.length = offset;
        return model;
    }

    OrbiselDevice::OrbiselDevice (OrbiselOptions deviceOptions)
        : AppSpaceDevice (orbiselSettings (deviceOptions), layout (deviceOptions.twoPreamps))
        , options (deviceOptions)
        , appSpaceLayout (layout (deviceOptions.twoPreamps))
        , autoGainDeadlines (static_cast<std::size_t> (preampCount()))
        , silent (static_cast<std::size_t> (preampCount()), false)
        , metersSilent (options.silentMeters)
    {
        // No client is attached yet, so nobody hears of these.
        applyFactoryState();
        // Has to follow applyFactoryState, as does the power cycle count below, which that call
        // sets to 0. A malformed version throws here, before there is a thread to join.
        setFirmwareVersion (options.firmwareVersion);
        // A device as it comes to a user: switched on a few times since it left the factory.
        setValue ("powerCycleCounter", shippedPowerCycles);

        // Started last, because the thread at once uses the deadlines, the silence flags and the
        // options.
        autoGainThread = std::thread ([this] { runAutoGain(); });
    }

    OrbiselDevice::~OrbiselDevice()
    {
        {
            // Set under the mutex so the thread can't check the flag, miss the change and then go
            // to sleep for good.
            std::lock_guard lock (autoGainMutex);
            stopping = true;
        }
        autoGainWake.notify_all();
        autoGainThread.join();
    }

    void OrbiselDevice::applyFactoryState()
    {
        // Over whatever the protocol device starts with; the firmware version is kept.
        const auto stage = value ("versionStageRelease");
        const auto build = value ("versionBuildNr");

        // Zeroes the entire space, which is why the version was read beforehand. What follows sets
        // just the members whose factory value isn't zero, plus the saved version.
        changeAppSpace (0, std::vector<std::uint8_t> (appSpaceLayout.length, 0));
        for (std::uint32_t p = 0; p < static_cast<std::uint32_t> (preampCount()); ++p)
        {
            setValue ("preampGainStage", 30, p);
            setValue ("DSPPreset", 0, p);
        }
        setValue ("hotTargetNegDBFS", 18);
        if (options.twoPreamps)
            setValue ("bluetoothVolume", -10);
        setValue ("bootAndJTAGMode", 0x80); // encrypted firmware
        setValue ("versionStageRelease", stage);
        setValue ("versionBuildNr", build);
        // The count starts again with the settings.
        setValue ("powerCycleCounter", 0);
    }

    // Accepts exactly two runs of digits around one dot. For "1.2.3" the second part is "2.3",
    // which isn't a number, so it throws. Both parts are parsed before either is stored, so a bad
    // text leaves the old version in place.
    void OrbiselDevice::setFirmwareVersion (const std::string& version)
    {
        const auto dot = version.find ('.');
        const auto number = [] (const std::string& text) -> std::optional<std::int32_t> {
            // Nine digits at most keeps the result within 32 signed bits: 999999999 fits, while
            // ten digits might not.
            if (text.empty() || text.size() > 9 || ! std::all_of (text.begin(), text.end(), [] (char c) { return c >= '0' && c <= '9'; }))
                return std::nullopt;
            return static_cast<std::int32_t> (std::stol (text));
        };
        const auto stage = dot == std::string::npos ? std::nullopt : number (version.substr (0, dot));
        const auto build = dot == std::string::npos ? std::nullopt : number (version.substr (dot + 1));

        if (! stage || ! build)
            throw std::invalid_argument ("a firmware version is two numbers, such as " + std::string (orbiselCurrentFirmware) + ": " + version);

        setValue ("versionStageRelease", *stage);
        setValue ("versionBuildNr", *build);
    }

    // Rebuilt from the stored numbers, so leading zeros are lost: a version set as "1.07" comes
    // back as "1.7".
    std::string OrbiselDevice::firmwareVersion() const
    {
        return std::to_string (value ("versionStageRelease")) + "." + std::to_string (value ("versionBuildNr"));
    }

    // Gives 0 both for a member no client has written and for a name that doesn't exist.
    int OrbiselDevice::clientWrites (const std::string& name) const
    {
        std::lock_guard lock (mutex);
        const auto found = writeCounts.find (name);
        return found == writeCounts.end() ? 0 : found->second;
    }

    int OrbiselDevice::restarts() const
    {
        std::lock_guard lock (mutex);
        return restartCount;
    }

    int OrbiselDevice::factoryResets() const
    {
        std::lock_guard lock (mutex);
        return factoryResetCount;
    }

    std::size_t OrbiselDevice::firmwareBytesReceived() const
    {
        std::lock_guard lock (mutex);
        return upgradeBytes;
    }

    // Affects NVM writes to "App_Upgrade" alone, from the next such command on; handleCommand
    // tests the flag before the base class sees the write.
    void OrbiselDevice::failFirmwareWrites (bool fail)
    {
        std::lock_guard lock (mutex);
        firmwareWritesFail = fail;
    }

    // Adds up bytes written, not distinct addresses: sending the same 512-byte block twice counts
    // 1024.
    void OrbiselDevice::segmentWritten (std::size_t index, std::size_t bytes)
    {
        if (index == segmentIndex ("App_Upgrade"))
            upgradeBytes += bytes;
    }

    // Checks a firmware image and gives the version it would boot, or nothing if any check fails.
    // The header is 64 bytes: "OBFW", then four little-endian words at 4, 8, 12 and 16 (the value
    // 1, product id, total size, CRC), then the version text at 20.
    std::optional<std::string> OrbiselDevice::bootableVersion (const std::vector<std::uint8_t>& segment, std::uint32_t productId)
    {
        constexpr std::size_t headerSize = 64, versionAt = 20, versionSize = 32;

        // The length test has to stay first: it makes the header reads after it stay inside the
        // segment.
        if (segment.size() < headerSize || ! std::equal (segment.begin(), segment.begin() + 4, "OBFW") || platform::getU32 (segment.data() + 4) != 1
            || platform::getU32 (segment.data() + 8) != productId)
            return std::nullopt;

        const auto size = platform::getU32 (segment.data() + 12);

        // The size includes the header, so below 64 the subtraction for the CRC would wrap round,
        // and above the segment's size the CRC would read past its end.
        if (size < headerSize || size > segment.size())
            return std::nullopt;

        // zlib's CRC-32: the same register, started at all ones and inverted at the end.
        const auto crc = ~crc32 ({ segment.data() + headerSize, size - headerSize }, 0xFFFFFFFFu);

        if (crc != platform::getU32 (segment.data() + 16))
            return std::nullopt;

        // The text may fill all 32 bytes without a zero at the end, so the length is bounded by
        // the field.
        const std::string text (reinterpret_cast<const char*> (segment.data() + versionAt), strnlen (reinterpret_cast<const char*> (segment.data() + versionAt), versionSize));
        std::vector<std::string> parts (1);

        for (const auto c : text)
        {
            if (c == '.')
                parts.emplace_back();
            else if (c >= '0' && c <= '9' && parts.back().size() < 9)
                parts.back().push_back (c);
            else
                return std::nullopt;
        }

        if (parts.size() != 4 || std::any_of (parts.begin(), parts.end(), [] (const std::string& p) { return p.empty(); }))
            return std::nullopt;

        return parts[2] + "." + parts[3];
    }

    // Plays a device start: take a new image, drop running automatic gain, restore factory
    // settings if they were erased, then count the start. The image isn't cleared here, so a later
    // restart finds it again and sets the same version.
    void OrbiselDevice::restart()
    {
        // The boot loader takes only a whole image for this model; anything else leaves the
        // firmware that runs.
        if (const auto version = bootableVersion (segmentBytes (segmentIndex ("App_Upgrade")), productId()))
            setFirmwareVersion (*version);

        const auto settingsIndex = segmentIndex ("App_Settings");
        const auto stored = segmentBytes (settingsIndex);
        // A factory reset needs the whole segment erased; a single byte other than 0xFF keeps the
        // settings.
        const auto erased = std::all_of (stored.begin(), stored.end(), [] (std::uint8_t b) { return b == 0xFF; });

        {
            // Deadlines go before the flags so the thread has no old run left to finish. It needs
            // no wake-up: if it sleeps until a dropped deadline, it finds nothing due and waits
            // again.
            std::lock_guard lock (autoGainMutex);
            for (auto& deadline : autoGainDeadlines)
                deadline.reset();
        }

        // Set directly rather than by a client command, so afterAppSpaceCommand doesn't record
        // this as a cancelled run.
        for (std::uint32_t p = 0; p < static_cast<std::uint32_t> (preampCount()); ++p)
            setValue ("autogainInProgress", 0, p);

        // The version set above survives, since applyFactoryState carries it over. Writing the
        // stored text back keeps the next restart from being another factory reset.
        if (erased)
        {
            applyFactoryState();
            writeSegment (settingsIndex, { storedSettings.begin(), storedSettings.end() });
        }

        // The firmware counts every start in the settings.
        setValue ("powerCycleCounter", value ("powerCycleCounter") + 1);

        // Counted last, so whoever sees restarts() go up finds the app space already settled.
        // After a factory reset powerCycleCounter is 1, otherwise one more than before.
        std::lock_guard lock (mutex);
        ++restartCount;
        if (erased)
            ++factoryResetCount;
    }

    // Keeps a tally per member for clientWrites(). A client can change a member by writing its
    // memory or by sending a message after filling the parameter buffer, and both ways are
    // counted.
    void OrbiselDevice::countClientWrites (std::uint16_t opcode, std::span<const std::uint8_t> payload)
    {
        constexpr std::uint16_t writeCommand = 1;
        std::lock_guard lock (mutex);

        if (opcode == writeCommand && payload.size() >= 8)
        {
            // Held in 64 bits so that offset plus length can't wrap round for an offset near the
            // top of the 32-bit range.
            const std::uint64_t offset = platform::getU32 (payload.data());
            const auto length = static_cast<std::uint64_t> (payload.size() - 8);

            // Counts each member the written range overlaps, not just the one it starts in. Eight
            // bytes written at offset 8 touch preampGainStage at 8 and inputMutes at 12, so both
            // go up by one.
            for (const auto& m : appSpaceLayout.members)
                if (m.name != "parameterChannel" && m.name != "parameterValue" && offset < m.end() && offset + length > m.offset)
                    ++writeCounts[m.name];
        }
        else if (opcode == appSpaceNotifyCommand && payload.size() == 4)
        {
            const auto received = platform::getU32 (payload.data());

            // Phantom power is named separately because the table doesn't mark it as set through
            // the parameter buffer; its bits are handled in afterAppSpaceCommand.
            for (const auto& m : appSpaceLayout.members)
                if ((m.viaParameterBuffer && m.notifyDevice == received) || (received == message::phantomPower && m.name == "enablePhantomPower"))
                    ++writeCounts[m.name];
        }
    }

    // The reference points into appSpaceLayout and so lasts as long as the device.
    const AppSpaceMemberLayout& OrbiselDevice::member (const std::string& name) const
    {
        for (const auto& m : appSpaceLayout.members)
            if (m.name == name)
                return m;

        throw std::invalid_argument ("no member " + name);
    }

    // Assembles one element from little-endian bytes, up to 8 of them. The caller keeps the index
    // below the member's count.
    std::int64_t OrbiselDevice::value (const std::string& name, std::uint32_t index) const
    {
        const auto& m = member (name);
        const auto memory = appSpace();
        std::uint64_t raw = 0;

        for (std::uint32_t b = 0; b < m.elementSize && b < 8; ++b)
            raw |= static_cast<std::uint64_t> (memory[m.offset + index * m.elementSize + b]) << (8 * b);

        const auto isSigned = std::find (std::begin (signedMembers), std::end (signedMembers), name) != std::end (signedMembers);
        const auto bits = 8 * std::min<std::uint32_t> (m.elementSize, 8);

        // Copies the sign bit into the bits above: 0xF6 in one byte becomes -10. The test for 64
        // bits is needed because shifting by the full width is undefined.
        if (isSigned && bits < 64 && (raw >> (bits - 1)) != 0)
            raw |= ~std::uint64_t {} << bits;

        return static_cast<std::int64_t> (raw);
    }

    void OrbiselDevice::setValue (const std::string& name, std::int64_t newValue, std::uint32_t index)
    {
        const auto& m = member (name);

        if (index >= m.count)
            throw std::out_of_range ("index " + std::to_string (index) + " of " + name);

        std::vector<std::uint8_t> bytes;
        // Keeps just the low bytes that fit the element, so -10 is stored as F6 in one byte and
        // 300 would become 44.
        for (std::uint32_t b = 0; b < m.elementSize; ++b)
            bytes.push_back (static_cast<std::uint8_t> (static_cast<std::uint64_t> (newValue) >> (8 * b)));

        changeAppSpace (m.offset + index * m.elementSize, bytes);
    }

    // Read when a run ends, not when it starts, so a change in the middle of a run still decides
    // its result. A preamp number out of range throws.
    void OrbiselDevice::muteSignal (int preamp, bool quiet)
    {
        std::lock_guard lock (autoGainMutex);
        silent.at (static_cast<std::size_t> (preamp)) = quiet;
    }

    // Flattens the meters but leaves automatic gain alone, which looks at the flags of muteSignal
    // instead.
    void OrbiselDevice::silenceMeters (bool quiet)
    {
        std::lock_guard lock (autoGainMutex);
        metersSilent = quiet;
    }

    CommandReply OrbiselDevice::handleCommand (std::uint16_t category, std::uint16_t opcode, std::span<const std::uint8_t> payload, std::uint32_t capacity)
    {
        if (category == static_cast<std::uint16_t> (Pal::CommandCategory::Peak) && opcode == static_cast<std::uint16_t> (Pal::PeakCommand::Read))
            return peaks (payload);

        if (category == static_cast<std::uint16_t> (Pal::CommandCategory::System) && opcode == static_cast<std::uint16_t> (Pal::SystemCommand::Reset))
        {
            requestRestart();
            return {};
        }

        // The payload starts with the segment index. The lock covers just this test and is
        // released before the base class handles the command.
        if (category == static_cast<std::uint16_t> (Pal::CommandCategory::Nvm) && opcode == static_cast<std::uint16_t> (Pal::NvmCommand::Write) && payload.size() >= 4)
        {
            const auto segment = static_cast<std::size_t> (Pal::wire::read<std::uint32_t> (payload.data()));
            std::lock_guard lock (mutex);
            if (segment == segmentIndex ("App_Upgrade") && firmwareWritesFail)
                return { status::writeFailed, {} };
        }

        if (category != appSpaceCategory)
            return AppSpaceDevice::handleCommand (category, opcode, payload, capacity);

        // Taken before the base class runs, because the start or cancel of automatic gain shows
        // only as a difference between the two states.
        const auto before = appSpace();
        auto reply = AppSpaceDevice::handleCommand (category, opcode, payload, capacity);

        // A refused command is neither counted nor able to start automatic gain.
        if (reply.status == status::ok)
        {
            countClientWrites (opcode, payload);
            afterAppSpaceCommand (opcode, payload, before);
        }

        return reply;
    }

    void OrbiselDevice::afterAppSpaceCommand (std::uint16_t opcode, std::span<const std::uint8_t> payload, const std::vector<std::uint8_t>& before)
    {
        if (opcode == appSpaceNotifyCommand && payload.size() == 4)
        {
            const auto received = platform::getU32 (payload.data());

            // The phantom-power byte holds one bit per preamp; its parameter-buffer index
            // names the bit.
            if (received == message::phantomPower)
            {
                const auto memory = appSpace();
                const auto bitIndex = platform::getU32 (memory.data() + appSpaceLayout.parameterIndexOffset);
                const auto on = platform::getU32 (memory.data() + appSpaceLayout.parameterValueOffset) != 0;

                // An index beyond the preamps is ignored. Otherwise one bit changes and the others
                // stay: with bits 0x01, index 1 and a nonzero value give 0x03, and a zero value
                // then gives 0x01 again.
                if (bitIndex < static_cast<std::uint32_t> (preampCount()))
                {
                    auto bits = static_cast<std::uint8_t> (value ("enablePhantomPower"));
                    bits = on ? static_cast<std::uint8_t> (bits | (1u << bitIndex)) : static_cast<std::uint8_t> (bits & ~(1u << bitIndex));
                    setValue ("enablePhantomPower", bits);
                }
            }
        }

        // Automatic gain starts when the in-progress flag goes up and is cancelled when the
        // client takes it down.
        const auto& flag = member ("autogainInProgress");
        const auto after = appSpace();

        for (std::uint32_t p = 0; p < flag.count; ++p)
        {
            // Flags are one byte each, so the preamp number can be added directly to the offset.
            const auto at = flag.offset + p;
            const bool was = before[at] != 0, is = after[at] != 0;

            // Writing the flag again while it is up changes nothing, so a run in progress keeps
            // its first deadline.
            if (was == is)
                continue;

            {
                std::lock_guard lock (autoGainMutex);
                autoGainDeadlines[p] = is ? std::optional (std::chrono::steady_clock::now() + options.autoGainDuration) : std::nullopt;
            }
            // The thread may be asleep until a later deadline, or with none at all, and has to
            // work out the earliest one again.
            autoGainWake.notify_all();

            if (! is)
                setValue ("autogainExitStatus", autoGainCancelled, p);
        }
    }

    // Sleeps until the earliest deadline and finishes the runs that are due. After each wake-up it
    // looks at the deadlines afresh, so a spurious wake-up does no harm.
    void OrbiselDevice::runAutoGain()
    {
        std::unique_lock lock (autoGainMutex);

        while (! stopping)
        {
            std::optional<std::chrono::steady_clock::time_point> next;
            for (const auto& deadline : autoGainDeadlines)
                if (deadline && (! next || *deadline < *next))
                    next = deadline;

            if (! next)
            {
                autoGainWake.wait (lock);
                continue;
            }

            // Anything but a timeout means a deadline may have been added or dropped, or the
            // device is stopping.
            if (autoGainWake.wait_until (lock, *next) != std::cv_status::timeout)
                continue;

            const auto now = std::chrono::steady_clock::now();
            for (std::uint32_t p = 0; p < autoGainDeadlines.size(); ++p)
            {
                if (! autoGainDeadlines[p] || *autoGainDeadlines[p] > now)
                    continue;

                // Cleared while the lock is still held. A new run started during the notifications
                // below then sets its own deadline, and this one can't wipe it.
                autoGainDeadlines[p].reset();
                const bool quiet = silent[p];

                // Outside the lock: a change notifies the client.
                lock.unlock();
                if (quiet)
                {
                    setValue ("autogainExitStatus", autoGainNoSignal, p);
                }
                else
                {
                    setValue ("preampGainStage", options.autoGainResultDb, p);
                    setValue ("autogainExitStatus", autoGainDone, p);
                }
                // The flag drops last, so a client that waits for it finds the gain and exit
                // status already in place.
                setValue ("autogainInProgress", 0, p);
                lock.lock();
            }
        }
    }

    // Imitates speech with levels from 0.01 to 0.51. For preamp 0 each 3.2 seconds hold 2.4 of
    // phrase and 0.8 of pause, in which syllables shrink to a twentieth. The phase keeps two
    // preamps from moving in step.
    double OrbiselDevice::voiceEnvelope (double seconds, int preamp) const
    {
        constexpr double pi = 3.141592653589793;
        const double phase = 1.3 * preamp;

        // Syllables at about four a second, in phrases with short pauses between them.
        const double syllable = std::pow (std::max (0.0, std::sin (2.0 * pi * 4.3 * seconds + phase)), 2.0);
        const double inPhrase = std::fmod (seconds + phase, 3.2) < 2.4 ? 1.0 : 0.05;
        return 0.01 + 0.5 * syllable * inPhrase;
    }

    CommandReply OrbiselDevice::peaks (std::span<const std::uint8_t> payload)
    {
        if (payload.size() < 8)
            return { status::badArguments, {} };

        const unsigned first = platform::getU16 (payload.data());
        const unsigned count = platform::getU16 (payload.data() + 2);
        unsigned meterCount = 0, resolution = 0;
        {
            std::lock_guard lock (mutex);
            meterCount = settings.peaks.count;
            resolution = settings.peaks.resolution;
        }
        // Two 16-bit numbers can't overflow this sum. On the Two, first 17 with count 1 is
        // accepted and count 2 refused. A count of 0 gives an empty reply.
        if (first + count > meterCount)
            return { status::outOfRange, {} };

        // The preamp inputs are the last meters: 12 on the One, 16 and 17 on the Two.
        const unsigned firstPreampMeter = options.twoPreamps ? 16 : 12;
        const double seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - started).count();
        // The largest reading for the resolution: 24 bits give 16777215. The cap at 32 keeps it
        // within the four bytes each meter takes.
        const double full = static_cast<double> ((1ull << std::min (resolution, 32u)) - 1);

        std::vector<bool> quiet;
        bool allQuiet = false;
        {
            // Copied so the lock is free during the loop, which reads the app space for each
            // preamp meter.
            std::lock_guard lock (autoGainMutex);
            quiet = silent;
            allQuiet = metersSilent;
        }

        CommandReply reply;
        for (unsigned i = first; i < first + count; ++i)
        {
            // Meters without a preamp drift slowly between 0.05 and 0.45, each shifted by its
            // index.
            double level = 0.25 + 0.2 * std::sin (seconds * 0.7 + i);

            if (i >= firstPreampMeter && i - firstPreampMeter < static_cast<unsigned> (preampCount()))
            {
                const auto preamp = static_cast<int> (i - firstPreampMeter);
                const auto gainDb = static_cast<double> (value ("preampGainStage", static_cast<std::uint32_t> (preamp)));
                // A gain of 40 leaves the voice as it is. The factory gain of 30 scales it by
                // 10^(-10/20), about 0.32, while 60 multiplies it by 10, and the clamp below then
                // holds loud syllables at full scale.
                level = quiet[static_cast<std::size_t> (preamp)] ? 0.0 : voiceEnvelope (seconds, preamp) * std::pow (10.0, (gainDb - 40.0) / 20.0);
            }

            if (allQuiet)
                level = 0.0;

            append (reply.data, static_cast<std::uint32_t> (full * std::clamp (level, 0.0, 1.0)));
        }
        return reply;
    }

    std::vector<Model> orbiselModels()
    {
        // Gives a factory that remembers just the number of preamps, so both models share the
        // option handling below.
        const auto make = [] (bool twoPreamps) {
            return [twoPreamps] (const ModelOptions& modelOptions) -> std::shared_ptr<EmulatedDevice> {
                OrbiselOptions options;
                options.twoPreamps = twoPreamps;
                options.productId = modelOptions.productId;
                options.serialNumber = modelOptions.serialNumber;
                // Duration and firmware version are copied only if given, so OrbiselOptions keeps
                // its own defaults. A product id or serial of 0 passes through and is resolved in
                // orbiselSettings.
                if (modelOptions.autoGainDuration)
                    options.autoGainDuration = *modelOptions.autoGainDuration;
                options.silentMeters = modelOptions.silentMeters;
                if (! modelOptions.firmwareVersion.empty())
                    options.firmwareVersion = modelOptions.firmwareVersion;
                return std::make_shared<OrbiselDevice> (options);
            };
        };

        return { { "orbisel-one", "Orbisel One: one preamp, voice chain, mixer, automatic gain (product id 0x8216)", make (false) },
                 { "orbisel-two", "Orbisel Two: two preamps, Bluetooth, voice chain, mixer, automatic gain (product id 0x8217)", make (true) } };
    }
} // namespace emulator
