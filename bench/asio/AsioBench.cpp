/*
 * Streams audio through the USB driver module against an emulated device in the same process and
 * reports how steady and how costly its buffer switches are. main loads the module, prints the
 * floors (thread wake-ups and timer lateness), then calls run for each cell and for the long runs.
 * run resets the global recorder, starts a stream, takes two marks from outside the event thread
 * and turns recorder and marks into Figures. onSwitch fills the recorder on the event thread, so
 * the recorder must be ready before the stream starts and its results are evaluated after the
 * stop.
 */
#include <emulator/audio/AudioInterface.h>
#include <platform/Asio.h>
#include <platform/Threads.h>

#include <bench/ProcessThreads.h>
#include <bench/Program.h>
#include <bench/Statistics.h>
#include <testing/RealTime.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <filesystem>
#include <fstream>
#include <pthread.h>
#include <sched.h>
#include <sstream>
#include <string>
#include <sys/eventfd.h>
#include <thread>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace
{
const char* const help = R"(asio-bench [--seconds N] [--runs N] [--long N] [--frames 32,64] [--channels 2,32]
           [--rates 48000,96000] [--long-frames 32] [--clock-spin 0|1]
           [--in-thread-cpu 0|1] [--threads 0|1] [--posted-waits 0|1]

Buffer-switch timing of the USB driver build streaming from the emulated kernel's clock, in
one process: the event thread's CPU time per switch (read from outside that thread, so the
figure holds none of the bench's own cost) and the deviation of the switch interval
from the nominal period, both also as a share of the period; switches more than half a
period late, periods the kernel owed a stream (no wait outstanding when they ended), periods
that never reached it (missed or skipped by the clock) and input frames lost on the way; the
event thread's context switches per switch (ctx) and the emulated clock's own CPU per period;
all next to the floors measured in the same run: the cost of one eventfd ping-pong between
two threads, and how late a real-time thread wakes from an absolute-deadline sleep.

--in-thread-cpu 1 also reads the thread's CPU clock inside every switch, as the bench once
did: the median of those per-switch readings (which include the read) in a column of its own.
--posted-waits 0 has the emulated kernel take every renewed wait as a datagram, as it did
before it picked them up on its clock's period.
--threads 1 prints, for each cell's first run, every thread of the process that used CPU in
the measured window: its CPU and context switches per switch, by scheduling priority.

Each cell (frames x channels x rate) runs N seconds (3), N times (3); the long run takes
--long seconds (60; 0 leaves it out). Run from the source folder:
  <tree>/bench/asio/asio-bench [options]
)";

const GUID usbClassId { 0xAC4D0455, 0x50D7, 0x4498, { 0xB3, 0xCD, 0x9A, 0x41, 0xD1, 0x30, 0xB7, 0x59 } };

// Serves wall time and CPU time alike: the clock may be the monotonic one, the calling thread's
// CPU clock or the CPU clock of another thread.
std::int64_t nowNs (clockid_t clock)
{
    timespec now {};
    ::clock_gettime (clock, &now);
    return static_cast<std::int64_t> (now.tv_sec) * 1000000000 + now.tv_nsec;
}

// The first three fields are the averages over 1, 5 and 15 minutes; if the file cannot be read
// they stay empty.
std::string loadAverage()
{
    std::ifstream in ("/proc/loadavg");
    std::string one, five, fifteen;
    in >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

// ---- the floor: one eventfd ping-pong between two threads -----------------------------

struct Floor
{
    // The round-trip figures are wall time for two wakes; the CPU figure is per single wake,
    // averaged over both threads.
    double roundTripUs = 0, roundTripP99Us = 0, cpuPerWakeUs = 0;
};

// Two threads at the scheduling the event thread gets (real-time when permitted) wake each
// other through two eventfds; a round trip is two wakes. On one CPU or on two: a wake-up that
// crosses CPUs costs an inter-processor interrupt, which a virtual machine makes dear.
Floor measureFloor (int roundTrips, bool realTime, bool oneCpu)
{
    // One eventfd per direction: each thread blocks on its own until the other writes, so the two
    // strictly take turns.
    const int ping = ::eventfd (0, EFD_CLOEXEC), pong = ::eventfd (0, EFD_CLOEXEC);
    cpu_set_t allowed;
    CPU_ZERO (&allowed);
    // Starts from the CPUs this process may use, since pinning to one outside that set, as in a
    // container, would fail.
    sched_getaffinity (0, sizeof (allowed), &allowed);
    std::vector<int> cpus;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET (cpu, &allowed))
            cpus.push_back (cpu);
    std::atomic<int> next { 0 };
    auto raise = [&] {
        // Both threads run this at about the same time, so the counter that tells them apart is
        // atomic. With oneCpu both take index 0 and land on the same CPU.
        const int index = oneCpu ? 0 : next++;
        if (! cpus.empty())
        {
            cpu_set_t one;
            CPU_ZERO (&one);
            // Counts from the end of the list: with CPUs 0 to 7 allowed, index 0 gets CPU 7 and
            // index 1 gets CPU 6. If a single CPU is allowed, the modulo puts both threads on it.
            CPU_SET (cpus[cpus.size() - 1 - static_cast<std::size_t> (index) % cpus.size()], &one);
            pthread_setaffinity_np (pthread_self(), sizeof (one), &one);
        }
        if (! realTime)
            return;
        sched_param parameters {};
        parameters.sched_priority = 80;
        pthread_setschedparam (pthread_self(), SCHED_FIFO, &parameters);
    };
    std::int64_t echoCpu = 0;
    std::thread echo ([&] {
        // Pinning and priority come before the first CPU reading, so their cost is not charged to
        // the wakes.
        raise();
        const auto cpuStart = nowNs (CLOCK_THREAD_CPUTIME_ID);
        std::uint64_t value = 0;
        for (int i = 0; i < roundTrips; ++i)
        {
            if (::read (ping, &value, sizeof (value)) != sizeof (value))
                break;
            // The read replaced `value` with the counter it took and reset that counter to zero;
            // writing exactly 1 makes one wake for the other side.
            value = 1;
            if (::write (pong, &value, sizeof (value)) != sizeof (value))
                break;
        }
        echoCpu = nowNs (CLOCK_THREAD_CPUTIME_ID) - cpuStart;
    });

    std::vector<double> times;
    // Reserved ahead so that storing a time does not reallocate in the middle of the round trips.
    times.reserve (static_cast<std::size_t> (roundTrips));
    std::int64_t callerCpu = 0;
    std::thread caller ([&] {
        raise();
        const auto cpuStart = nowNs (CLOCK_THREAD_CPUTIME_ID);
        std::uint64_t value = 1;
        for (int i = 0; i < roundTrips; ++i)
        {
            const auto start = nowNs (CLOCK_MONOTONIC);
            value = 1;
            if (::write (ping, &value, sizeof (value)) != sizeof (value) || ::read (pong, &value, sizeof (value)) != sizeof (value))
                break;
            times.push_back (static_cast<double> (nowNs (CLOCK_MONOTONIC) - start) / 1000.0);
        }
        callerCpu = nowNs (CLOCK_THREAD_CPUTIME_ID) - cpuStart;
    });
    // The joins must come before the results are used: `times` and the two CPU sums are plain
    // variables written by the threads.
    caller.join();
    echo.join();
    ::close (ping);
    ::close (pong);

    Floor floor;
    floor.roundTripUs = bench::percentile (times, 0.5);
    floor.roundTripP99Us = bench::percentile (times, 0.99);
    // A round trip wakes each thread once, hence the factor 2: 60 ms of CPU for 10000 round trips
    // is 60000 us over 20000 wakes, or 3 us each.
    floor.cpuPerWakeUs = static_cast<double> (callerCpu + echoCpu) / 1000.0 / (2.0 * roundTrips);
    return floor;
}

// ---- the floor of a thread that only waits ------------------------------------------------

// A thread at the event thread's scheduling waits on an eventfd that a thread at the emulated
// clock's scheduling, on the same CPU, writes once a period after an absolute-deadline sleep:
// the waiter's CPU per wake is what one wake costs a thread that does nothing else, the least
// an event thread woken once per switch can cost. Read from outside the waiter.
double measureWaitOnlyFloor (double periodUs, int wakes, bool realTime)
{
    const int signal = ::eventfd (0, EFD_CLOEXEC);
    std::atomic<pthread_t> waiterThread {};
    std::atomic<bool> waiting { false };
    std::thread waiter ([&] {
        // The scheduling is changed before the thread announces itself, so the waker's first CPU
        // reading comes after that work.
        if (realTime)
            platform::realtime::enter (platform::realtime::timeCriticalPriority);
        waiterThread = pthread_self();
        // Set after the thread id, so whoever sees `waiting` true also finds the id in place.
        waiting = true;
        // A read takes every write since the last one: counted, not assumed one by one.
        std::uint64_t value = 0, seen = 0;
        // Two writes that fall together are read as one value of 2. Adding the values up instead
        // of counting reads lets the loop end even when wakes merge.
        while (seen < static_cast<std::uint64_t> (wakes))
        {
            if (::read (signal, &value, sizeof (value)) != sizeof (value))
                break;
            seen += value;
        }
    });
    while (! waiting)
        std::this_thread::yield();
    // The clock belongs to a living thread. The waiter is sure to be alive here, because it cannot
    // leave its loop before the waker has written.
    clockid_t waiterClock {};
    ::pthread_getcpuclockid (waiterThread.load(), &waiterClock);
    std::int64_t cpuBefore = 0, cpuAfter = 0;
    std::thread waker ([&] {
        if (realTime)
            platform::realtime::enter (platform::realtime::emulatedClockPriority);
        const auto periodNs = static_cast<std::int64_t> (periodUs * 1000.0);
        auto deadline = nowNs (CLOCK_MONOTONIC) + periodNs;
        cpuBefore = nowNs (waiterClock);
        // Each deadline is the previous deadline plus one period, not the wake-up time plus one,
        // so lateness does not build up over the run.
        for (int i = 0; i < wakes; ++i, deadline += periodNs)
        {
            const timespec when { static_cast<time_t> (deadline / 1000000000), static_cast<long> (deadline % 1000000000) };
            // The call returns its error instead of setting errno. After a signal the same
            // absolute deadline can simply be waited for again.
            while (::clock_nanosleep (CLOCK_MONOTONIC, TIMER_ABSTIME, &when, nullptr) == EINTR)
                continue;
            // Read before the last write, because after it the waiter may finish and its CPU clock
            // go with it.
            if (i == wakes - 1)
                cpuAfter = nowNs (waiterClock);
            const std::uint64_t one = 1;
            if (::write (signal, &one, sizeof (one)) != sizeof (one))
                break;
        }
    });
    waker.join();
    waiter.join();
    ::close (signal);
    // Only the wakes between the two readings count, one fewer than were sent: 6000 wakes divide
    // by 5999. The max keeps a single wake from dividing by zero.
    return static_cast<double> (cpuAfter - cpuBefore) / 1000.0 / std::max (1, wakes - 1);
}

// ---- the timer floor: lateness of absolute-deadline wake-ups ----------------------------

struct TimerFloor
{
    // Three figures of wake-up lateness, then the 99th percentile of how far the interval between
    // two wakes strays from the period.
    double lateP50Us = 0, lateP99Us = 0, lateMaxUs = 0, intervalP99Us = 0;
};

// A thread at the emulated clock's scheduling and CPU sleeps to absolute deadlines one period
// apart, as the clock does; no buffer switch can be steadier than this wake-up. The interval
// figure is the one the switches are judged by: |interval - period|, from lateness alone.
TimerFloor measureTimerFloor (double periodUs, double seconds, bool realTime)
{
    std::vector<double> lateness;
    std::thread sleeper ([&] {
        if (realTime)
            platform::realtime::enter (platform::realtime::emulatedClockPriority);
        const auto periodNs = static_cast<std::int64_t> (periodUs * 1000.0);
        // The number of deadlines that fit the time: 2 s at a period of 1000 us gives 2000.
        const auto count = static_cast<std::size_t> (seconds * 1e6 / periodUs);
        // Without this the vector would grow inside the timed loop, and copying it could make a
        // later wake-up late.
        lateness.reserve (count);
        auto deadline = nowNs (CLOCK_MONOTONIC) + periodNs;
        for (std::size_t i = 0; i < count; ++i, deadline += periodNs)
        {
            const timespec when { static_cast<time_t> (deadline / 1000000000), static_cast<long> (deadline % 1000000000) };
            while (::clock_nanosleep (CLOCK_MONOTONIC, TIMER_ABSTIME, &when, nullptr) == EINTR)
                continue;
            lateness.push_back (static_cast<double> (nowNs (CLOCK_MONOTONIC) - deadline) / 1000.0);
        }
    });
    sleeper.join();

    TimerFloor floor;
    floor.lateP50Us = bench::percentile (lateness, 0.5);
    floor.lateP99Us = bench::percentile (lateness, 0.99);
    floor.lateMaxUs = bench::percentile (lateness, 1.0);
    std::vector<double> deviation;
    // The interval between two wakes is the period plus the difference in their lateness, so the
    // period cancels out: 5 us late and then 12 us late is a deviation of 7 us.
    for (std::size_t i = 1; i < lateness.size(); ++i)
        deviation.push_back (std::abs (lateness[i] - lateness[i - 1]));
    floor.intervalP99Us = bench::percentile (deviation, 0.99);
    return floor;
}

// ---- streaming ------------------------------------------------------------------------

bool inThreadCpu = false, threadReport = false;

// One global, because the ASIO callbacks carry no pointer of the host's own. The event thread
// writes it while a stream runs; run resets it before each start.
struct Recorder
{
    std::vector<std::int64_t> wall, cpu; // per switch, reserved up front (cpu only in-thread)
    // Both the index of the next entry and the sign to other threads of how many switches are
    // complete.
    std::atomic<std::size_t> count { 0 };
    // The event thread, as its first switch finds it: its CPU clock is read from outside.
    pthread_t eventThread {};
    // 0 until the first switch has happened. markNow takes a non-zero value as proof that
    // eventThread is set as well.
    std::atomic<pid_t> eventTid { 0 };
    // Points at the buffer list local to run, so it is valid only while that call's stream exists.
    std::vector<ASIOBufferInfo>* infos = nullptr;
    std::int32_t bufferSize = 0;
    std::uint32_t lastFrame = 0;
    bool haveFrame = false;
    std::uint64_t lostFrames = 0;
} recorder;

void onSwitch (std::int32_t half)
{
    // Relaxed is enough here: the count is raised by this same thread, and run resets it before
    // the stream starts.
    const auto index = recorder.count.load (std::memory_order_relaxed);
    if (index == 0)
    {
        // The handle is written first and the tid stored with release after it, so a thread that
        // loads the tid with acquire can use the handle.
        recorder.eventThread = pthread_self();
        recorder.eventTid.store (static_cast<pid_t> (::gettid()), std::memory_order_release);
    }
    // Beyond the reserved size a switch is still counted but its times are dropped; growing a
    // vector on the event thread would disturb what is measured.
    if (index < recorder.wall.size())
    {
        // Taken before the samples are scanned, so the length of that scan does not shift this
        // switch's own time stamp.
        recorder.wall[index] = nowNs (CLOCK_MONOTONIC);
        if (inThreadCpu)
            recorder.cpu[index] = nowNs (CLOCK_THREAD_CPUTIME_ID);
    }
    // Input channel 0 carries the emulator's frame counter: a jump is a lost period.
    for (const auto& info : *recorder.infos)
        if (info.isInput && info.channelNum == 0)
        {
            // `half` picks which of the channel's two buffers belongs to this switch.
            const auto* samples = static_cast<const std::int32_t*> (info.buffers[half]);
            for (std::int32_t i = 0; i < recorder.bufferSize; ++i)
            {
                // Drops the sign extension and keeps the lower 24 bits, which carry the counter.
                const auto frame = static_cast<std::uint32_t> (samples[i]) & 0xFFFFFFu;
                // Going from frame 100 to 133 means that 32 frames, 101 to 132, did not arrive.
                // The first frame of a stream has no predecessor and counts as no loss.
                if (recorder.haveFrame && frame > recorder.lastFrame + 1)
                    recorder.lostFrames += frame - recorder.lastFrame - 1;
                recorder.haveFrame = true;
                // The highest frame seen is kept, so an older or repeated buffer does not make the
                // next good one look like a gap.
                recorder.lastFrame = std::max (recorder.lastFrame, frame);
            }
        }
    // Raised last and with release: a thread that reads this count with acquire also sees the
    // entries written for those switches.
    recorder.count.fetch_add (1, std::memory_order_release);
}

void bufferSwitch (std::int32_t half, ASIOBool)
{
    onSwitch (half);
}
ASIOTime* bufferSwitchTimeInfo (ASIOTime* time, std::int32_t half, ASIOBool)
{
    // Does the same as bufferSwitch, so the recording is equal whichever of the two callbacks the
    // driver uses.
    onSwitch (half);
    return time;
}
void sampleRateDidChange (ASIOSampleRate)
{
}
std::int32_t asioMessage (std::int32_t selector, std::int32_t, void*, double*)
{
    // Answering 1 tells the driver that this host has a bufferSwitchTimeInfo callback; other
    // questions get 0, for not supported.
    return selector == kAsioSupportsTimeInfo ? 1 : 0;
}
ASIOCallbacks callbacks { bufferSwitch, sampleRateDidChange, asioMessage, bufferSwitchTimeInfo };

using bench::percentile;

// ---- per-thread figures, read from outside the threads --------------------------------

struct ThreadUsage
{
    // Running totals since the thread began, so a figure for a stretch of time is the difference
    // of two readings.
    std::int64_t cpuNs = 0;
    bench::ContextSwitches switches;
    int priority = 0; // SCHED_FIFO priority; 0 for an ordinary thread
};

int realTimePriorityOf (pid_t tid)
{
    sched_param parameters {};
    // Another policy or a failed query gives 0, which the report shows as an ordinary thread.
    return ::sched_getscheduler (tid) == SCHED_FIFO && ::sched_getparam (tid, &parameters) == 0 ? parameters.sched_priority : 0;
}

// Every thread of the process: CPU time (the scheduler's sum, the thread CPU clock's source).
std::vector<std::pair<pid_t, ThreadUsage>> readAllThreads()
{
    std::vector<std::pair<pid_t, ThreadUsage>> threads;
    for (const auto tid : bench::threadsOfThisProcess())
    {
        ThreadUsage usage;
        std::ifstream in ("/proc/self/task/" + std::to_string (tid) + "/schedstat");
        // The first field of schedstat is the time spent on a CPU in nanoseconds. A thread that
        // ended after the listing has no file left and is passed over.
        if (! (in >> usage.cpuNs))
            continue;
        usage.switches = bench::contextSwitchesOf (tid);
        usage.priority = realTimePriorityOf (tid);
        threads.emplace_back (tid, usage);
    }
    return threads;
}

// The event thread's state at one moment of a run.
struct Mark
{
    std::size_t switches = 0;
    ThreadUsage event;
    std::vector<std::pair<pid_t, ThreadUsage>> all; // with --threads
};

Mark markNow()
{
    Mark mark;
    // The slow walk through all threads comes first, so the switch count and the event thread's
    // CPU time below are read close together.
    if (threadReport)
        mark.all = readAllThreads();
    mark.switches = recorder.count.load (std::memory_order_acquire);
    // If no switch has happened yet, the event figures stay 0, and run then leaves its per-switch
    // figures at 0 too.
    if (const auto tid = recorder.eventTid.load (std::memory_order_acquire); tid != 0)
    {
        clockid_t clock {};
        // Asks for the other thread's CPU clock and reads it from here, which costs the event
        // thread nothing.
        if (::pthread_getcpuclockid (recorder.eventThread, &clock) == 0)
            mark.event.cpuNs = nowNs (clock);
        mark.event.switches = bench::contextSwitchesOf (tid);
    }
    return mark;
}

void printThreads (const Mark& from, const Mark& to)
{
    const auto switches = static_cast<double> (to.switches - from.switches);
    // Everything below is divided by the switches between the marks, so a window without switches
    // prints nothing.
    if (switches <= 0)
        return;
    const auto eventTid = recorder.eventTid.load();
    for (const auto& [tid, after] : to.all)
    {
        const auto before = std::find_if (from.all.begin(), from.all.end(), [tid = tid] (const auto& t) { return t.first == tid; });
        // Threads are matched by tid. One that appeared after the first mark starts from zero, so
        // all its CPU time falls into the window.
        const auto base = before != from.all.end() ? before->second : ThreadUsage {};
        const double cpuUs = static_cast<double> (after.cpuNs - base.cpuNs) / 1000.0 / switches;
        // Leaves out threads that hardly ran: 30 us over 1000 switches is 0.03 us per switch and
        // is not shown.
        if (cpuUs < 0.05)
            continue;
        std::printf ("      thread %d (SCHED_FIFO %2d)%s: cpu/switch %5.2f us, ctx/switch %.2f voluntary + %.2f involuntary\n",
                     static_cast<int> (tid),
                     after.priority,
                     tid == eventTid ? " event thread" : "",
                     cpuUs,
                     static_cast<double> (after.switches.voluntary - base.switches.voluntary) / switches,
                     static_cast<double> (after.switches.involuntary - base.switches.involuntary) / switches);
    }
}

struct Figures
{
    double periodUs = 0;
    std::vector<double> deviationUs;   // |interval - nominal| per switch
    // Stays empty unless the in-thread reading is switched on.
    std::vector<double> inThreadCpuUs; // event-thread CPU clock read in each switch (--in-thread-cpu)
    double cpuPerSwitchUs = 0;         // event-thread CPU time per switch in the measured window
    std::size_t switches = 0, late = 0;
    // Of these, the first two and lostFrames are filled by run and printed; kernelMissed adds the
    // clock's missed events and dropped periods together.
    std::uint64_t kernelMissed = 0, kernelLate = 0, kernelDropped = 0, lostFrames = 0;
    double clockCpuUs = 0;         // the emulated clock's CPU per period
    double sleepsPerSwitch = 0;    // voluntary context switches of the event thread
    double preemptedPerSwitch = 0; // involuntary ones
};

bool clockSpin = false, postedWaits = true;

Figures run (IClassFactory& factory, int bufferSize, int channels, std::uint32_t rate, double seconds, bool printThreadsOfRun = false)
{
    emulator::audio::AudioConfig config;
    config.clockSpin = clockSpin;
    config.postedWaits = postedWaits;
    config.sampleRate = rate;
    config.numInputs = config.numOutputs = static_cast<std::uint32_t> (channels);
    // The lists are cleared and filled again so that there is exactly one name for each configured
    // channel.
    config.inputNames.clear();
    config.outputNames.clear();
    for (int c = 0; c < channels; ++c)
    {
        config.inputNames.push_back ("In " + std::to_string (c + 1));
        config.outputNames.push_back ("Out " + std::to_string (c + 1));
    }
    // The device must exist before the driver is created, which looks for it in init, and it
    // outlives the driver because Release comes before the end of this function.
    emulator::audio::AudioInterface device (emulator::audio::usbInterfaceClass, "bench", config);

    IASIO* driver = nullptr;
    if (FAILED (factory.CreateInstance (nullptr, usbClassId, reinterpret_cast<void**> (&driver))) || ! driver->init (nullptr))
    {
        std::fprintf (stderr, "asio-bench: the driver does not initialise\n");
        std::exit (1);
    }
    std::vector<ASIOBufferInfo> infos;
    // Inputs come first, then outputs: two channels give input 0, input 1, output 0, output 1.
    for (int direction = 1; direction >= 0; --direction)
        for (int n = 0; n < channels; ++n)
            infos.push_back ({ direction ? ASIOTrue : ASIOFalse, n, { nullptr, nullptr } });
    const double period = bufferSize / static_cast<double> (rate);
    // Room for half as many switches again as are expected, and 64 more: 3 s of 32 frames at 48000
    // Hz is 4500 periods and about 6800 entries.
    const auto capacity = static_cast<std::size_t> (seconds / period * 1.5) + 64;
    // The reset has to be finished before createBuffers and start, because the event thread writes
    // to the recorder from its first switch on.
    recorder.wall.assign (capacity, 0);
    recorder.cpu.assign (inThreadCpu ? capacity : 0, 0);
    recorder.count = 0;
    recorder.eventTid = 0;
    recorder.infos = &infos;
    recorder.bufferSize = bufferSize;
    recorder.haveFrame = false;
    recorder.lastFrame = 0;
    recorder.lostFrames = 0;

    if (driver->createBuffers (infos.data(), static_cast<std::int32_t> (infos.size()), bufferSize, &callbacks) != ASE_OK
        || driver->start() != ASE_OK)
    {
        std::fprintf (stderr, "asio-bench: the stream does not start\n");
        std::exit (1);
    }
    // The window leaves out the stream's first and last moments: CPU and context switches of
    // the event thread between its two ends, divided by the switches in between.
    std::this_thread::sleep_for (std::chrono::duration<double> (seconds * 0.05));
    const auto from = markNow();
    std::this_thread::sleep_for (std::chrono::duration<double> (seconds * 0.9));
    const auto to = markNow();
    std::this_thread::sleep_for (std::chrono::duration<double> (seconds * 0.05));
    // The stream is stopped before its buffers go, and the recorded intervals are evaluated after
    // both, when no further switch comes in.
    driver->stop();
    driver->disposeBuffers();

    Figures figures;
    figures.periodUs = period * 1e6;
    // The count may exceed the reserved size, but only the entries that fit hold times.
    figures.switches = std::min (recorder.count.load (std::memory_order_acquire), capacity);
    const double nominalNs = period * 1e9;
    for (std::size_t i = 1; i < figures.switches; ++i)
    {
        // The first switch has no interval, so n switches give n - 1. These cover the whole
        // stream, unlike the CPU figures, which cover the marked window.
        const auto interval = static_cast<double> (recorder.wall[i] - recorder.wall[i - 1]);
        figures.deviationUs.push_back (std::abs (interval - nominalNs) / 1000.0);
        if (inThreadCpu)
            figures.inThreadCpuUs.push_back (static_cast<double> (recorder.cpu[i] - recorder.cpu[i - 1]) / 1000.0);
        // More than half a period late: at a period of 667 us, an interval above 1000 us.
        if (interval > 1.5 * nominalNs)
            ++figures.late;
    }
    figures.kernelMissed = device.device().missedEvents() + device.device().droppedPeriods();
    figures.kernelLate = device.device().lateEvents();
    figures.lostFrames = recorder.lostFrames;
    if (const auto periods = device.device().clockRunPeriods(); periods > 0)
        figures.clockCpuUs = static_cast<double> (device.device().clockCpuTime().count()) / 1000.0 / static_cast<double> (periods);
    // Needs a first mark taken after the stream's first switch and at least one switch since;
    // otherwise the per-switch figures stay 0.
    if (from.event.cpuNs > 0 && to.switches > from.switches)
    {
        const auto marked = static_cast<double> (to.switches - from.switches);
        // 12150 us of CPU between the marks over 4050 switches gives 3.0 us per switch.
        figures.cpuPerSwitchUs = static_cast<double> (to.event.cpuNs - from.event.cpuNs) / 1000.0 / marked;
        figures.sleepsPerSwitch = static_cast<double> (to.event.switches.voluntary - from.event.switches.voluntary) / marked;
        figures.preemptedPerSwitch = static_cast<double> (to.event.switches.involuntary - from.event.switches.involuntary) / marked;
    }
    if (threadReport && printThreadsOfRun)
        printThreads (from, to);
    driver->Release();
    return figures;
}

std::vector<int> parseList (const char* text)
{
    std::vector<int> values;
    std::stringstream in (text);
    // Items that are not positive numbers are dropped: "32,x,64" gives 32 and 64. A zero rate or
    // frame count would otherwise end up as a divisor.
    for (std::string item; std::getline (in, item, ',');)
        if (const int value = std::atoi (item.c_str()); value > 0)
            values.push_back (value);
    return values;
}
} // namespace

int main (int argc, char** argv)
{
    if (bench::answersHelp (argc, argv, help))
        return 0;

    double seconds = 3, longSeconds = 60;
    int runs = 3;
    std::vector<int> frameSizes { 32, 64 }, channelCounts { 2, 32 }, rates { 48000, 96000 }, longFrames { 32 };
    // Options are read in pairs of name and value, so a last word without a value is not looked at
    // and a pair with an unknown name is passed over.
    for (int i = 1; i + 1 < argc; i += 2)
    {
        const std::string option = argv[i];
        if (option == "--seconds")
            seconds = std::atof (argv[i + 1]);
        else if (option == "--runs")
            runs = std::max (1, std::atoi (argv[i + 1]));
        else if (option == "--long")
            longSeconds = std::atof (argv[i + 1]);
        else if (option == "--frames")
            frameSizes = parseList (argv[i + 1]);
        else if (option == "--channels")
            channelCounts = parseList (argv[i + 1]);
        else if (option == "--rates")
            rates = parseList (argv[i + 1]);
        else if (option == "--long-frames")
            longFrames = parseList (argv[i + 1]);
        else if (option == "--clock-spin")
            clockSpin = std::atoi (argv[i + 1]) != 0;
        else if (option == "--in-thread-cpu")
            inThreadCpu = std::atoi (argv[i + 1]) != 0;
        else if (option == "--posted-waits")
            postedWaits = std::atoi (argv[i + 1]) != 0;
        else if (option == "--threads")
            threadReport = std::atoi (argv[i + 1]) != 0;
    }

    // mkdtemp writes the final name into this array, so it has to be writable. The folder is made
    // and put in the environment before the driver module is loaded, which keeps device and
    // registry files of this run apart from others.
    char folder[] = "/tmp/asio-bench-XXXXXX";
    if (::mkdtemp (folder) == nullptr)
        return 1;
    ::setenv ("KESTRANE_DEVICE_DIR", (std::string (folder) + "/devices").c_str(), 1);
    ::setenv ("KESTRANE_REGISTRY_FILE", (std::string (folder) + "/registry").c_str(), 1);

    void* module = ::dlopen (KESTRANE_USB_MODULE, RTLD_NOW | RTLD_LOCAL);
    // A module that fails to load leaves this null, and so does a missing symbol; the one check
    // below covers both.
    auto getClassObject = module != nullptr ? reinterpret_cast<DllGetClassObjectFn> (::dlsym (module, "DllGetClassObject")) : nullptr;
    // A single factory serves all the runs; each run creates and releases its own driver from it.
    IClassFactory* factory = nullptr;
    if (getClassObject == nullptr || FAILED (getClassObject (usbClassId, IID_IClassFactory, reinterpret_cast<void**> (&factory))))
    {
        std::fprintf (stderr, "asio-bench: cannot load %s\n", KESTRANE_USB_MODULE);
        return 1;
    }

    const bool realTime = testing::realTimePermitted();
    std::printf ("Load average at start: %s; real-time scheduling %s; emulated clock %s; renewed waits %s\n",
                 loadAverage().c_str(),
                 realTime ? "permitted" : "not permitted",
                 clockSpin ? "sleeps, then spins to each deadline" : "only sleeps",
                 postedWaits ? "posted, picked up by the clock" : "sent, each handled at once");
    {
        // What one in-thread read would add to every switch; cpu/switch itself is read from
        // outside the event thread and holds none of it.
        constexpr int reads = 20000;
        // One read is too short to time alone, so the average of many is taken: 4 ms for 20000
        // reads is 0.20 us each.
        const auto start = nowNs (CLOCK_MONOTONIC);
        for (int i = 0; i < reads; ++i)
            nowNs (CLOCK_THREAD_CPUTIME_ID);
        std::printf ("Measurement: one read of the thread CPU clock costs %.2f us (only in the in-thread column); cpu/switch is read from outside\n",
                     static_cast<double> (nowNs (CLOCK_MONOTONIC) - start) / 1000.0 / reads);
    }

    // A function because the floors are measured twice, before and after the table; a difference
    // between the two shows that the machine changed meanwhile.
    auto printFloor = [realTime] {
        for (const bool oneCpu : { true, false })
        {
            const auto floor = measureFloor (10000, realTime, oneCpu);
            std::printf ("Floor, eventfd ping-pong between two threads%s on %s: round trip p50 %.1f us, p99 %.1f us; CPU per wake %.2f us\n",
                         realTime ? " (SCHED_FIFO)" : "",
                         oneCpu ? "one CPU" : "two CPUs",
                         floor.roundTripUs,
                         floor.roundTripP99Us,
                         floor.cpuPerWakeUs);
        }
        // 32 frames at 96000 Hz last 333.3 us, so 6000 wakes take about 2 s.
        std::printf ("Floor, a thread that only waits, woken once every 333 us by a timed thread on its CPU: CPU per wake %.2f us\n",
                     measureWaitOnlyFloor (1e6 * 32 / 96000, 6000, realTime));
    };
    printFloor();
    // One line per distinct period of the table.
    auto printTimerFloor = [&] {
        std::vector<std::pair<double, std::string>> periods;
        for (int rate : rates)
            for (int frames : frameSizes)
            {
                const double periodUs = 1e6 * frames / rate;
                // Periods less than 0.5 us apart count as one: 64 frames at 96000 Hz last 666.7
                // us, as do 32 frames at 48000 Hz, so the default table has three periods and not
                // four.
                if (std::none_of (periods.begin(), periods.end(), [&] (const auto& known) { return std::abs (known.first - periodUs) < 0.5; }))
                    periods.emplace_back (periodUs, std::to_string (frames) + " frames at " + std::to_string (rate) + " Hz");
            }
        for (const auto& [periodUs, name] : periods)
        {
            const auto floor = measureTimerFloor (periodUs, 2.0, realTime);
            std::printf ("Timer floor, clock_nanosleep to absolute deadlines%s every %.0f us (%s): late p50 %.1f us, p99 %.1f us (%.1f%%), max %.0f us; "
                         "interval deviation p99 %.1f us (%.1f%%)\n",
                         realTime ? " (SCHED_FIFO, audio CPU)" : "",
                         periodUs,
                         name.c_str(),
                         floor.lateP50Us,
                         floor.lateP99Us,
                         100.0 * floor.lateP99Us / periodUs,
                         floor.lateMaxUs,
                         floor.intervalP99Us,
                         100.0 * floor.intervalP99Us / periodUs);
        }
    };
    printTimerFloor();

    std::printf ("\nBuffer switches: medians of %d runs of %.0f s; deviation of the switch interval from the period\n", runs, seconds);
    std::printf ("%6s %6s %4s %8s | %10s %6s %5s %9s%s | %8s %8s %6s %9s | %6s %6s %6s %6s\n",
                 "rate",
                 "frames",
                 "ch",
                 "period",
                 "cpu/switch",
                 "cpu%",
                 "ctx",
                 "clock cpu",
                 inThreadCpu ? "  in-thread" : "",
                 "p50",
                 "p99",
                 "p99%",
                 "max",
                 "late",
                 "owed",
                 "missed",
                 "lost");
    for (int rate : rates)
        for (int frames : frameSizes)
            for (int channels : channelCounts)
            {
                // One entry per run. The table shows the median of these, so one disturbed run
                // among three does not decide a figure; the max column is likewise the median of
                // the runs' maxima.
                std::vector<double> p50, p99, worst, cpu, inThread, clockCpu, contextSwitches;
                // These are summed over the runs instead, so that a single late switch or lost
                // frame in one of them still shows.
                std::uint64_t missed = 0, lost = 0, late = 0, owed = 0;
                double periodUs = 0;
                for (int r = 0; r < runs; ++r)
                {
                    if (threadReport && r == 0)
                        std::printf ("    threads, %d Hz, %d frames, %d ch:\n", rate, frames, channels);
                    // The thread report is printed from inside the call, and for the first run
                    // alone, which puts it above the cell's row.
                    const auto figures = run (*factory, frames, channels, static_cast<std::uint32_t> (rate), seconds, r == 0);
                    periodUs = figures.periodUs;
                    p50.push_back (percentile (figures.deviationUs, 0.5));
                    p99.push_back (percentile (figures.deviationUs, 0.99));
                    worst.push_back (percentile (figures.deviationUs, 1.0));
                    cpu.push_back (figures.cpuPerSwitchUs);
                    inThread.push_back (percentile (figures.inThreadCpuUs, 0.5));
                    clockCpu.push_back (figures.clockCpuUs);
                    contextSwitches.push_back (figures.sleepsPerSwitch + figures.preemptedPerSwitch);
                    missed += figures.kernelMissed;
                    owed += figures.kernelLate;
                    lost += figures.lostFrames;
                    late += figures.late;
                }
                const double cpuUs = percentile (cpu, 0.5), p99Us = percentile (p99, 0.5);
                // Stays empty without the in-thread reading, so the row keeps the same shape as
                // the header, which leaves that column out in the same case.
                char inThreadText[16] = "";
                if (inThreadCpu)
                    std::snprintf (inThreadText, sizeof (inThreadText), " %8.1fus", percentile (inThread, 0.5));
                std::printf ("%6d %6d %4d %6.0fus | %8.1fus %5.1f%% %5.2f %7.1fus%s | %6.1fus %6.1fus %5.1f%% %7.0fus | %6llu %6llu %6llu %6llu\n",
                             rate,
                             frames,
                             channels,
                             periodUs,
                             cpuUs,
                             100.0 * cpuUs / periodUs,
                             percentile (contextSwitches, 0.5),
                             percentile (clockCpu, 0.5),
                             inThreadText,
                             percentile (p50, 0.5),
                             p99Us,
                             100.0 * p99Us / periodUs,
                             percentile (worst, 0.5),
                             static_cast<unsigned long long> (late),
                             static_cast<unsigned long long> (owed),
                             static_cast<unsigned long long> (missed),
                             static_cast<unsigned long long> (lost));
                // A cell takes several seconds per run, so its row is flushed at once to show
                // progress.
                std::fflush (stdout);
            }

    // With --long 0 the whole block is skipped.
    if (longSeconds > 0)
    {
        std::printf ("\nLong runs of %.0f s\n", longSeconds);
        for (int rate : rates)
            for (int frames : longFrames)
                for (int channels : channelCounts)
                {
                    // A single run per cell, so these are plain figures and not medians; the
                    // thread report stays off through the default argument.
                    const auto figures = run (*factory, frames, channels, static_cast<std::uint32_t> (rate), longSeconds);
                    const double p99Us = percentile (figures.deviationUs, 0.99);
                    std::printf ("%6d Hz %4d frames %3d ch: %8zu switches, %4zu late, %4llu owed, %4llu missed, %6llu frames lost, cpu/switch %.1f us "
                                 "(%.1f%%), deviation p99 %.1f us (%.1f%%), max %.0f us; clock cpu/period %.1f us\n",
                                 rate,
                                 frames,
                                 channels,
                                 figures.switches,
                                 figures.late,
                                 static_cast<unsigned long long> (figures.kernelLate),
                                 static_cast<unsigned long long> (figures.kernelMissed),
                                 static_cast<unsigned long long> (figures.lostFrames),
                                 figures.cpuPerSwitchUs,
                                 100.0 * figures.cpuPerSwitchUs / figures.periodUs,
                                 p99Us,
                                 100.0 * p99Us / figures.periodUs,
                                 percentile (figures.deviationUs, 1.0),
                                 figures.clockCpuUs);
                    std::fflush (stdout);
                }
    }

    // Measured again so that a figure in the table can be judged against the floors on both sides
    // of it.
    printFloor();
    printTimerFloor();
    std::printf ("Load average at end: %s\n", loadAverage().c_str());
    // Released after the last run, since each of them creates its driver through this factory.
    factory->Release();
    std::filesystem::remove_all (folder);
    return 0;
}
