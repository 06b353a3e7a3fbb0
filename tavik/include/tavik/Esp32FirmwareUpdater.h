#pragma once

#include <ada/Device.h>
#include <ada/Result.h>
#include <utils/TaskSequencer.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace Pal
{
class Device;
}

namespace tavik
{
/** The transfer of one coprocessor image in blocks of at most 1024 bytes, one per request
    of the device. Never sends a byte outside the image. */
class Esp32FirmwareUpdateStateMachine
{
public:
    static constexpr std::size_t blockSize = 1024;

    class Delegate
    {
    public:
        virtual void sendBlock (const std::vector<std::uint8_t>& block) = 0;
        virtual void onFinished() = 0;
        virtual void onError (ada::Error error) = 0;

    protected:
        ~Delegate() = default;
    };

    enum class State
    {
        Idle = 0,
        Sending = 1,
        Failed = 2,
    };

    enum class Event
    {
        NextBlock = 0,
        Finished = 1,
        Error = 2,
    };

    explicit Esp32FirmwareUpdateStateMachine (Delegate* delegate)
        : delegate (delegate)
    {
    }

    /** Takes the image and starts Sending from its first block. */
    void start (std::vector<std::uint8_t> image);
    /** Ends the transfer under way as failed; a new start is accepted. */
    void fail();

    void handleEvent (Event event);
    void sendNextBlock();

    State getState() const noexcept
    {
        return state;
    }
    std::uint64_t getNextBlock() const noexcept
    {
        return nextBlock;
    }

private:
    Delegate* delegate;
    State state = State::Idle;
    std::uint64_t nextBlock = 0;
    std::vector<std::uint8_t> image;
};

/** Updates the ESP32 coprocessor through the main device (category 9): a start request with
    the image's size and MD5 digest, then a block whenever the device's notification asks for
    the next one. The outcome reaches the owner's listeners as firmware-segment events for
    "ESP32", posted on the owner's worker. A transfer that gets no answer within the time-out
    fails, and every failure leaves the updater ready for a new start. */
class Esp32FirmwareUpdater final : private Esp32FirmwareUpdateStateMachine::Delegate
{
public:
    static constexpr unsigned short category = 9;
    static constexpr unsigned short startCommand = 0;
    static constexpr unsigned short blockCommand = 1;

    static constexpr std::uint32_t nextBlockWord = 0x20000000;
    static constexpr std::uint32_t finishedWord = 0x40000000;
    static constexpr std::uint32_t errorWord = 0x80000000;

    static constexpr double defaultTimeoutSeconds = 60.0;

    /** What arms the time-out; tests drive it by hand. */
    class Timer
    {
    public:
        virtual ~Timer() = default;
        virtual void startOnce (double seconds, std::function<void()> task) = 0;
        virtual void stop() = 0;
    };

    /** The device is the device's proxy; the owner (may be null) hears the outcome. Without a
        timer the updater runs its own, on a worker of its own, so a time-out is raised from
        that worker's thread. */
    Esp32FirmwareUpdater (Pal::Device* device,
                          ada::Device::Implementation* owner,
                          std::unique_ptr<Timer> timer = nullptr,
                          double timeoutSeconds = defaultTimeoutSeconds);
    ~Esp32FirmwareUpdater();

    Esp32FirmwareUpdater (const Esp32FirmwareUpdater&) = delete;
    Esp32FirmwareUpdater& operator= (const Esp32FirmwareUpdater&) = delete;

    /** Starts sending the image. Fails with "Error updating Esp32 segment" when the start
        request does not reach the device, and with "Invoked update while already sending
        firmware" while a transfer is under way (which then carries on). */
    ada::Result<void> update (const std::vector<std::uint8_t>& image);

    /** Every notification word of the device; only the three words alone mean anything here. */
    void onDeviceNotification (std::uint32_t word);

    Esp32FirmwareUpdateStateMachine::State getState() const;

private:
    void sendBlock (const std::vector<std::uint8_t>& block) override;
    void onFinished() override;
    void onError (ada::Error error) override;
    void report (std::optional<ada::Error> error);
    void timedOut (std::uint64_t transfer);

    const std::map<std::uint32_t, Esp32FirmwareUpdateStateMachine::Event> words;
    Pal::Device* device;
    Esp32FirmwareUpdateStateMachine machine { this };
    ada::Device::Implementation* owner;
    mutable std::mutex mutex;
    const double timeoutSeconds;
    std::uint64_t transfer = 0; ///< counts starts, so a late time-out cannot end a newer transfer
    std::unique_ptr<utils::TaskSequencer> sequencer;
    std::unique_ptr<Timer> timer;
};
} // namespace tavik
