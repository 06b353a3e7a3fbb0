#pragma once

// One emulated device behind an emulated root driver: answers the device command
// categories (System, Peak, Mixer, Router, NVM, DD2 Clock) from its own state. Models with
// more to say (the control protocol, firmware receivers) derive from it and answer their
// own categories before handing the rest to this class.

#include "Pal/DriverInterface.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace emulator
{
    // Device error codes this emulator puts into the command response status.
    namespace status
    {
        constexpr std::uint32_t ok = 0;
        constexpr std::uint32_t unknownCommand = 0xE0000001;
        constexpr std::uint32_t noSuchDevice = 0xE0000002;
        constexpr std::uint32_t badArguments = 0xE0000003;
        constexpr std::uint32_t outOfRange = 0xE0000004;
        constexpr std::uint32_t writeFailed = 0xE0000005;
    } // namespace status

    struct CommandReply
    {
        std::uint32_t status = status::ok;
        std::vector<std::uint8_t> data; // the response area; its size is the length reported
    };

    // A reply that comes later, to a command of a held step: the device settles it once the
    // step goes on, the interface abandons it when the client's request ends first (the client
    // cancelled, or went away), and the device then never carries the command out.
    class PendingReply
    {
    public:
        void settle (CommandReply reply);
        void abandon();
        // Abandoned, or the client has gone by the check below (the client's end closes before
        // the interface hears of it: a step released at once must still not carry it out).
        bool isAbandoned() const;
        void watchClient (std::function<bool()> hasGone);

        // Called once, with the reply, as soon as there is one (at once when it is settled).
        void whenSettled (std::function<void (const CommandReply&)> deliver);

    private:
        mutable std::mutex mutex;
        std::optional<CommandReply> reply;
        std::function<void (const CommandReply&)> deliverer;
        std::function<bool()> clientGone;
        bool abandoned = false;
    };

    struct NvmSegment
    {
        std::string name; // up to 16 bytes; a name of 16 fills the record's name field
        std::uint32_t size = 0;
        std::vector<std::uint8_t> initialContent;
    };

    class EmulatedDevice
    {
    public:
        struct Settings
        {
            std::uint32_t productId = 0x8200;
            std::uint32_t serialNumber = 1000001;
            std::uint16_t systemWord8 = 0x0102;
            std::uint32_t systemWord48 = 0x00040000;

            // Categories 1 to 8 the device claims; System is always answered, and so are
            // DD2 Clock commands whether claimed or not.
            std::set<std::uint16_t> categories { 1, 2, 3, 4, 6 };

            Pal::PeakCapability peaks { 32, 24, 0 };
            Pal::MixerCapability mixer { 16, 8, 16, 14, 0x4 };
            std::uint32_t mixerRows = 16;
            Pal::RouterCapability router { 64, 32, 0, {}, 0x2, {} };

            std::vector<NvmSegment> segments;
            std::uint8_t eraseProgressStep = 128; // erase progress added per poll
            std::uint32_t crcBytesPerReply = 1000;

            std::uint32_t clockWord = 48000;
            std::uint16_t clockSource = 1;
            std::uint16_t secondClockWord = 0;
            std::uint32_t clockDetail = 0x1234;
            bool clockLocked = true;
        };

        // The plain model's settings, with the segments "App_Env" (holding
        // "serial_str=<serial>\n"), "App_Settings" and "App_Upgrade".
        static Settings plainSettings (std::uint32_t productId, std::uint32_t serialNumber);

        explicit EmulatedDevice (Settings settings);
        virtual ~EmulatedDevice() = default;

        EmulatedDevice (const EmulatedDevice&) = delete;
        EmulatedDevice& operator= (const EmulatedDevice&) = delete;

        std::uint32_t productId() const { return settings.productId; }
        std::uint32_t serialNumber() const { return settings.serialNumber; }

        // Answers one command addressed to this device; capacity is the caller's response
        // capacity. Called on the server's threads.
        virtual CommandReply handleCommand (std::uint16_t category, std::uint16_t opcode, std::span<const std::uint8_t> payload, std::uint32_t capacity);

        // What the root driver calls: handleCommand, unless the command belongs to a held step.
        // A held erase makes no progress (its progress reads 0); a held write or reset waits,
        // not carried out, for the step's release, and is answered then.
        std::variant<CommandReply, std::shared_ptr<PendingReply>> answer (std::uint16_t category, std::uint16_t opcode, std::span<const std::uint8_t> payload, std::uint32_t capacity);

        // Steps a test can hold, to act between two of them as a power cut or a crash of the
        // client would: "<segment> erase" and "<segment> write" of every segment, and "reset".
        std::vector<std::string> holdableSteps() const;
        // Holds the step, or releases it (what waits for it goes on). Throws
        // std::invalid_argument for a step the device does not have.
        void holdStep (const std::string& step, bool hold);
        // Whether a command of the step has been held back since the hold was set.
        bool wasStepHeld (const std::string& step) const;

        // The root driver's restart: what waited for a held step is dropped undone and any
        // erase under way stops (a power cycle ends both), then the model boots (restart).
        void reboot();

        // Set by the root driver the device is attached to: raises a device notification
        // with this mask.
        void setNotifier (std::function<void (std::uint32_t mask)> notifier);
        void notify (std::uint32_t mask);

        // Set by the root driver too: takes the device away and brings it back, as a device
        // that reboots does. Models that restart on a reset command call requestRestart.
        void setRestarter (std::function<void()> restarter);

        // Called by the root driver while the device is away, before it comes back: the
        // device boots again (a model takes a new firmware image here). Not called
        // concurrently with handleCommand.
        virtual void restart() {}

        // State that tests and the program change; each raises the notification a device
        // would.
        void setClockLocked (bool locked);
        void setClockSource (std::uint16_t source);

        std::vector<std::uint32_t> routes (unsigned kind);
        std::vector<std::int16_t> gains();
        std::vector<std::uint8_t> memory();
        std::uint32_t segmentOffset (std::size_t index);
        // The named segment's bytes, or nothing when the device has no such segment.
        std::optional<std::vector<std::uint8_t>> segmentContents (const std::string& name);

    protected:
        void requestRestart();

        // The index of the segment with this name, or the segment count when there is none.
        std::size_t segmentIndex (const std::string& name) const;
        // A copy of a segment's bytes, and a write of its first bytes (the device's own,
        // nothing is announced). Both take the lock.
        std::vector<std::uint8_t> segmentBytes (std::size_t index);
        void writeSegment (std::size_t index, const std::vector<std::uint8_t>& bytes);

        // A client's write reached the segment (not the device's own writes). Under the lock.
        virtual void segmentWritten (std::size_t /*index*/, std::size_t /*bytes*/) {}

        mutable std::recursive_mutex mutex;
        Settings settings;

    private:
        CommandReply system (std::uint16_t opcode, std::span<const std::uint8_t> payload);
        CommandReply peak (std::uint16_t opcode, std::span<const std::uint8_t> payload);
        CommandReply mixer (std::uint16_t opcode, std::span<const std::uint8_t> payload);
        CommandReply router (std::uint16_t opcode, std::span<const std::uint8_t> payload);
        CommandReply nvm (std::uint16_t opcode, std::span<const std::uint8_t> payload);
        CommandReply clock (std::uint16_t opcode);
        std::uint16_t routeCount (unsigned kind) const;

        std::function<void (std::uint32_t)> notifier;
        std::function<void()> restarter;
        std::vector<std::int16_t> gainMatrix;
        std::vector<std::uint32_t> routeTables[3];
        std::vector<std::uint8_t> nvmMemory;
        std::vector<std::uint32_t> offsets;
        std::vector<int> eraseProgress; // per segment; -1 when no erase runs

        // Held steps, by name: whether a command of the step was held since the hold was set.
        std::map<std::string, bool> heldSteps;
        struct ParkedCommand
        {
            std::string step;
            std::uint16_t category = 0, opcode = 0;
            std::vector<std::uint8_t> payload;
            std::uint32_t capacity = 0;
            std::shared_ptr<PendingReply> reply;
        };
        std::vector<ParkedCommand> parked;
        std::optional<std::string> stepOf (std::uint16_t category, std::uint16_t opcode, std::span<const std::uint8_t> payload) const;
        std::chrono::steady_clock::time_point created = std::chrono::steady_clock::now();
    };

    // The CRC-32 of the device's memory: reflected 0xEDB88320, initial value 0, no final
    // inversion, continued from a previous value.
    std::uint32_t crc32 (std::span<const std::uint8_t> bytes, std::uint32_t crc = 0);
} // namespace emulator
