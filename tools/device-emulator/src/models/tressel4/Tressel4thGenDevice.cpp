/*
 * Emulates two 4th-generation variants whose settings live as named members in an app space, and
 * plays the firmware's part when a host changes them. A host command goes to the base class first;
 * an accepted notification then makes the device read its memory, translate the second air mode
 * and start or cancel auto-gain runs. A timer thread ends runs whose deadline has passed and
 * writes the results back to memory. The run table and the stop flag are shared between threads
 * under runMutex, while memory is written with that mutex released.
 */
#include "emulator/models/Tressel4thGenDevice.h"

#include "emulator/Emulator.h"

#include "Tressel4i4MetadataPacked.h"
#include "TresselSoloMetadataPacked.h"

#include <algorithm>
#include <atomic>

namespace emulator
{
    namespace
    {
        // Opcode within the app space category whose success triggers react().
        constexpr std::uint16_t notifyCommand = 2;

        // There are two elements per preamp setting here. Byte 35 belongs to no member, which puts
        // the 4-byte clipSafeParams on a multiple of four. The table has no airPlus, and react()
        // uses that absence to skip the air translation.
        std::vector<AppSpaceMemberLayout> soloLayout()
        {
            return {
                { "parameterChannel", 0, 4, 1, 0, 0x00000000, false },
                { "parameterValue", 4, 4, 1, 0, 0x00000000, false },
                { "versionStageRelease", 8, 4, 1, 0, 0x00000000, false },
                { "versionBuildNr", 12, 4, 1, 0, 0x00000000, false },
                { "bootAndJTAGMode", 16, 1, 1, 0, 0x00000000, false },
                { "enableStandalone", 17, 1, 1, 8, 0x08000000, false },
                { "meanTargetNegDBFS", 18, 1, 1, 6, 0x00800000, false },
                { "buttonPressCounters", 19, 1, 2, 0, 0x04000000, false },
                { "preampGain", 21, 1, 2, 5, 0x00200000, false },
                { "enablePhantomPower", 23, 1, 2, 5, 0x00200000, false },
                { "enableInstInput", 25, 1, 2, 5, 0x00200000, false },
                { "inputAir", 27, 1, 2, 5, 0x00200000, false },
                { "previouslySelectedAirMode", 29, 1, 2, 0, 0x00200000, false },
                { "inputTRSPresent", 31, 1, 2, 0, 0x00400000, false },
                { "enableClipSafe", 33, 1, 2, 5, 0x00200000, false },
                { "clipSafeParams", 36, 4, 1, 0, 0x00000000, false },
                { "autogainInProgress", 40, 1, 2, 6, 0x00800000, false },
                { "autogainExitStatus", 42, 1, 2, 0, 0x00800000, false },
            };
        }

        // Every preamp setting has four elements here, so the offsets differ from the solo table
        // after buttonPressCounters. Bytes 21 to 23 belong to no member, and preampGain starts at
        // 24. Code should therefore reach members by name through layout(), not by a fixed offset.
        std::vector<AppSpaceMemberLayout> fourInFourLayout()
        {
            return {
                { "parameterChannel", 0, 4, 1, 0, 0x00000000, false },
                { "parameterValue", 4, 4, 1, 0, 0x00000000, false },
                { "versionStageRelease", 8, 4, 1, 0, 0x00000000, false },
                { "versionBuildNr", 12, 4, 1, 0, 0x00000000, false },
                { "bootAndJTAGMode", 16, 1, 1, 0, 0x00000000, false },
                { "enableStandalone", 17, 1, 1, 8, 0x08000000, false },
                { "meanTargetNegDBFS", 18, 1, 1, 6, 0x00800000, false },
                { "buttonPressCounters", 19, 1, 2, 0, 0x04000000, false },
                { "preampGain", 24, 1, 4, 5, 0x00200000, false },
                { "enablePhantomPower", 28, 1, 4, 5, 0x00200000, false },
                { "enableInstInput", 32, 1, 4, 5, 0x00200000, false },
                { "inputAir", 36, 1, 4, 5, 0x00200000, false },
                { "airPlus", 40, 1, 4, 5, 0x00200000, false },
                { "previouslySelectedAirMode", 44, 1, 4, 0, 0x00200000, false },
                { "inputTRSPresent", 48, 1, 4, 0, 0x00400000, false },
                { "enableClipSafe", 52, 1, 4, 5, 0x00200000, false },
                { "clipSafeParams", 56, 4, 1, 0, 0x00000000, false },
                { "autogainInProgress", 60, 1, 4, 6, 0x00800000, false },
                { "autogainExitStatus", 64, 1, 4, 0, 0x00800000, false },
                { "inputChannelsLink", 68, 1, 4, 5, 0x00200000, false },
            };
        }

        // Lowest byte first, the order the app space uses for its 4-byte members: 2079 is 0x81F
        // and becomes 1F 08 00 00.
        std::vector<std::uint8_t> u32 (std::uint32_t value)
        {
            return { static_cast<std::uint8_t> (value), static_cast<std::uint8_t> (value >> 8), static_cast<std::uint8_t> (value >> 16), static_cast<std::uint8_t> (value >> 24) };
        }

        // Runs while the base class is being constructed, before the options member exists, so it
        // works from the argument alone. A product id of 0 selects the default of the variant.
        EmulatedDevice::Settings settingsFor (const Tressel4thGenDevice::Options& options)
        {
            const auto productId = options.productId != 0 ? options.productId : Tressel4thGenDevice::defaultProductId (options.variant);
            return EmulatedDevice::plainSettings (productId, options.serialNumber);
        }
    } // namespace

    // The metadata blob and the member table must describe the same variant, so they are chosen
    // together in one branch.
    AppSpaceModel Tressel4thGenDevice::appSpaceModel (Variant variant)
    {
        AppSpaceModel model;
        model.flashMessages = { 2, 3 };

        if (variant == Variant::solo)
        {
            model.metadataBlob = packed::tresselSoloMetadata;
            model.members = soloLayout();
        }
        else
        {
            model.metadataBlob = packed::tressel4i4Metadata;
            model.members = fourInFourLayout();
        }

        // Taking the maximum frees the table from having to be sorted by offset. The last solo
        // member starts at 42 with two 1-byte elements and needs 44 bytes; the last 4i4 member
        // starts at 68 with four and needs 72.
        for (const auto& member : model.members)
            model.length = std::max (model.length, member.end());

        return model;
    }

    std::uint32_t Tressel4thGenDevice::defaultProductId (Variant variant)
    {
        return variant == Variant::solo ? 0x8218 : 0x821A;
    }

    const char* Tressel4thGenDevice::productName (Variant variant)
    {
        return variant == Variant::solo ? "Tressel Solo 4th Gen" : "Tressel 4i4 4th Gen";
    }

    // Delegates so that the model is built once and then serves both the base class and the member
    // table.
    Tressel4thGenDevice::Tressel4thGenDevice (Options deviceOptions)
        : Tressel4thGenDevice (deviceOptions, appSpaceModel (deviceOptions.variant))
    {
    }

    // The base class is initialised before the members, and the table is read from the model after
    // that, so the model must not be moved into the base.
    Tressel4thGenDevice::Tressel4thGenDevice (Options deviceOptions, AppSpaceModel model)
        : AppSpaceDevice (settingsFor (deviceOptions), model)
        , options (deviceOptions)
        , members (model.members)
    {
        // Factory state; no client is attached yet, so nothing is announced.
        changeAppSpace (0, std::vector<std::uint8_t> (model.length, 0));

        // Pairs compare by stage first and by build only when the stages are equal. Stage 2078
        // with build 40 therefore counts as older, while stage 2079 does not with any build.
        const bool booleanSwitches = std::make_pair (options.firmwareStage, options.firmwareBuild) < std::make_pair (2079u, 0u);
        // The code for a switch that is off depends on the firmware: 0 where switches are
        // booleans, 3 from stage 2079 on. A zeroed memory is thus not enough for newer firmware.
        const std::uint8_t off = booleanSwitches ? 0 : 3;
        // Both tables contain preampGain, so the pointer is valid; its count gives 2 channels for
        // the solo and 4 for the 4i4. A new variant needs this member too.
        const auto channels = layout ("preampGain")->count;

        setElement ("versionStageRelease", 0, u32 (options.firmwareStage));
        setElement ("versionBuildNr", 0, u32 (options.firmwareBuild));
        setElement ("bootAndJTAGMode", 0, { static_cast<std::uint8_t> (options.encryptedFirmware ? 0x83 : 0x03) });
        setElement ("meanTargetNegDBFS", 0, { 18 });
        // One 4-byte element holds all three values: 0xFA is -6 as a signed byte, and the last two
        // bytes are 200 with the low byte first.
        setElement ("clipSafeParams", 0, { 0xFA, 5, 0xC8, 0 }); // -6 dB, 5 ms, 200 ms

        for (std::uint32_t channel = 0; channel < channels; ++channel)
        {
            // Each channel starts with a different gain: 20, 25, 30 and 35 on the 4i4, the first
            // two of these on the solo.
            setElement ("preampGain", channel, { static_cast<std::uint8_t> (20 + 5 * channel) });
            setElement ("enablePhantomPower", channel, { off });
            setElement ("enableInstInput", channel, { off });
            setElement ("inputAir", channel, { 0 });
            setElement ("previouslySelectedAirMode", channel, { 1 });
        }

        // The instrument socket of input 2 has a TRS plug in.
        setElement ("inputTRSPresent", 1, { 1 });

        // An empty router: every entry of every kind is a free slot.
        for (std::uint8_t kind = 0; kind < 3; ++kind)
        {
            // The request has to cover the whole table to clear it: the kind sits in the third
            // header byte, followed by four zero bytes per entry, so ten entries need 44 bytes.
            const auto count = routes (kind).size();
            std::vector<std::uint8_t> request { 0, 0, kind, 0 };
            request.resize (4 + 4 * count, 0);
            EmulatedDevice::handleCommand (static_cast<std::uint16_t> (Pal::CommandCategory::Router),
                                           static_cast<std::uint16_t> (Pal::RouterCommand::SetRoutes),
                                           request,
                                           0);
        }

        // Started last, because the thread reads the options and the run table at once and must
        // find the device fully set up.
        timer = std::thread ([this] { runTimer(); });
    }

    // The flag is set under the mutex so that the timer cannot check it, miss the change and then
    // sleep through the notification. The join comes after the lock is released, since the timer
    // needs the mutex to wake up and leave its loop. A run being finished at that moment completes
    // first.
    Tressel4thGenDevice::~Tressel4thGenDevice()
    {
        {
            std::lock_guard lock (runMutex);
            stopping = true;
        }
        runWake.notify_all();
        timer.join();
    }

    // The pointer refers into the members vector and stays valid only while that vector is
    // unchanged. An unknown name gives nullptr, which callers use to test whether a variant has a
    // member.
    const AppSpaceMemberLayout* Tressel4thGenDevice::layout (const std::string& member) const
    {
        const auto found = std::find_if (members.begin(), members.end(), [&] (const AppSpaceMemberLayout& m) { return m.name == member; });
        return found != members.end() ? &*found : nullptr;
    }

    // Returns the bytes of one element as a new vector, or an empty one for an unknown name or an
    // index past the count. On the 4i4, inputAir with index 2 reads the byte at 36 + 2 = 38.
    std::vector<std::uint8_t> Tressel4thGenDevice::element (const std::string& member, std::uint32_t index) const
    {
        const auto* found = layout (member);
        if (found == nullptr || index >= found->count)
            return {};

        const auto bytes = appSpace();
        const auto begin = bytes.begin() + static_cast<std::ptrdiff_t> (found->offset + index * found->elementSize);
        return { begin, begin + static_cast<std::ptrdiff_t> (found->elementSize) };
    }

    // A missing member reads as 0, just like a stored zero; use layout() where the difference
    // matters.
    std::uint8_t Tressel4thGenDevice::byte (const std::string& member, std::uint32_t index) const
    {
        const auto bytes = element (member, index);
        return bytes.empty() ? 0 : bytes.front();
    }

    // Unknown names, indexes past the count and values longer than the element are ignored without
    // a report, so a write cannot run into the next element. A shorter value changes only the
    // leading bytes. Changes go through changeAppSpace() like those made in the constructor.
    void Tressel4thGenDevice::setElement (const std::string& member, std::uint32_t index, const std::vector<std::uint8_t>& bytes)
    {
        const auto* found = layout (member);
        if (found == nullptr || index >= found->count || bytes.size() > found->elementSize)
            return;

        changeAppSpace (found->offset + index * found->elementSize, bytes);
    }

    CommandReply Tressel4thGenDevice::handleCommand (std::uint16_t category, std::uint16_t opcode, std::span<const std::uint8_t> payload, std::uint32_t capacity)
    {
        // The base class must go first, because its status decides whether the device reacts. The
        // reaction finishes before the reply is returned, so memory already holds its effects by
        // then.
        auto reply = AppSpaceDevice::handleCommand (category, opcode, payload, capacity);

        // The firmware acts on a setting once its message arrives.
        if (category == appSpaceCategory && opcode == notifyCommand && reply.status == status::ok)
            react();

        return reply;
    }

    // Runs after every accepted notification, whichever message it carried, so it compares the
    // state in memory with the run table instead of relying on the message. A repeated call with
    // unchanged memory starts nothing twice.
    void Tressel4thGenDevice::react()
    {
        const auto channels = layout ("preampGain")->count;

        if (layout ("airPlus") != nullptr)
        {
            // The second air mode is switched on through its own flag and then shows as
            // air code 2; the flag itself does not stay set.
            for (std::uint32_t channel = 0; channel < channels; ++channel)
            {
                if (byte ("airPlus", channel) != 0)
                {
                    setElement ("inputAir", channel, { 2 });
                    setElement ("airPlus", channel, { 0 });
                }
            }
        }

        for (std::uint32_t channel = 0; channel < channels; ++channel)
        {
            // Memory is read before runMutex is taken, so the lock covers only the run table.
            const bool requested = byte ("autogainInProgress", channel) != 0;
            std::lock_guard lock (runMutex);
            const auto run = runs.find (channel);

            if (requested && run == runs.end())
            {
                // Without a configured duration the end stays empty. The timer skips such a run,
                // which then lasts until finishAutoGain() is called for it or the host clears the
                // request.
                std::optional<std::chrono::steady_clock::time_point> end;
                if (options.autoGainDuration)
                    end = std::chrono::steady_clock::now() + *options.autoGainDuration;
                runs.emplace (channel, end);
                // The timer may be sleeping without a limit or until a later deadline, so it has
                // to look at the table again.
                runWake.notify_all();
            }
            else if (! requested && run != runs.end())
            {
                runs.erase (run); // cancelled: the gain stays as it was
            }
        }
    }

    // Asks the run table, not the autogainInProgress byte. While a run is being finished the two
    // can differ for a moment, as the table entry goes first.
    bool Tressel4thGenDevice::isAutoGainRunning (std::uint32_t index) const
    {
        std::lock_guard lock (runMutex);
        return runs.count (index) != 0;
    }

    // Ends a run with the given result, whether or not the table still has an entry for it. The
    // lock is released before memory is written. The progress flag is cleared last, so a host that
    // sees it at 0 finds the new gain and exit status in place.
    void Tressel4thGenDevice::finishAutoGain (std::uint32_t index, std::uint8_t status, std::uint8_t gain)
    {
        {
            std::lock_guard lock (runMutex);
            runs.erase (index);
        }

        setElement ("preampGain", index, { gain });
        setElement ("autogainExitStatus", index, { status });
        setElement ("autogainInProgress", index, { 0 });
    }

    // Each pass searches the table afresh for the earliest deadline and handles at most one run.
    // With channel 0 due after 500 ms and channel 1 after 300 ms, it finishes channel 1 first and
    // then waits for channel 0. Starting over after every wait also covers early wake-ups,
    // cancelled runs and a request to stop.
    void Tressel4thGenDevice::runTimer()
    {
        std::unique_lock lock (runMutex);

        while (! stopping)
        {
            std::optional<std::chrono::steady_clock::time_point> next;
            // Set together with next, so it has a value whenever next does.
            std::optional<std::uint32_t> due;

            for (const auto& [channel, end] : runs)
            {
                if (end && (! next || *end < *next))
                {
                    next = end;
                    due = channel;
                }
            }

            if (! next)
            {
                // Nothing has a deadline, so only a new run or the destructor needs to wake the
                // thread.
                runWake.wait (lock);
                continue;
            }

            if (std::chrono::steady_clock::now() < *next)
            {
                runWake.wait_until (lock, *next);
                continue;
            }

            // finishAutoGain() takes runMutex itself, so it must be free here. The channel was
            // copied out of the table beforehand, and the table may change during the call; the
            // next pass reads it again.
            lock.unlock();
            finishAutoGain (*due, options.autoGainExitStatus, options.autoGainResultGain);
            lock.lock();
        }
    }
} // namespace emulator

namespace emulator
{
    void addTressel4thGenModels (std::vector<Model>& models)
    {
        const auto add = [&models] (std::string name, std::string description, Tressel4thGenDevice::Options defaults) {
            // The defaults are captured by value because the factory is called after this function
            // has returned.
            models.push_back ({ std::move (name), std::move (description), [defaults] (const ModelOptions& modelOptions) {
                                   // Shared by all models added here, so devices of different
                                   // models also get different automatic serial numbers.
                                   static std::atomic<std::uint32_t> serial { 3000001 };
                                   auto options = defaults;
                                   // Copied even when it is 0, in which case settingsFor() picks
                                   // the id that belongs to the variant.
                                   options.productId = modelOptions.productId;
                                   options.serialNumber = modelOptions.serialNumber != 0 ? modelOptions.serialNumber : serial++;
                                   return std::make_shared<Tressel4thGenDevice> (options);
                               } });
        };

        Tressel4thGenDevice::Options solo;
        add ("tressel-solo-4th", "a Tressel 4th-generation interface with a microphone and an instrument input (product id 0x8218)", solo);

        Tressel4thGenDevice::Options fourInFour;
        fourInFour.variant = Tressel4thGenDevice::Variant::fourInFour;
        add ("tressel-4i4-4th", "a Tressel 4th-generation interface with two preamps, two line inputs and link switches (product id 0x821A)", fourInFour);

        // Copying the 4i4 options keeps its variant and memory layout. Only the firmware differs,
        // and 2078.40 lies below the 2079 limit, so the constructor uses 0 as the off code.
        auto older = fourInFour;
        older.firmwareStage = 2078;
        older.firmwareBuild = 40;
        add ("tressel-4i4-4th-2078", "tressel-4i4-4th on firmware 2078.40, whose preamp switches are booleans", older);
    }
} // namespace emulator
