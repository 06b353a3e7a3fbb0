/*
 * Drives the ESP32 firmware updater through whole transfers and checks its states, the blocks it
 * sends and the outcomes its owner hears. A transfer starts with update, after which the device
 * asks for blocks by notification words until a finished or error word, or a time-out, ends it.
 * Most cases run over a recording device and pass the words in by hand; one group uses the
 * emulated device, whose words arrive on a worker. Time is moved by a manual timer, except in one
 * test of the updater's own. Outcomes reach the owner through its task queue, which must be
 * drained before they are read.
 */
#include "CommandRecorder.h"
#include "EmulatedProtocolDevice.h"

#include "tavik/Esp32FirmwareUpdater.h"
#include "tavik/PalDeviceProxy.h"

#include <catch2/catch.hpp>
#include <juce_cryptography/juce_cryptography.h>

#include <mutex>
#include <thread>

namespace
{
using namespace tavik;
using State = Esp32FirmwareUpdateStateMachine::State;
using Event = Esp32FirmwareUpdateStateMachine::Event;

/** A time-out driven by the test. */
struct ManualTimer : Esp32FirmwareUpdater::Timer
{
    // A second start replaces the waiting task, so at most one is pending.
    void startOnce (double seconds, std::function<void()> newTask) override
    {
        std::lock_guard lock (mutex);
        // Stays set after stop, so isArmed tells whether a time-out is pending, not this number.
        armedSeconds = seconds;
        task = std::move (newTask);
    }

    void stop() override
    {
        std::lock_guard lock (mutex);
        task = nullptr;
    }

    bool isArmed()
    {
        std::lock_guard lock (mutex);
        return task != nullptr;
    }

    /** The time passes: the task runs, as the timer would post it. */
    void fire()
    {
        std::function<void()> due;
        {
            std::lock_guard lock (mutex);
            // Taking the task out disarms the timer first, so it runs once and a second call finds
            // nothing to do.
            due = std::exchange (task, nullptr);
        }
        // Runs outside the lock, because the task may call stop or startOnce, which lock the same
        // mutex and would otherwise deadlock.
        if (due)
            due();
    }

    std::mutex mutex;
    std::function<void()> task;
    double armedSeconds = 0;
};

/** The device whose listeners hear the outcome. */
struct Owner : ada::Device::Implementation
    , ada::DeviceListener
{
    // The owner is its own listener, so outcomes announced to the device's listeners end up in its
    // event list.
    Owner()
    {
        listeners.add (this);
    }
    ~Owner() override
    {
        // Waits for the tasks already queued, which may still call record, while the whole object
        // is alive.
        sequencer.post ([] {}).wait();
    }

    utils::TaskSequencer& getTaskSequencer() override
    {
        return sequencer;
    }

    void firmwareSegmentUpdated (ada::FirmwareSegment segment) override
    {
        record (segment.name + ": updated");
    }
    void firmwareSegmentUpdateFailed (ada::FirmwareSegment segment, ada::Error error) override
    {
        record (segment.name + ": " + error.what());
    }

    // Locked because outcomes may arrive on the queue's thread while the test reads on its own.
    void record (std::string event)
    {
        std::lock_guard lock (mutex);
        events.push_back (std::move (event));
    }

    std::vector<std::string> taken()
    {
        // Outcomes posted earlier are recorded by the time this empty task has run. Don't call
        // this from the queue itself, which would wait for its own later task.
        sequencer.post ([] {}).wait();
        // Taken after the wait, since a queued outcome needs this mutex to finish.
        std::lock_guard lock (mutex);
        // Empties the list, so the next call returns just the newer events.
        return std::exchange (events, {});
    }

    std::mutex mutex;
    std::vector<std::string> events;
    // Declared last and so destroyed first, before the list and mutex that its tasks use.
    utils::TaskSequencer sequencer;
};

std::vector<std::uint8_t> imageOf (std::size_t size)
{
    std::vector<std::uint8_t> image (size);
    // Gives 7, 38, 69 and so on, wrapping at 256: index 8 gives 255 and index 9 gives 30. The
    // pattern repeats after 256 bytes, and a shorter image is the beginning of a longer one.
    for (std::size_t i = 0; i < size; ++i)
        image[i] = (std::uint8_t) (i * 31 + 7);
    return image;
}

/** An updater over a recording device, without the emulator. */
struct RecordedUpdater
{
    RecordedUpdater()
    {
        auto manual = std::make_unique<ManualTimer>();
        // Kept before the move, as the updater owns the timer afterwards; the pointer is good only
        // while the updater lives.
        timer = manual.get();
        updater = std::make_unique<Esp32FirmwareUpdater> (&proxy, &owner, std::move (manual));
    }

    // Category 9, opcode 1 carries a block of bare image bytes, so the request size is the block
    // size. The start command has opcode 0 and is not counted.
    std::vector<std::size_t> blockSizes()
    {
        std::vector<std::size_t> sizes;
        for (const auto& command : recorder.commands)
            if (command.category == 9 && command.opcode == 1)
                sizes.push_back (command.request.size());
        return sizes;
    }

    testing::CommandRecorder recorder;
    // The deleter does nothing because the recorder is a member here and must not be freed by the
    // shared pointer.
    PalDeviceProxy proxy { std::shared_ptr<Pal::Device> (&recorder, [] (Pal::Device*) {}) };
    Owner owner;
    ManualTimer* timer = nullptr;
    // Holds plain pointers to the proxy and owner, so it stands after them and is destroyed before
    // them.
    std::unique_ptr<Esp32FirmwareUpdater> updater;
};
} // namespace

TEST_CASE ("ESP32 updater: words, states and blocks")
{
    // Catch2 runs the test case again for each section, so they all begin with a fresh, idle
    // updater.
    RecordedUpdater r;
    auto& updater = *r.updater;

    SECTION ("only the three words alone count")
    {
        REQUIRE (updater.update (imageOf (3000)));
        // The default time-out, as no other was passed to the constructor.
        CHECK (r.timer->armedSeconds == 60.0);
        // The first two words contain the bit 0x20000000 along with another one. They must not
        // send a block: the updater compares the whole word.
        for (std::uint32_t word : { 0x20000000u | 0x00200000u, 0x60000000u, 0x10000000u, 0u })
            updater.onDeviceNotification (word);
        CHECK (r.blockSizes().empty());
        CHECK (r.owner.taken().empty());
        updater.onDeviceNotification (0x20000000);
        CHECK (r.blockSizes() == std::vector<std::size_t> { 1024 });
    }

    SECTION ("requests beyond the image send nothing")
    {
        REQUIRE (updater.update (imageOf (1500)));
        for (int i = 0; i < 4; ++i)
            updater.onDeviceNotification (Esp32FirmwareUpdater::nextBlockWord);
        // 1500 bytes make one block of 1024 and a rest of 476. The third and fourth requests find
        // nothing left, send nothing and don't fail the transfer.
        CHECK (r.blockSizes() == std::vector<std::size_t> { 1024, 476 });
        updater.onDeviceNotification (Esp32FirmwareUpdater::finishedWord);
        CHECK (r.owner.taken() == std::vector<std::string> { "ESP32: updated" });
        CHECK (updater.getState() == State::Idle);
        // Finishing must also stop the time-out, or it would later fire on a completed transfer.
        CHECK_FALSE (r.timer->isArmed());
    }

    SECTION ("words out of turn are reported and change nothing; the Error word always fails")
    {
        updater.onDeviceNotification (Esp32FirmwareUpdater::nextBlockWord);
        updater.onDeviceNotification (Esp32FirmwareUpdater::finishedWord);
        CHECK (updater.getState() == State::Idle);
        updater.onDeviceNotification (Esp32FirmwareUpdater::errorWord);
        CHECK (updater.getState() == State::Failed);
        // The first two words are reported though no transfer is running, but leave the state
        // Idle. The error word moves even an idle updater to Failed.
        CHECK (r.owner.taken() == std::vector<std::string> { "ESP32: Received next block dcp notification in invalid state", "ESP32: Received finished notification in invalid state", "ESP32: Received error dcp notification" });
        CHECK (r.blockSizes().empty());
    }

    SECTION ("a start during a transfer is refused and the transfer carries on")
    {
        REQUIRE (updater.update (imageOf (2048)));
        updater.onDeviceNotification (Esp32FirmwareUpdater::nextBlockWord);
        // The refusal comes back as the returned error and is also announced to the owner.
        const auto second = updater.update (imageOf (10));
        REQUIRE_FALSE (second);
        CHECK (std::string (second.error().what()) == "Invoked update while already sending firmware");
        CHECK (r.owner.taken() == std::vector<std::string> { "ESP32: Invoked update while already sending firmware" });
        CHECK (r.timer->isArmed());

        updater.onDeviceNotification (Esp32FirmwareUpdater::nextBlockWord);
        CHECK (r.blockSizes() == std::vector<std::size_t> { 1024, 1024 });
        const auto first = imageOf (2048);
        // The second block still holds bytes 1024 to 2047 of the first image, so the refused image
        // of 10 bytes did not replace it or reset the position.
        CHECK (r.recorder.commands.back().request == std::vector<std::uint8_t> (first.begin() + 1024, first.end()));
    }

    SECTION ("a start that does not reach the device fails and leaves the updater ready")
    {
        r.recorder.failEverything = true;
        const auto failed = updater.update (imageOf (100));
        REQUIRE_FALSE (failed);
        CHECK (std::string (failed.error().what()) == "Error updating Esp32 segment");
        // The exact state is left open; what matters is that it isn't Sending, which would refuse
        // the next start.
        CHECK (updater.getState() != State::Sending);
        CHECK_FALSE (r.timer->isArmed());

        r.recorder.failEverything = false;
        REQUIRE (updater.update (imageOf (100)));
        CHECK (updater.getState() == State::Sending);
    }

    SECTION ("a block that does not reach the device ends the transfer at once")
    {
        REQUIRE (updater.update (imageOf (3000)));
        // Switched on after the start has gone through, so the block is the first command to fail.
        r.recorder.failEverything = true;
        updater.onDeviceNotification (Esp32FirmwareUpdater::nextBlockWord);
        CHECK (r.owner.taken() == std::vector<std::string> { "ESP32: Error sending Esp32 firmware block" });
        CHECK (updater.getState() == State::Failed);
        // The failure is reported at once, and no time-out may follow to report it again.
        CHECK_FALSE (r.timer->isArmed());
    }

    SECTION ("without an owner the transfer runs the same")
    {
        auto timer = std::make_unique<ManualTimer>();
        // Shares the proxy with the updater in r, so its blocks show up in the same recorder. That
        // other updater is given no words and sends nothing.
        Esp32FirmwareUpdater alone (&r.proxy, nullptr, std::move (timer));
        REQUIRE (alone.update (imageOf (10)));
        alone.onDeviceNotification (Esp32FirmwareUpdater::nextBlockWord);
        alone.onDeviceNotification (Esp32FirmwareUpdater::finishedWord);
        CHECK (alone.getState() == State::Idle);
        CHECK (r.blockSizes() == std::vector<std::size_t> { 10 });
    }
}

TEST_CASE ("ESP32 updater: its own timer ends a silent transfer")
{
    // The one test of the updater's own worker and timer; the others drive the time by hand.
    testing::CommandRecorder recorder;
    PalDeviceProxy proxy { std::shared_ptr<Pal::Device> (&recorder, [] (Pal::Device*) {}) };
    Owner owner;
    // Without a timer the updater makes its own, here with a time-out of 0.05 seconds in place of
    // 60.
    Esp32FirmwareUpdater updater (&proxy, &owner, nullptr, 0.05);

    REQUIRE (updater.update (imageOf (100)));
    CHECK (updater.getState() == State::Sending);

    std::vector<std::string> events;
    // Polls for up to about 5 seconds (500 times 10 ms) and leaves at the first event, so a slow
    // machine has ample time.
    for (int i = 0; i < 500 && events.empty(); ++i)
    {
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
        events = owner.taken();
    }
    CHECK (events == std::vector<std::string> { "ESP32: Firmware update timed out." });
    CHECK (updater.getState() == State::Failed);
}

TEST_CASE ("ESP32 updater against the emulated device")
{
    testing::EmulatedProtocolDevice f;
    Owner owner;
    auto manual = std::make_unique<ManualTimer>();
    auto* timer = manual.get();
    auto updater = std::make_unique<Esp32FirmwareUpdater> (f.proxy.get(), &owner, std::move (manual));
    // Declared after the updater, so the guard goes first and no word can reach an updater that
    // has been destroyed.
    auto words = f.listen ([&] (std::uint32_t word) { updater->onDeviceNotification (word); });

    // Starts run on the worker that also delivers the words, so the two can't overlap.
    const auto update = [&] (const std::vector<std::uint8_t>& image) { return f.run ([&] { return updater->update (image); }); };
    // Reading empties the owner's list, so the events are gathered here across the looks. If none
    // comes before the wait gives up, the result is empty and the comparison fails.
    const auto outcome = [&] {
        std::vector<std::string> events;
        f.eventually ([&] {
            auto more = owner.taken();
            events.insert (events.end(), more.begin(), more.end());
            return ! events.empty();
        });
        return events;
    };

    SECTION ("an image of 2500 bytes goes as 1024, 1024 and 452 bytes, then Finished")
    {
        const auto image = imageOf (2500);
        REQUIRE (update (image));
        CHECK (outcome() == std::vector<std::string> { "ESP32: updated" });
        CHECK (updater->getState() == State::Idle);

        const auto starts = f.commands (9, 0);
        REQUIRE (starts.size() == 1);
        const auto digest = juce::MD5 (image.data(), image.size()).getRawChecksumData();
        // The start command carries the image size as four bytes, lowest first (2500 is 0x09C4, so
        // C4 09 00 00), followed by the 16 bytes of the MD5 digest.
        std::vector<std::uint8_t> expected { 0xC4, 0x09, 0, 0 };
        expected.insert (expected.end(), static_cast<const std::uint8_t*> (digest.getData()), static_cast<const std::uint8_t*> (digest.getData()) + 16);
        CHECK (starts[0].payload == expected);

        CHECK (f.model->esp32Current()->blockSizes == std::vector<std::size_t> { 1024, 1024, 452 });
        CHECK (f.model->esp32Images() == std::vector<std::vector<std::uint8_t>> { image });
    }

    SECTION ("after the Error word a new start succeeds")
    {
        // Set before the start, because the block goes out on the worker as soon as the device
        // asks for it.
        f.model->failNextEsp32Block();
        REQUIRE (update (imageOf (1500)));
        CHECK (outcome() == std::vector<std::string> { "ESP32: Received error dcp notification" });
        CHECK (updater->getState() == State::Failed);

        REQUIRE (update (imageOf (1500)));
        CHECK (outcome() == std::vector<std::string> { "ESP32: updated" });
        // Both starts reached the device, so the Failed state does not block a new one.
        CHECK (f.model->esp32Starts() == 2);
    }

    SECTION ("after a time-out a new start succeeds")
    {
        f.model->silenceEsp32 (true);
        REQUIRE (update (imageOf (1500)));
        // Makes sure the transfer is under way, with one block sent, before the time is made to
        // run out.
        REQUIRE (f.eventually ([&] { return f.commands (9, 1).size() == 1; }));
        REQUIRE (timer->isArmed());
        timer->fire();
        CHECK (outcome() == std::vector<std::string> { "ESP32: Firmware update timed out." });
        CHECK (updater->getState() == State::Failed);

        f.model->silenceEsp32 (false);
        REQUIRE (update (imageOf (1500)));
        CHECK (outcome() == std::vector<std::string> { "ESP32: updated" });
        // Two starts but one stored image: the one that timed out was not completed.
        CHECK (f.model->esp32Images().size() == 1);
    }
}

TEST_CASE ("ESP32 updater: the emulator's digest agrees with the framework's")
{
    // The sizes sit around MD5's padding limits. Padding adds at least one byte and an 8-byte
    // length, so 55 bytes just fill a 64-byte block, 56 spill into a second one, and 64 fill a
    // block before any padding. An empty input and two sizes of several blocks complete the set.
    for (std::size_t size : { 0u, 1u, 55u, 56u, 64u, 1000u, 2500u })
    {
        const auto bytes = imageOf (size);
        const auto expected = juce::MD5 (bytes.data(), bytes.size()).getRawChecksumData();
        const auto digest = emulator::md5 (bytes);
        CHECK (std::memcmp (digest.data(), expected.getData(), 16) == 0);
    }
}
