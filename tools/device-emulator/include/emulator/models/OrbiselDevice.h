#pragma once

// The Orbisel One (one preamp, 0x8216) and Orbisel Two (two preamps and Bluetooth, 0x8217):
// control-protocol devices whose app space holds the preamps, the voice chain, the mixer and
// the system flags. On top of the protocol device they
// - take parameter-buffer writes of the phantom-power bit field bit by bit;
// - run automatic gain: a start (1 written to "autogainInProgress") listens for a while, sets
//   the preamp gain and the exit status, then clears the in-progress flag;
// - move the preamp input meters with a voice-like signal that follows the preamp gain;
// - restart on the reset command: they leave, boot the firmware image last written to
//   "App_Upgrade" when it names a version, go back to factory settings when "App_Settings"
//   was erased, count the start in "powerCycleCounter", and come back.

#include "emulator/Emulator.h"
#include "emulator/appspace/AppSpaceDevice.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace emulator
{
    // The firmware the application carries ("1.1.1769.0") as the device reports it: the
    // last two numbers, stage and build.
    inline constexpr const char* orbiselCurrentFirmware = "1769.0";

    struct OrbiselOptions
    {
        bool twoPreamps = true;
        std::uint32_t productId = 0;    // 0: 0x8216 or 0x8217
        std::uint32_t serialNumber = 0; // 0: made up
        std::chrono::milliseconds autoGainDuration { 3000 };
        std::uint8_t autoGainResultDb = 42; // the gain a successful run settles on
        std::uint8_t meterResolution = 24;  // bits of a peak word, as the Peak capability tells
        bool silentMeters = false;          // every peak meter reads silence
        // Two numbers, "stage.build"; the firmware is always the encrypted kind.
        std::string firmwareVersion = orbiselCurrentFirmware;
    };

    class OrbiselDevice : public AppSpaceDevice
    {
    public:
        static constexpr std::uint32_t oneProductId = 0x8216;
        static constexpr std::uint32_t twoProductId = 0x8217;

        // Exit statuses of automatic gain: 1 no usable signal, 2 cancelled, 3 done.
        static constexpr std::uint8_t autoGainNoSignal = 1;
        static constexpr std::uint8_t autoGainCancelled = 2;
        static constexpr std::uint8_t autoGainDone = 3;

        // "powerCycleCounter" of a new device; the factory's settings start it at 0, and every
        // start (restart) adds 1.
        static constexpr std::int64_t shippedPowerCycles = 7;

        explicit OrbiselDevice (OrbiselOptions options);
        ~OrbiselDevice() override;

        CommandReply handleCommand (std::uint16_t category, std::uint16_t opcode, std::span<const std::uint8_t> payload, std::uint32_t capacity) override;

        int preampCount() const { return options.twoPreamps ? 2 : 1; }
        int mixerChannelCount() const { return options.twoPreamps ? 12 : 8; }

        // Where each member lies; the same layout as the metadata document the device serves.
        const AppSpaceMemberLayout& member (const std::string& name) const;

        // One element of a member as the device holds it, little-endian, sign-extended for the
        // members that are signed.
        std::int64_t value (const std::string& name, std::uint32_t index = 0) const;
        // A change made on the device itself (a knob, the firmware): raises the member's bits.
        void setValue (const std::string& name, std::int64_t value, std::uint32_t index = 0);

        // Automatic gain on this preamp listens to silence and fails with status 1.
        void muteSignal (int preamp, bool silent);

        // Every peak meter reads silence (or moves again), as a device with nothing plugged in
        // and nothing playing.
        void silenceMeters (bool silent);

        // The running firmware's version as the strategy reads it ("stage.build").
        std::string firmwareVersion() const;
        // How many parameter-buffer landings and direct writes of the client reached the
        // member (the parameter buffer itself is not counted).
        int clientWrites (const std::string& member) const;
        int restarts() const;
        int factoryResets() const;
        // Bytes the client wrote into "App_Upgrade" since the device was made.
        std::size_t firmwareBytesReceived() const;
        // Fault switch: writes into "App_Upgrade" fail, as a flash part that refuses them.
        void failFirmwareWrites (bool fail);

        void restart() override;

        // What the device boots from an "App_Upgrade" segment: the version of a whole, intact
        // image for this product id, as the device reports it (the last two of its four
        // numbers). Nothing for anything else: erased, cut short, damaged, another model's.
        // The image layout (resources/README.md): a 64-byte little-endian header, magic "OBFW",
        // layout 1, product id, image size, CRC-32 of the payload (zlib's), version text at 20.
        static std::optional<std::string> bootableVersion (const std::vector<std::uint8_t>& segment, std::uint32_t productId);

        static AppSpaceModel layout (bool twoPreamps);

    protected:
        void segmentWritten (std::size_t index, std::size_t bytes) override;

    private:
        void applyFactoryState();
        void setFirmwareVersion (const std::string& version);
        void countClientWrites (std::uint16_t opcode, std::span<const std::uint8_t> payload);
        void afterAppSpaceCommand (std::uint16_t opcode, std::span<const std::uint8_t> payload, const std::vector<std::uint8_t>& before);
        void runAutoGain();
        CommandReply peaks (std::span<const std::uint8_t> payload);
        double voiceEnvelope (double seconds, int preamp) const;

        OrbiselOptions options;
        AppSpaceModel appSpaceLayout;
        std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();

        // Automatic gain: one deadline per preamp, served by one thread.
        std::mutex autoGainMutex;
        std::condition_variable autoGainWake;
        std::vector<std::optional<std::chrono::steady_clock::time_point>> autoGainDeadlines;
        std::vector<bool> silent;
        bool metersSilent = false;
        bool stopping = false;
        std::thread autoGainThread;

        // Guarded by the base class's mutex.
        std::map<std::string, int> writeCounts;
        int restartCount = 0;
        int factoryResetCount = 0;
        std::size_t upgradeBytes = 0;
        bool firmwareWritesFail = false;
    };

    // "orbisel-one" and "orbisel-two", for the model registry.
    std::vector<Model> orbiselModels();
} // namespace emulator
