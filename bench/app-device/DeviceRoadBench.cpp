/*
 * Times three trips between a Model and an emulated Orbisel Two: a gain set on the Model, a gain
 * set on the device, and a whole attach. The main thread runs the message loop while a driver
 * thread does the measuring in runFigures, posting its Model and mediator changes to the loop with
 * onMessageThread. A Watcher stamps what the Model reports into atomics, which the driver polls
 * with waitFor. A wait that times out ends the run with exit code 1.
 */
#include "TempDeviceDir.h"

#include "emulator/Emulator.h"
#include "emulator/models/OrbiselDevice.h"

#include <orbisel/AdaMediator.h>
#include <orbisel/Model.h>

#include <bench/Program.h>
#include <bench/Statistics.h>

#include <juce_events/juce_events.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <thread>

namespace
{
const char* const help = R"(app-device-bench [runs]: from the Model to an emulated Orbisel Two and back.

The device road's figures, through the platform library and an emulated Orbisel Two, with
the message loop running as in the application:
- a Model gain change until the emulated device holds the new gain;
- a change made on the emulated device until the Model's listener hears it;
- the emulator's start until the attach is done (identity, specification, live state).
Each is printed as median and 99th percentile, and as a ratio to a bare round trip (one
read on the device handle, waited for) measured in the same run.

Runs: 200 (the fewest) or more. Run from the source folder:
  <tree>/bench/app-device/app-device-bench [runs]
)";

using bench::Clock;
using namespace orbisel;

/** Runs a function on the message thread and waits for it. */
template <typename Function>
void onMessageThread (Function&& function)
{
    // The posted function holds references to this frame, so the frame must stay until done is
    // set. Calling this from the message thread would wait forever, as the loop could not reach
    // the message.
    std::atomic<bool> done { false };
    juce::MessageManager::callAsync ([&] {
        function();
        done = true;
    });

    while (! done)
        std::this_thread::yield();
}

template <typename Condition>
bool waitFor (Condition&& condition, std::chrono::seconds guard = std::chrono::seconds (30))
{
    // The condition is tested before the clock, so one that already holds succeeds at once. It
    // runs on the waiting thread, again and again, and must only read what may be read from there.
    const auto deadline = Clock::now() + guard;

    while (! condition())
    {
        if (Clock::now() > deadline)
            return false;

        std::this_thread::yield();
    }

    return true;
}

/** Hears, on the message thread, what the figures wait for. */
struct Watcher : Model::Listener
{
    void preampGainChanged (PreampRole) override
    {
        // Stamped in the callback itself, so the time the driver takes to notice is not part of
        // the figure.
        gainChanged = Clock::now().time_since_epoch().count();
    }

    void deviceAdded() override
    {
        // The hand-over that added the device runs to its end before the next message.
        juce::MessageManager::callAsync ([this] { attached = Clock::now().time_since_epoch().count(); });
    }

    // Clock ticks since the epoch, with 0 for "not heard yet". The driver puts a stamp back to 0
    // before it waits for the next event.
    std::atomic<Clock::rep> gainChanged { 0 };
    std::atomic<Clock::rep> attached { 0 };
};

double microsecondsBetween (Clock::rep from, Clock::rep to)
{
    // Both values must be raw ticks of Clock; with nanosecond ticks, a difference of 1500 gives
    // 1.5.
    return std::chrono::duration<double, std::micro> (Clock::duration (to - from)).count();
}

void report (const char* name, const std::vector<double>& microseconds, const bench::Figures& roundTrip)
{
    // Each percentile is divided by the same percentile of the round trip: a median of 300 us
    // against a median of 100 us prints as 3.0.
    const auto figures = bench::summarise (microseconds);
    std::printf ("%-44s runs %4zu  p50 %10.1f us  p99 %10.1f us  = %7.1f / %7.1f round trips\n",
                 name,
                 microseconds.size(),
                 figures.median,
                 figures.p99,
                 figures.median / roundTrip.median,
                 figures.p99 / roundTrip.p99);
}

int runFigures (int runs, Model& model, Watcher& watcher)
{
    // Declared first so that it is destroyed last, after the mediator and the emulator.
    TempDeviceDir dir;
    std::unique_ptr<AdaMediator> mediator;
    onMessageThread ([&] {
        mediator = std::make_unique<AdaMediator>();
        mediator->setModel (model);
    });

    // The bench keeps its own pointer to the device, to read and set its values directly, past the
    // library under test.
    auto emulated = std::make_shared<emulator::OrbiselDevice> (emulator::OrbiselOptions {});
    emulator::Emulator::Options options;
    options.devices = 0;
    auto emu = std::make_unique<emulator::Emulator> (options);
    emu->addDevice (emulated);

    auto found = mediator->getRegistry().waitForDevice ([] (const ada::Device&) { return true; },
                                                        30);

    // Finding the handle is not enough: the Model's listener must also have heard of the device
    // before gains are timed.
    if (! found || ! waitFor ([&] { return watcher.attached.load() != 0; }))
    {
        std::fprintf (stderr, "no device\n");
        return 1;
    }

    // The bare round trip: a read that asks the device every time.
    const auto roundTrip = bench::measure (runs, [&] { (void) found->getDriverVersion().get(); });
    std::printf ("%-44s runs %4d  p50 %10.1f us  p99 %10.1f us\n", "bare round trip (read on the handle)", runs, roundTrip.median, roundTrip.p99);

    std::vector<double> modelToDevice;
    std::vector<double> deviceToModel;

    for (int run = 0; run < runs; ++run)
    {
        // Gains run 20, 40, 21, 41, 20 and so on, so every value set differs from the one before
        // and each wait needs a real change.
        const auto gain = 20 + run % 2;
        std::atomic<Clock::rep> started { 0 };
        onMessageThread ([&] {
            // Taken on the message thread just before the change, which leaves the wait in the
            // message queue out of the figure.
            started = Clock::now().time_since_epoch().count();
            model.setPreampGainLevel (PreampRole::host, utils::Level::fromDecibels (utils::Decibels (gain)));
        });

        if (! waitFor ([&] { return emulated->value ("preampGainStage") == gain; }))
            return 1;

        modelToDevice.push_back (microsecondsBetween (started, Clock::now().time_since_epoch().count()));

        // Let the device's own report of that change settle before timing the other way.
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
        // Cleared after the pause and before the device changes; otherwise the callback for the
        // Model's own change could pass for the answer to this one.
        watcher.gainChanged = 0;
        const auto deviceGain = 40 + run % 2;
        const auto changed = Clock::now().time_since_epoch().count();
        emulated->setValue ("preampGainStage", deviceGain);

        if (! waitFor ([&] { return watcher.gainChanged.load() != 0; }))
            return 1;

        deviceToModel.push_back (microsecondsBetween (changed, watcher.gainChanged));
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }

    report ("Model gain change to device member", modelToDevice, roundTrip);
    report ("device change to Model callback", deviceToModel, roundTrip);

    // The whole attach, from a new emulator process's start to the end of the hand-over.
    found.reset();
    std::vector<double> attach;

    for (int run = 0; run < runs; ++run)
    {
        emu.reset();

        // The Model must have let go of the last device first, or its departure would run into the
        // timed attach.
        if (! waitFor ([&] { return ! model.hasDevice(); }))
            return 1;

        watcher.attached = 0;
        const auto start = Clock::now().time_since_epoch().count();
        emu = std::make_unique<emulator::Emulator> (options);
        emu->addDevice (std::make_shared<emulator::OrbiselDevice> (emulator::OrbiselOptions {}));

        if (! waitFor ([&] { return watcher.attached.load() != 0; }))
            return 1;

        attach.push_back (microsecondsBetween (start, watcher.attached));
    }

    report ("emulator start to attached device", attach, roundTrip);

    emu.reset();
    // The mediator was made on the message thread and goes there too, while the loop still runs:
    // main stops it only after this function returns.
    onMessageThread ([&] { mediator.reset(); });
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    if (bench::answersHelp (argc, argv, help))
        return 0;

    // Fewer than 200, or text that is no number, becomes 200; "500" stays 500.
    const int runs = argc > 1 ? std::max (200, std::atoi (argv[1])) : 200;

    juce::ScopedJuceInitialiser_GUI juce;
    Model model;
    Watcher watcher;
    model.addListener (&watcher);

    // A plain int is enough: the driver writes it before it ends, and main reads it only after the
    // join.
    int result = 1;
    std::thread driver ([&] {
                            result = runFigures (runs, model, watcher);
                            juce::MessageManager::callAsync ([] { juce::MessageManager::getInstance()->stopDispatchLoop(); }); });

    // Blocks until the driver's last message stops the loop. The driver needs the loop running, so
    // the join has to come after it.
    juce::MessageManager::getInstance()->runDispatchLoop();
    driver.join();
    model.removeListener (&watcher);
    return result;
}
