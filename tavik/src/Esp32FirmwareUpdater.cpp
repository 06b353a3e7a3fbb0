/*
 * Sends a firmware image to the ESP32 at the pace the device sets. update hands the image to the
 * state machine, arms the time-out and sends the start command; from then on the device's
 * notification words make the machine send the next block, finish or fail. The machine reports
 * back through its delegate calls, which run while the updater's mutex is held and so must not
 * take it again. The owner hears of the outcome through listener events.
 */
#include "tavik/Esp32FirmwareUpdater.h"

#include <Pal/Device.h>
#include <juce_cryptography/juce_cryptography.h>

#include <algorithm>
#include <cstring>

namespace tavik
{
using Event = Esp32FirmwareUpdateStateMachine::Event;
using State = Esp32FirmwareUpdateStateMachine::State;

// Does not look at the current state: a transfer under way would lose its image and position, so
// update refuses a second start beforehand.
void Esp32FirmwareUpdateStateMachine::start (std::vector<std::uint8_t> newImage)
{
    image = std::move (newImage);
    state = State::Sending;
    nextBlock = 0;
}

// Failed does not block a new transfer; update turns one away only while Sending.
void Esp32FirmwareUpdateStateMachine::fail()
{
    state = State::Failed;
    nextBlock = 0;
}

void Esp32FirmwareUpdateStateMachine::handleEvent (Event event)
{
    switch (event)
    {
        case Event::NextBlock:
            sendNextBlock();
            break;

        case Event::Finished:
            if (state != State::Sending)
            {
                delegate->onError (ada::Error { std::make_exception_ptr (ada::Exception ("Received finished notification in invalid state")) });
                break;
            }
            // The delegate is told while the state is still Sending; Idle follows once it returns.
            delegate->onFinished();
            state = State::Idle;
            nextBlock = 0;
            break;

        case Event::Error:
            // Unlike the other two events this one is taken in every state, so an error word
            // leaves the machine Failed even when it was Idle.
            delegate->onError (ada::Error { std::make_exception_ptr (ada::Exception ("Received error dcp notification")) });
            fail();
            break;
    }
}

void Esp32FirmwareUpdateStateMachine::sendNextBlock()
{
    if (state != State::Sending)
    {
        delegate->onError (ada::Error { std::make_exception_ptr (ada::Exception ("Received next block dcp notification in invalid state")) });
        return;
    }

    // A request beyond the last block gets nothing: the device owes us its Finished word.
    const auto begin = nextBlock * blockSize;
    if (begin >= image.size())
        return;

    // The last block is cut to what remains: with a blockSize of 1000, an image of 2500 bytes goes
    // out as 1000, 1000 and 500.
    const auto end = std::min<std::uint64_t> (begin + blockSize, image.size());
    const std::vector<std::uint8_t> block (image.begin() + (std::ptrdiff_t) begin, image.begin() + (std::ptrdiff_t) end);
    // Moved on before the call, because a failed send calls fail() from inside sendBlock and sets
    // the position back to 0; counting afterwards would leave it at 1.
    ++nextBlock;
    delegate->sendBlock (block);
}

namespace
{
    // Used when no timer is injected. It works on a sequencer it does not own, which therefore has
    // to outlive it.
    class SequencedTimeout : public Esp32FirmwareUpdater::Timer
    {
    public:
        explicit SequencedTimeout (utils::TaskSequencer& sequencer)
            : timer (sequencer)
        {
        }

        void startOnce (double seconds, std::function<void()> task) override
        {
            timer.startOnce (seconds, std::move (task));
        }
        void stop() override
        {
            timer.stop();
        }

    private:
        utils::SequencedTimer timer;
    };

    ada::Error errorOf (const char* message)
    {
        return ada::Error { std::make_exception_ptr (ada::Exception (message)) };
    }
} // namespace

Esp32FirmwareUpdater::Esp32FirmwareUpdater (Pal::Device* palDevice,
                                            ada::Device::Implementation* ownerDevice,
                                            std::unique_ptr<Timer> injectedTimer,
                                            double timeout)
    : words ({ { nextBlockWord, Event::NextBlock }, { finishedWord, Event::Finished }, { errorWord, Event::Error } })
    , device (palDevice)
    , owner (ownerDevice)
    , timeoutSeconds (timeout)
{
    if (injectedTimer)
        timer = std::move (injectedTimer);
    else
    {
        sequencer = std::make_unique<utils::TaskSequencer>();
        timer = std::make_unique<SequencedTimeout> (*sequencer);
    }
}

Esp32FirmwareUpdater::~Esp32FirmwareUpdater()
{
    // The timer posts onto the sequencer: it goes first.
    timer.reset();
    sequencer.reset();
}

// Success means only that the device took the start command; the outcome of the transfer comes
// later through the owner's events. A failed start is returned but not raised as an event, while a
// call during a transfer does both.
ada::Result<void> Esp32FirmwareUpdater::update (const std::vector<std::uint8_t>& image)
{
    std::lock_guard lock (mutex);

    if (machine.getState() == State::Sending)
    {
        // The transfer under way keeps its image, its position and its time-out.
        auto error = errorOf ("Invoked update while already sending firmware");
        report (error);
        return tl::unexpected (error);
    }

    const auto failedStart = [this] {
        timer->stop();
        machine.fail();
        return tl::unexpected (errorOf ("Error updating Esp32 segment"));
    };

    try
    {
        machine.start (image);
        // The number tells transfers apart: a time-out of transfer 1 that gets the mutex only
        // after transfer 2 has begun finds 1 against 2 and does nothing.
        const auto thisTransfer = ++transfer;
        // Armed once for the whole transfer; the blocks do not extend it.
        timer->startOnce (timeoutSeconds, [this, thisTransfer] { timedOut (thisTransfer); });

        const auto digest = juce::MD5 (image.data(), image.size()).getRawChecksumData();
        // The request is the image size in four bytes, lowest first, then the 16 bytes of the MD5.
        // A size of 0x00012345 is sent as 45 23 01 00.
        std::uint8_t request[20] = {};
        const auto size = (std::uint32_t) image.size();
        for (int i = 0; i < 4; ++i)
            request[i] = (std::uint8_t) (size >> (8 * i));
        std::memcpy (request + 4, digest.getData(), std::min<std::size_t> (16, digest.getSize()));

        if (device->sendCommand (category, startCommand, request, sizeof (request), nullptr, nullptr) != 0)
            return failedStart();
    }
    catch (...)
    {
        return failedStart();
    }

    return {};
}

void Esp32FirmwareUpdater::onDeviceNotification (std::uint32_t word)
{
    // Words outside the map belong to others and are dropped before the mutex is taken.
    const auto found = words.find (word);
    if (found == words.end())
        return;

    std::lock_guard lock (mutex);
    machine.handleEvent (found->second);
}

State Esp32FirmwareUpdater::getState() const
{
    std::lock_guard lock (mutex);
    return machine.getState();
}

// Reached from the machine's sendNextBlock with the mutex already held by onDeviceNotification.
void Esp32FirmwareUpdater::sendBlock (const std::vector<std::uint8_t>& block)
{
    // A block the device never got would leave both sides waiting for the time-out.
    if (device->sendCommand (category, blockCommand, block.data(), block.size(), nullptr, nullptr) != 0)
    {
        onError (errorOf ("Error sending Esp32 firmware block"));
        machine.fail();
    }
}

void Esp32FirmwareUpdater::onFinished()
{
    timer->stop();
    report (std::nullopt);
}

void Esp32FirmwareUpdater::onError (ada::Error error)
{
    timer->stop();
    report (std::move (error));
}

// An empty error stands for success. Without an owner there is nobody to tell, and the call does
// nothing.
void Esp32FirmwareUpdater::report (std::optional<ada::Error> error)
{
    if (owner == nullptr)
        return;

    const ada::FirmwareSegment segment { "ESP32" };
    if (error)
        owner->raise (&ada::DeviceListener::firmwareSegmentUpdateFailed, segment, *error);
    else
        owner->raise (&ada::DeviceListener::firmwareSegmentUpdated, segment);
}

// Comes from the timer and not from the machine, so it takes the mutex itself. The timer needs no
// stop, having just fired its single shot.
void Esp32FirmwareUpdater::timedOut (std::uint64_t timedOutTransfer)
{
    std::lock_guard lock (mutex);

    // Only the transfer this time-out was armed for, and only while it still runs.
    if (timedOutTransfer != transfer || machine.getState() != State::Sending)
        return;

    machine.fail();
    report (errorOf ("Firmware update timed out."));
}
} // namespace tavik
