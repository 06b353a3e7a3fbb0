#pragma once

// The 4th-generation Tressel interfaces: a device that describes itself through its metadata
// (channels, mixes, clocks, sample rates, and a "controls" table per analogue input) and keeps
// its preamp settings in the app space. Besides serving them it behaves like the hardware in
// the ways a client can see: automatic gain runs for a while and ends with a gain and a
// status, the second air mode switched on through "airPlus" shows as air mode 2, and the
// firmware version says how the preamp switches are stored.

#include "emulator/appspace/AppSpaceDevice.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace emulator
{
    class Tressel4thGenDevice : public AppSpaceDevice
    {
    public:
        enum class Variant
        {
            solo,       // 0x8218: a microphone input and an instrument input
            fourInFour, // 0x821A: two preamps with instrument switches, two line inputs
        };

        struct Options
        {
            Variant variant = Variant::solo;
            std::uint32_t productId = 0; // 0: the variant's own
            std::uint32_t serialNumber = 3000001;
            // "<stage>.<build>". Builds before 2079.0 store the preamp switches as booleans,
            // later ones as 2 (on) and 3 (off).
            std::uint32_t firmwareStage = 2081;
            std::uint32_t firmwareBuild = 12;
            bool encryptedFirmware = false;
            // How long automatic gain runs; none: until finishAutoGain is called.
            std::optional<std::chrono::milliseconds> autoGainDuration = std::chrono::milliseconds (1500);
            std::uint8_t autoGainExitStatus = 0;
            std::uint8_t autoGainResultGain = 42;
        };

        explicit Tressel4thGenDevice (Options options);
        // With a model of the caller's (another metadata document over the same layout).
        Tressel4thGenDevice (Options options, AppSpaceModel model);
        ~Tressel4thGenDevice() override;

        static AppSpaceModel appSpaceModel (Variant variant);
        static std::uint32_t defaultProductId (Variant variant);
        static const char* productName (Variant variant);

        CommandReply handleCommand (std::uint16_t category, std::uint16_t opcode, std::span<const std::uint8_t> payload, std::uint32_t capacity) override;

        // The bytes of one element of a member; empty for an unknown member or element.
        std::vector<std::uint8_t> element (const std::string& member, std::uint32_t index = 0) const;
        std::uint8_t byte (const std::string& member, std::uint32_t index = 0) const;
        // A change made on the device itself; raises the member's notification bits.
        void setElement (const std::string& member, std::uint32_t index, const std::vector<std::uint8_t>& bytes);

        // Ends a run of automatic gain on the channel's element as the device would.
        void finishAutoGain (std::uint32_t index, std::uint8_t status, std::uint8_t gain);
        bool isAutoGainRunning (std::uint32_t index) const;

    private:
        const AppSpaceMemberLayout* layout (const std::string& member) const;
        void react();
        void runTimer();

        Options options;
        std::vector<AppSpaceMemberLayout> members;

        mutable std::mutex runMutex;
        std::condition_variable runWake;
        std::map<std::uint32_t, std::optional<std::chrono::steady_clock::time_point>> runs; // element -> end
        bool stopping = false;
        std::thread timer;
    };
} // namespace emulator

namespace emulator
{
    struct Model;

    // "tressel-solo-4th" (0x8218), "tressel-4i4-4th" (0x821A) and "tressel-4i4-4th-2078", the
    // latter on firmware that stores the preamp switches as booleans.
    void addTressel4thGenModels (std::vector<Model>& models);
} // namespace emulator
