/*
 * Answers numbered control requests the way an audio driver's kernel side would, and plays the
 * hardware behind them with a clock thread. Requests come in through handle, which logs them,
 * applies injected faults and lets answer build the reply; event waits go through addWait and stay
 * parked per stream. Starting a stream starts clockLoop, whose tick moves the shared rings on by a
 * period and pairs parked waits with events. One mutex guards the shared state, and requests are
 * completed and the clock joined after it is released. PrepareBuffers, CreateBuffers and Start
 * must succeed in that order before the clock runs.
 */
#include "emulator/audio/AudioDevice.h"

#include <platform/Threads.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>

namespace emulator::audio
{
    namespace
    {
        // Windows error numbers, since the callers expect the codes a Windows driver would return.
        constexpr std::uint32_t errorInvalidFunction = 1;
        constexpr std::uint32_t errorInsufficientBuffer = 122;
        constexpr std::uint32_t errorInvalidParameter = 87;

        // Copies the record out with memcpy because the input bytes need not be aligned for it.
        // Extra input bytes are ignored, and on failure the record keeps what it held before.
        template <typename Record>
        bool readRecord (const std::uint8_t* input, std::size_t size, Record& record)
        {
            if (input == nullptr || size < sizeof (Record))
                return false;
            std::memcpy (&record, input, sizeof (Record));
            return true;
        }

        // Builds a reply whose output is the raw bytes of the record. A capacity below the
        // record's size gives an error and no output, never a truncated record.
        template <typename Record>
        AudioReply replyWith (const Record& record, std::uint32_t capacity)
        {
            AudioReply reply;
            if (capacity < sizeof (Record))
            {
                reply.error = errorInsufficientBuffer;
                return reply;
            }
            reply.output.resize (sizeof (Record));
            std::memcpy (reply.output.data(), &record, sizeof (Record));
            return reply;
        }

        // A power of two has a single bit set, so clearing the lowest set bit leaves zero: 64 & 63
        // is 0, while 96 & 95 is 64. Zero and negative values are refused first.
        bool isPowerOfTwo (std::int32_t value)
        {
            return value > 0 && (value & (value - 1)) == 0;
        }

        // Writes no padding after a short name, so the slot must be zeroed beforehand, as GetInfo
        // does for its whole record. Longer names are cut at the slot's size.
        void copyName (char (&slot)[channelNameSize], const std::string& name)
        {
            // A name may fill its slot completely, without a terminator.
            std::memcpy (slot, name.data(), std::min<std::size_t> (name.size(), channelNameSize));
        }
    } // namespace

    // If the timer can't be created, clockTimer is negative: the device still answers requests,
    // but clockLoop leaves its loop without ticking.
    AudioDevice::AudioDevice (AudioConfig config)
        : settings (std::move (config))
        , clockTimer (::timerfd_create (CLOCK_MONOTONIC, TFD_CLOEXEC))
    {
    }

    AudioDevice::~AudioDevice()
    {
        {
            std::lock_guard<std::mutex> lock (mutex);
            clockStopping = true;
        }
        // The clock thread reads clockTimer and uses this object's members, so it has to be joined
        // before the descriptors are closed.
        stopClock();
        if (notifyPipe >= 0)
            ::close (notifyPipe);
        if (clockTimer >= 0)
            ::close (clockTimer);
    }

    // Makes later requests for this function fail before answer sees them, so they change no
    // device state. Zero removes the failure. The map is keyed by function number, not by the full
    // control code.
    void AudioDevice::failRequest (AsioIoctl function, std::uint32_t windowsError)
    {
        std::lock_guard<std::mutex> lock (mutex);
        if (windowsError == 0)
            failures.erase (static_cast<std::uint32_t> (function));
        else
            failures[static_cast<std::uint32_t> (function)] = windowsError;
    }

    // Forces the status inside an otherwise normal reply. Zero counts as forced too: with 0 set
    // for PrepareBuffers, a size out of range is accepted and stored.
    void AudioDevice::setStatus (AsioIoctl function, std::int32_t status)
    {
        std::lock_guard<std::mutex> lock (mutex);
        statuses[static_cast<std::uint32_t> (function)] = status;
    }

    // For functions that consult this, answer sends the record back just as it came in and skips
    // the state change, so an unanswered Stop leaves its stream started and its waits parked.
    void AudioDevice::leaveUnanswered (AsioIoctl function, bool value)
    {
        std::lock_guard<std::mutex> lock (mutex);
        unanswered[static_cast<std::uint32_t> (function)] = value;
    }

    // Keyed by the full control code, because keepIfHeld compares with what the request carries.
    // Turning a hold off does not release requests that are already held.
    void AudioDevice::holdRequests (AsioIoctl function, bool hold)
    {
        std::lock_guard<std::mutex> lock (mutex);
        holding[ioctlCode (function)] = hold;
    }

    std::size_t AudioDevice::heldRequests() const
    {
        std::lock_guard<std::mutex> lock (mutex);
        return held.size();
    }

    // Takes a request out of the normal path if its code is on hold. True means the device now
    // keeps it and the caller must not answer it; it is logged here because it then bypasses the
    // logging in handle and addWait.
    bool AudioDevice::keepIfHeld (const RequestPtr& request)
    {
        std::lock_guard<std::mutex> lock (mutex);
        const auto hold = holding.find (request->controlCode());
        if (hold == holding.end() || ! hold->second)
            return false;
        log.push_back ({ request->controlCode(), request->input(), request->outputCapacity() });
        held.push_back (request);
        return true;
    }

    // Forgets the injected behaviour for later requests. Requests already in held stay there until
    // dropWait removes them.
    void AudioDevice::clearFaults()
    {
        std::lock_guard<std::mutex> lock (mutex);
        failures.clear();
        statuses.clear();
        unanswered.clear();
        holding.clear();
    }

    AudioConfig AudioDevice::config() const
    {
        std::lock_guard<std::mutex> lock (mutex);
        return settings;
    }

    // Takes effect piecemeal: a running clock keeps the rate and period length it started with,
    // and ring sizes change at a later CreateBuffers, while linearInput is read again at every
    // tick.
    void AudioDevice::setConfig (const AudioConfig& config)
    {
        std::lock_guard<std::mutex> lock (mutex);
        settings = config;
    }

    // Returns a copy, so the caller can walk it while other threads go on logging.
    std::vector<AudioRequest> AudioDevice::requests() const
    {
        std::lock_guard<std::mutex> lock (mutex);
        return log;
    }

    std::vector<AudioRequest> AudioDevice::requestsOf (AsioIoctl function) const
    {
        std::lock_guard<std::mutex> lock (mutex);
        std::vector<AudioRequest> found;
        for (const auto& request : log)
            if (request.code == ioctlCode (function))
                found.push_back (request);
        return found;
    }

    void AudioDevice::clearRequests()
    {
        std::lock_guard<std::mutex> lock (mutex);
        log.clear();
    }

    bool AudioDevice::streamOpen() const
    {
        std::lock_guard<std::mutex> lock (mutex);
        return isOpen;
    }

    bool AudioDevice::started() const
    {
        std::lock_guard<std::mutex> lock (mutex);
        return isStarted;
    }

    std::int32_t AudioDevice::preparedBufferSize() const
    {
        std::lock_guard<std::mutex> lock (mutex);
        return prepared;
    }

    std::uint64_t AudioDevice::notificationEvent() const
    {
        std::lock_guard<std::mutex> lock (mutex);
        return eventHandle;
    }

    // Logs and answers one request. The work is split in two: state changes happen under the
    // mutex, while completing waits and joining the clock happen after it is released.
    AudioReply AudioDevice::handle (std::uint32_t code, const std::uint8_t* input, std::size_t inputSize, std::uint32_t outputCapacity)
    {
        AudioReply reply;
        std::vector<RequestPtr> finished;
        bool clockIdle = false;
        {
            std::lock_guard<std::mutex> lock (mutex);
            // Logged before any check, so refused requests show up too. A null input is logged as
            // empty whatever size came with it.
            log.push_back ({ code, std::vector<std::uint8_t> (input, input + (input != nullptr ? inputSize : 0)), outputCapacity });

            // The low two bits must be zero and the rest must lie from 0x88200 to 0x88213. Code
            // 0x220800, for example, shifts to 0x88200, and masking off 0x88000 leaves function
            // 0x200.
            if ((code & 3u) != 0 || (code >> 2) < 0x88200u || (code >> 2) > 0x88213u)
                return { errorInvalidFunction, {}, {} };
            const auto function = static_cast<AsioIoctl> ((code >> 2) & ~0x88000u);
            if (const auto failure = failures.find (static_cast<std::uint32_t> (function)); failure != failures.end())
                return { failure->second, {}, {} };
            reply = answer (function, input, inputSize, outputCapacity);

            // A stream that stopped gets its waits back as Finished; the clock stops with the last.
            if (function == AsioIoctl::Stop || function == AsioIoctl::DisposeBuffers)
            {
                AsioStreamRequest request {};
                // The started flag is tested instead of the reply: answer clears it for a Stop
                // that took effect, and a stream that is still started keeps its waits.
                if (readRecord (input, inputSize, request))
                    if (auto stream = streams.find (request.streamHandle); stream != streams.end() && ! stream->second.started)
                        finishWaits (stream->second, finished);
                // Also true when there are no streams at all. The flag is set while the mutex is
                // still held, so the clock sees it before it can tick again.
                clockIdle = std::none_of (streams.begin(), streams.end(), [] (const auto& entry) { return entry.second.started; });
                if (clockIdle)
                    clockStopping = true;
            }
        }
        AsioStreamEvent done {};
        done.type = static_cast<std::uint32_t> (AsioStreamEventType::Finished);
        for (auto& request : finished)
            completeWith (request, done);
        // Must run unlocked: the clock thread needs the mutex to leave its loop, so joining it
        // while holding the mutex would deadlock.
        if (clockIdle)
            stopClock();
        return reply;
    }

    // ---- streaming ------------------------------------------------------------------------

    void AudioDevice::finishWaits (Stream& stream, std::vector<RequestPtr>& finished)
    {
        for (auto& request : stream.waits)
            finished.push_back (request);
        stream.waits.clear();
        stream.owed.clear();
        waitsChanged.notify_all();
    }

    // Ends a request one way or the other: with the event's bytes, or with an error if its output
    // buffer can't hold a whole event. Callers release the mutex first.
    void AudioDevice::completeWith (const RequestPtr& request, const AsioStreamEvent& event)
    {
        std::uint8_t bytes[sizeof (AsioStreamEvent)];
        std::memcpy (bytes, &event, sizeof (event));
        if (request->outputCapacity() < sizeof (AsioStreamEvent))
            request->fail (errorInsufficientBuffer);
        else
            request->complete (std::span<const std::uint8_t> (bytes, sizeof (bytes)));
    }

    // Takes in a wait for a stream's next event. It either finishes the request at once, after
    // unlocking, or parks it for tick, deliver or finishWaits to complete.
    void AudioDevice::addWait (const RequestPtr& request)
    {
        const auto& input = request->input();
        std::unique_lock<std::mutex> lock (mutex);
        log.push_back ({ request->controlCode(), input, request->outputCapacity() });
        if (const auto failure = failures.find (static_cast<std::uint32_t> (AsioIoctl::WaitEvent)); failure != failures.end())
        {
            const auto error = failure->second;
            lock.unlock();
            request->fail (error);
            return;
        }
        AsioStreamRequest wait {};
        // Input that is too short and an unknown handle both end as errorInvalidParameter. A
        // stream that is open but not started is accepted, so waits may be parked before Start.
        const auto stream = readRecord (input.data(), input.size(), wait) ? streams.find (wait.streamHandle) : streams.end();
        if (stream == streams.end())
        {
            lock.unlock();
            request->fail (errorInvalidParameter);
            return;
        }
        if (! stream->second.owed.empty())
        {
            // The period ended before this wait came: it gets that period's event at once.
            const auto event = stream->second.owed.front();
            stream->second.owed.pop_front();
            lock.unlock();
            completeWith (request, event);
            return;
        }
        stream->second.waits.push_back (request);
        waitsChanged.notify_all();
    }

    // Forgets a request without completing it, wherever it is kept: among the held ones or in a
    // stream's waits. A request that is in neither place is no error.
    void AudioDevice::dropWait (const RequestPtr& request)
    {
        std::lock_guard<std::mutex> lock (mutex);
        std::erase (held, request);
        for (auto& [handle, stream] : streams)
            std::erase (stream.waits, request);
        waitsChanged.notify_all();
    }

    // Ends every stream at once, as if each had been stopped: parked waits complete as Finished
    // and the clock is joined. The entries are erased, so later waits on the old handles are
    // refused.
    void AudioDevice::endStreams()
    {
        std::vector<RequestPtr> finished;
        {
            std::lock_guard<std::mutex> lock (mutex);
            for (auto& [handle, stream] : streams)
            {
                stream.started = false;
                finishWaits (stream, finished);
            }
            streams.clear();
            isStarted = false;
            clockStopping = true;
        }
        AsioStreamEvent done {};
        done.type = static_cast<std::uint32_t> (AsioStreamEventType::Finished);
        for (auto& request : finished)
            completeWith (request, done);
        stopClock();
    }

    int AudioDevice::pendingWaits() const
    {
        std::lock_guard<std::mutex> lock (mutex);
        int count = 0;
        for (const auto& [handle, stream] : streams)
            count += static_cast<int> (stream.waits.size());
        return count;
    }

    // Blocks until at least count waits are parked over all streams, or returns false when the
    // limit passes. The places that change the wait lists notify waitsChanged, and the count is
    // taken anew on each wake.
    bool AudioDevice::waitForPendingWaits (int count, std::chrono::milliseconds limit) const
    {
        std::unique_lock<std::mutex> lock (mutex);
        return waitsChanged.wait_for (lock, limit, [&] {
            int pending = 0;
            for (const auto& [handle, stream] : streams)
                pending += static_cast<int> (stream.waits.size());
            return pending >= count;
        });
    }

    // Makes the two rings fit the settings and the prepared size; needs the mutex held. Both
    // sections are set or dropped together, so code that finds outputSection non-null may use
    // inputSection too.
    bool AudioDevice::ensureSection()
    {
        // At least one channel keeps the stride above zero. Samples take 4 bytes, so two outputs
        // give a stride of 8 bytes per frame.
        const auto outputs = std::max<std::int32_t> (1, static_cast<std::int32_t> (std::min<std::uint32_t> (settings.numOutputs, maxNamedChannels)));
        const auto inputs = std::max<std::int32_t> (1, static_cast<std::int32_t> (std::min<std::uint32_t> (settings.numInputs, maxNamedChannels)));
        // A ring holds at least two periods, so the clock never writes where a driver still works.
        const auto frames = std::max ({ settings.ringFrames, 2 * prepared, 1 });
        if (outputSection != nullptr && ring == frames && outStride == outputs * 4 && inStride == inputs * 4)
            return true;
        // Streams that run keep the areas they were given.
        if (outputSection != nullptr && std::any_of (streams.begin(), streams.end(), [] (const auto& entry) { return entry.second.started; }))
            return true;
        // Changed only once no started stream stands in the way, because tick computes its
        // addresses from these values and the sections together.
        ring = frames;
        outStride = outputs * 4;
        inStride = inputs * 4;
        // Each ring is a mapping of its own, as a kernel maps each frame area: the driver's side
        // finds where a ring ends by the mapping it lies in.
        auto output = std::make_unique<platform::SharedSection> (static_cast<std::size_t> (ring) * static_cast<std::size_t> (outStride));
        auto input = std::make_unique<platform::SharedSection> (static_cast<std::size_t> (ring) * static_cast<std::size_t> (inStride));
        // Half a pair is of no use: if either mapping fails both are dropped, and CreateBuffers
        // reports the failure in its status.
        if (! output->valid() || ! input->valid())
        {
            outputSection.reset();
            inputSection.reset();
            return false;
        }
        outputSection = std::move (output);
        inputSection = std::move (input);
        return true;
    }

    // The pointer lasts until a later CreateBuffers replaces the section, so fetch it again after
    // the sizes change. Null until the first successful CreateBuffers.
    std::uint8_t* AudioDevice::outputArea() const
    {
        std::lock_guard<std::mutex> lock (mutex);
        return outputSection != nullptr ? outputSection->data() : nullptr;
    }

    std::uint8_t* AudioDevice::inputArea() const
    {
        std::lock_guard<std::mutex> lock (mutex);
        return inputSection != nullptr ? inputSection->data() : nullptr;
    }

    std::int32_t AudioDevice::ringFrames() const
    {
        std::lock_guard<std::mutex> lock (mutex);
        return ring;
    }

    // Bytes from one frame to the next, which is 4 times the number of channels.
    std::int32_t AudioDevice::outputStride() const
    {
        std::lock_guard<std::mutex> lock (mutex);
        return outStride;
    }

    std::int32_t AudioDevice::inputStride() const
    {
        std::lock_guard<std::mutex> lock (mutex);
        return inStride;
    }

    // The tap is called from tick with the mutex held, so it must not call methods of this device
    // that lock it. An empty tap turns it off.
    void AudioDevice::setOutputTap (OutputTap tap)
    {
        std::lock_guard<std::mutex> lock (mutex);
        outputTap = std::move (tap);
    }

    // Events that were lost for good because a stream owed too many. Each of them was counted in
    // late first.
    std::uint64_t AudioDevice::missedEvents() const
    {
        std::lock_guard<std::mutex> lock (mutex);
        return missed;
    }

    std::uint64_t AudioDevice::lateEvents() const
    {
        std::lock_guard<std::mutex> lock (mutex);
        return late;
    }

    // Periods the clock skipped without ticking, as opposed to missed events, whose periods did
    // tick.
    std::uint64_t AudioDevice::droppedPeriods() const
    {
        std::lock_guard<std::mutex> lock (mutex);
        return dropped;
    }

    std::uint64_t AudioDevice::clockPeriods() const
    {
        std::lock_guard<std::mutex> lock (mutex);
        return periods;
    }

    // Covers the last clock run that has ended, since clockLoop stores it on its way out. While a
    // clock runs this still shows the run before.
    std::chrono::nanoseconds AudioDevice::clockCpuTime() const
    {
        std::lock_guard<std::mutex> lock (mutex);
        return lastRunCpu;
    }

    std::uint64_t AudioDevice::clockRunPeriods() const
    {
        std::lock_guard<std::mutex> lock (mutex);
        return lastRunPeriods;
    }

    // Leaves the bases as they are when there are no rings. The offsets in an event count from
    // these addresses.
    void AudioDevice::fillBases (AsioStreamEvent& event) const
    {
        if (outputSection == nullptr)
            return;
        event.outBase = reinterpret_cast<std::uintptr_t> (outputSection->data());
        event.inBase = reinterpret_cast<std::uintptr_t> (inputSection->data());
    }

    // Completes the oldest wait of each stream that has one, started or not, and returns how many
    // that were. Streams without a wait are not owed the event, unlike in tick.
    int AudioDevice::deliver (AsioStreamEvent event)
    {
        std::vector<RequestPtr> chosen;
        {
            std::lock_guard<std::mutex> lock (mutex);
            if (event.type == static_cast<std::uint32_t> (AsioStreamEventType::BufferDone))
                fillBases (event);
            for (auto& [handle, stream] : streams)
                if (! stream.waits.empty())
                {
                    chosen.push_back (stream.waits.front());
                    stream.waits.pop_front();
                }
            waitsChanged.notify_all();
        }
        for (auto& request : chosen)
            completeWith (request, event);
        return static_cast<int> (chosen.size());
    }

    int AudioDevice::injectEvent (AsioStreamEventType type, std::uint32_t errorCode)
    {
        AsioStreamEvent event {};
        event.type = static_cast<std::uint32_t> (type);
        event.errorCode = errorCode;
        return deliver (event);
    }

    // Writes one byte into the pipe set up by SetNotificationEvent. False if there is no pipe or
    // the write fails.
    bool AudioDevice::signalReset()
    {
        std::lock_guard<std::mutex> lock (mutex);
        if (notifyPipe < 0)
            return false;
        const std::uint8_t signal = 1;
        return ::write (notifyPipe, &signal, 1) == 1;
    }

    // Null ends the pick-up. The clock calls the server while holding postsMutex, so once this
    // returns it no longer uses the previous server.
    void AudioDevice::pickUpPostsFrom (InterfaceServer* server)
    {
        std::lock_guard<std::mutex> lock (postsMutex);
        postsServer = server;
    }

    // Called without the device mutex, because waits taken in by the server end up in addWait,
    // which locks it. postsMutex is a separate lock for the same reason.
    void AudioDevice::pickUpPosts()
    {
        std::lock_guard<std::mutex> lock (postsMutex);
        if (postsServer != nullptr)
            postsServer->pickUpPosted();
    }

    void AudioDevice::announcePickUp (bool pickingUp)
    {
        std::lock_guard<std::mutex> lock (postsMutex);
        if (postsServer != nullptr)
            postsServer->setPostsPickedUp (pickingUp);
    }

    // Needs the mutex held; the new thread blocks on it in clockLoop until the caller is done. A
    // second stream that starts finds the thread running and joins its timing. The counters are
    // not reset, they add up over runs.
    void AudioDevice::startClock()
    {
        if (! settings.clock || clockThread.joinable())
            return;
        // Fixed for the whole run, so preparing another size while the clock runs does not move
        // its deadlines.
        periodFrames = std::max<std::int32_t> (prepared, 1);
        clockStopping = false;
        outPosition = inPosition = 0;
        lastOutput.reset();
        streamFrame = 0;
        clockThread = std::thread ([this] { clockLoop(); });
    }

    void AudioDevice::stopClock()
    {
        std::thread ending;
        {
            std::lock_guard<std::mutex> lock (mutex);
            // Without a thread there is nothing to stop, and a thread can't join itself. Moving
            // the handle out under the lock lets one caller join and makes others return here.
            if (! clockThread.joinable() || clockThread.get_id() == std::this_thread::get_id())
                return;
            clockStopping = true;
            ending = std::move (clockThread);
        }
        // Fires the clock's timer now, whatever it waits for.
        itimerspec now {};
        // One nanosecond rather than zero, since a zero value would disarm the timer and leave the
        // clock asleep.
        now.it_value.tv_nsec = 1;
        ::timerfd_settime (clockTimer, 0, &now, nullptr);
        ending.join();
    }

    namespace
    {
        // Reads the same clock the timer was created on, so its values serve directly as absolute
        // timer deadlines.
        std::uint64_t monotonicNs()
        {
            timespec now {};
            ::clock_gettime (CLOCK_MONOTONIC, &now);
            return static_cast<std::uint64_t> (now.tv_sec) * 1000000000ull + static_cast<std::uint64_t> (now.tv_nsec);
        }

        // Measures the calling thread alone, so clockLoop has to take both of its readings on its
        // own thread.
        std::chrono::nanoseconds threadCpuTime()
        {
            timespec used {};
            ::clock_gettime (CLOCK_THREAD_CPUTIME_ID, &used);
            return std::chrono::seconds (used.tv_sec) + std::chrono::nanoseconds (used.tv_nsec);
        }

        // Eases the spin on x86 processors; elsewhere it does nothing and the spin just reads the
        // clock.
        void relax()
        {
#if defined(__x86_64__) || defined(__i386__)
            __builtin_ia32_pause();
#endif
        }

        // How early the clock's timer is armed so that it spins the rest of the way to each
        // deadline: a little more than three in four of its recent wakes came late. Later wakes
        // are not chased, and the lead stays under an eighth of the period: a wake that late
        // is the machine's, and a longer spin would cost more CPU than it saves jitter.
        class SpinLead
        {
        public:
            // A period of 64 frames at 48000 Hz is 1333333 ns; an eighth is 166666, so the limit
            // is 100000 and the lead starts at 30000. A period of 160000 ns gives a limit of
            // 20000, which is also the first lead.
            explicit SpinLead (std::uint64_t periodNs)
                : limit (std::min<std::uint64_t> (periodNs / 8, 100000))
                , lead (std::min<std::uint64_t> (limit, 30000))
            {
            }

            std::uint64_t current() const { return lead; }

            // Stores one wake's lateness over the oldest of 128. The lead is worked out first at
            // the 128th wake and then every 32, so empty slots never count.
            void wokeLate (std::uint64_t lateNs)
            {
                recent[next++ % recent.size()] = static_cast<std::uint32_t> (std::min<std::uint64_t> (lateNs, UINT32_MAX));
                if (next % adaptEvery != 0 || next < recent.size())
                    return;
                // Sorted in a copy, because recent must keep its order of arrival for the oldest
                // entry to be the one overwritten.
                auto sorted = recent;
                const auto quantile = sorted.begin() + static_cast<std::ptrdiff_t> (sorted.size() * 3 / 4);
                std::nth_element (sorted.begin(), quantile, sorted.end());
                // The value at index 96 of 128, plus the margin: if it is 22000 ns the lead
                // becomes 27000 ns, provided the limit allows it.
                lead = std::min<std::uint64_t> (limit, *quantile + margin);
            }

        private:
            static constexpr std::size_t adaptEvery = 32;
            static constexpr std::uint64_t margin = 5000;
            const std::uint64_t limit;
            std::uint64_t lead;
            std::array<std::uint32_t, 128> recent {};
            std::size_t next = 0;
        };
    } // namespace

    // The clock runs on absolute deadlines, period n ending at start + n periods exactly (no
    // drift from rounding a period). Late, it catches up: every period whose end has passed
    // is ticked at once, with the time stamp of its end. Only a clock behind by more than the
    // rings hold skips periods, and counts them.
    void AudioDevice::clockLoop()
    {
        // At ordinary priority a spin can be preempted halfway and only burns CPU: the clock
        // then only sleeps.
        const bool realTime = platform::realtime::enter (platform::realtime::emulatedClockPriority);
        const auto cpuAtStart = threadCpuTime();

        std::unique_lock<std::mutex> lock (mutex);
        // Read once, so a SetSampleRate during the run is used by the next clock, not by this one.
        // At least 1, as it divides.
        const std::uint64_t rate = std::max<std::uint32_t> (settings.sampleRate, 1u);
        const auto frames = static_cast<std::uint64_t> (periodFrames);
        const std::uint64_t start = monotonicNs();
        // Whole seconds and the rest apart, so that nothing overflows 64 bits.
        auto endOf = [&] (std::uint64_t period) {
            const auto streamFrames = period * frames;
            // At 48000 Hz with 64 frames, period 1 ends at 1333333 ns and period 3 at exactly
            // 4000000, where adding up rounded periods would give 3999999. Multiplying the whole
            // frame count by a billion would overflow after some 18 billion frames, about four
            // days at this rate.
            return start + streamFrames / rate * 1000000000u + streamFrames % rate * 1000000000u / rate;
        };
        std::optional<SpinLead> spin;
        if (realTime && settings.clockSpin)
            spin.emplace (endOf (1) - start);
        std::uint64_t ticked = 0; // periods ended and ticked since start
        const auto periodsAtStart = periods;
        std::vector<std::pair<RequestPtr, AsioStreamEvent>> completions;
        bool pickingUp = false; // what the clients were last told
        // Tells the server whether the clock picks up posted waits, and only when that changes. It
        // gives up the mutex for the call, so stream state may differ afterwards.
        auto tellClients = [&] (bool on) {
            if (on == pickingUp)
                return;
            pickingUp = on;
            lock.unlock();
            announcePickUp (on);
            lock.lock();
        };
        tellClients (true);
        while (! clockStopping && clockTimer >= 0)
        {
            // Armed, then looked at: stopClock sets the flag first and then fires the timer.
            const std::uint64_t deadline = endOf (ticked + 1);
            // The lead is capped at the time since start, so the wake never falls before it and
            // the subtraction can't wrap. If the clock is late the wake has already passed, and an
            // absolute timer then fires at once.
            const std::uint64_t wake = spin ? deadline - std::min (spin->current(), deadline - start) : deadline;
            itimerspec when {};
            when.it_value.tv_sec = static_cast<time_t> (wake / 1000000000u);
            when.it_value.tv_nsec = static_cast<long> (wake % 1000000000u);
            ::timerfd_settime (clockTimer, TFD_TIMER_ABSTIME, &when, nullptr);
            if (clockStopping)
                break;
            lock.unlock();
            std::uint64_t expirations = 0;
            // Blocks until the timer fires. A signal can interrupt the read, which says nothing
            // about the time, so it is tried again.
            while (::read (clockTimer, &expirations, sizeof (expirations)) < 0 && errno == EINTR)
                continue;
            if (spin)
            {
                // Unlocked, and short: a stop waits at most this long more.
                auto now = monotonicNs();
                // A timer fired by stopClock can wake the thread before its time; such a wake is
                // not a measure of lateness.
                if (now >= wake)
                    spin->wokeLate (now - wake);
                while (now < deadline)
                {
                    relax();
                    now = monotonicNs();
                }
            }
            // The waits renewed since the last period, before this one's events go out.
            pickUpPosts();
            lock.lock();
            if (clockStopping)
                break;

            // Read again, because the pick-up and the wait for the mutex may have taken the clock
            // past further deadlines.
            const std::uint64_t now = monotonicNs();
            std::uint64_t due = ticked;
            // Counts the periods that have ended by now: normally one more than ticked, several
            // after a delay, none if the wake came early.
            while (endOf (due + 1) <= now)
                ++due;
            // Behind by more than the rings hold: those periods are gone.
            if (const auto limit = static_cast<std::uint64_t> (owedLimit()) + 1; due - ticked > limit)
            {
                // With a ring of 1024 frames and periods of 256 the limit is 3. Ten periods
                // behind, 7 are dropped, streamFrame jumps 1792 frames and the last 3 are ticked.
                // Deadlines still count from start, so the timing grid does not shift.
                dropped += due - ticked - limit;
                streamFrame += (due - ticked - limit) * static_cast<std::uint64_t> (periodFrames);
                ticked = due - limit;
            }
            for (; ticked < due; ++ticked)
                tick (endOf (ticked + 1), completions);

            // tick has only paired waits with events; they are completed here, unlocked and in the
            // order of their periods. The list is emptied but kept for the next round.
            lock.unlock();
            for (auto& [request, event] : completions)
                completeWith (request, event);
            completions.clear();
            lock.lock();
            // While a stream is owed an event the pick-up is announced as off: addWait can answer
            // that stream's next wait at once, without waiting for the next period.
            tellClients (std::none_of (streams.begin(), streams.end(), [] (const auto& entry) { return ! entry.second.owed.empty(); }));
        }
        // Turned off before the clock has gone: what was posted meanwhile is taken now.
        tellClients (false);
        // Counts the ticks of this run alone, since periods runs on over the device's whole life.
        lastRunPeriods = periods - periodsAtStart;
        lastRunCpu = threadCpuTime() - cpuAtStart;
    }

    // Events a stream may owe before the rings come round to their frames.
    std::size_t AudioDevice::owedLimit() const
    {
        const auto periodsInRing = periodFrames > 0 ? ring / periodFrames : 0;
        return static_cast<std::size_t> (std::max (periodsInRing - 2, 1));
    }

    // Ends one period, with the mutex held: plays the last output region, clears the next, writes
    // the input and hands one event to each started stream. The waits go into completions for the
    // caller to complete unlocked.
    void AudioDevice::tick (std::uint64_t timeStamp, std::vector<std::pair<RequestPtr, AsioStreamEvent>>& completions)
    {
        if (outputSection == nullptr)
            return;
        auto* out = outputSection->data();
        auto* in = inputSection->data();
        const int outputs = outStride / 4, inputs = inStride / 4;
        // Never more than the ring holds, so neither region can overlap itself.
        const auto frames = std::min (periodFrames, ring);

        // What the drivers added into the previous period's region is played.
        if (lastOutput)
        {
            const auto [position, count] = *lastOutput;
            // Copied into one straight block, because the region may wrap in the ring and the tap
            // expects contiguous frames.
            tapFrames.resize (static_cast<std::size_t> (count) * static_cast<std::size_t> (outputs));
            for (std::int32_t i = 0; i < count; ++i)
            {
                auto* frame = out + static_cast<std::size_t> ((position + i) % ring) * static_cast<std::size_t> (outStride);
                std::memcpy (tapFrames.data() + static_cast<std::size_t> (i) * static_cast<std::size_t> (outputs), frame, static_cast<std::size_t> (outStride));
            }
            if (outputTap)
                outputTap (streamFrame - static_cast<std::uint64_t> (count), tapFrames.data(), count, outputs);
        }

        // This period's output region starts silent each time round the ring: what a driver
        // added too late for the last round is not played now.
        for (std::int32_t i = 0; i < frames; ++i)
            std::memset (out + static_cast<std::size_t> ((outPosition + i) % ring) * static_cast<std::size_t> (outStride), 0, static_cast<std::size_t> (outStride));

        // The input region never wraps: it starts over at the ring's start when it would.
        if (inPosition + frames > ring)
            inPosition = 0;
        for (std::int32_t i = 0; i < frames; ++i)
        {
            auto* frame = reinterpret_cast<std::int32_t*> (in + static_cast<std::size_t> (inPosition + i) * static_cast<std::size_t> (inStride));
            for (int c = 0; c < inputs; ++c)
                frame[c] = inputPattern (streamFrame + static_cast<std::uint64_t> (i), c);
        }

        AsioStreamEvent event {};
        event.type = static_cast<std::uint32_t> (AsioStreamEventType::BufferDone);
        event.timeStamp = timeStamp;
        // Output may wrap, so it is described in two parts. With a ring of 1000, position 768 and
        // 256 frames, the first part has 232 frames and the second 24 from the ring's start; the
        // next region then begins at 24.
        const auto first = std::min (frames, ring - outPosition);
        event.out1 = { static_cast<std::int16_t> (first), static_cast<std::int16_t> (outStride), {}, static_cast<std::uint64_t> (outPosition) * static_cast<std::uint64_t> (outStride) };
        event.out2 = { static_cast<std::int16_t> (frames - first), static_cast<std::int16_t> (outStride), {}, 0 };
        // With linearInput set the frame count is given as 0, while stride and offset are still
        // filled in.
        event.in = { static_cast<std::int16_t> (settings.linearInput ? 0 : frames), static_cast<std::int16_t> (inStride), {}, static_cast<std::uint64_t> (inPosition) * static_cast<std::uint64_t> (inStride) };
        fillBases (event);

        ++periods;
        for (auto& [handle, stream] : streams)
        {
            if (! stream.started)
                continue;
            if (stream.waits.empty())
            {
                // Owed to the stream's next wait; the oldest is lost once the rings come round.
                ++late;
                // The copy keeps this period's own time stamp and offsets, so a wait that comes
                // late learns which region it is for.
                stream.owed.push_back (event);
                if (stream.owed.size() > owedLimit())
                {
                    stream.owed.pop_front();
                    ++missed;
                }
                continue;
            }
            // One wait per stream and period; further parked waits are left for the periods to
            // come.
            completions.emplace_back (stream.waits.front(), event);
            stream.waits.pop_front();
        }
        waitsChanged.notify_all();

        lastOutput = std::make_pair (outPosition, frames);
        outPosition = (outPosition + frames) % ring;
        inPosition += frames;
        streamFrame += static_cast<std::uint64_t> (frames);
    }

    // Builds the reply and changes the device's state, with the mutex held by handle. Requests too
    // short for their record are refused before anything changes.
    AudioReply AudioDevice::answer (AsioIoctl function, const std::uint8_t* input, std::size_t inputSize, std::uint32_t capacity)
    {
        const auto key = static_cast<std::uint32_t> (function);
        const bool leaveAlone = unanswered.count (key) != 0 && unanswered[key];
        // Gives the forced status if one is set, otherwise the one the device would choose itself.
        auto statusFor = [this, key] (std::int32_t normal) {
            const auto forced = statuses.find (key);
            return forced != statuses.end() ? forced->second : normal;
        };

        switch (function)
        {
            case AsioIoctl::GetVersion:
                return replyWith (AsioVersionInfo { 0, settings.version }, capacity);

            case AsioIoctl::GetInfo:
            {
                auto info = std::make_unique<AsioDriverInfo>();
                // Zeroed so that unused name slots are empty and names shorter than their slot end
                // in a zero.
                std::memset (info.get(), 0, sizeof (AsioDriverInfo));
                info->sampleRate = settings.sampleRate;
                info->outputLatency = settings.outputLatency;
                info->inputLatency = settings.inputLatency;
                info->numOutputs = settings.numOutputs;
                info->numInputs = static_cast<std::int32_t> (settings.numInputs);
                // Stops at whichever comes first: the names given, the slots in the record or the
                // number of channels.
                for (std::size_t n = 0; n < settings.outputNames.size() && n < maxNamedChannels && n < settings.numOutputs; ++n)
                    copyName (info->outputNames[n], settings.outputNames[n]);
                for (std::size_t n = 0; n < settings.inputNames.size() && n < maxNamedChannels && n < settings.numInputs; ++n)
                    copyName (info->inputNames[n], settings.inputNames[n]);
                return replyWith (*info, capacity);
            }

            case AsioIoctl::OpenStream:
            {
                AsioOpenStreamRequest request {};
                if (! readRecord (input, inputSize, request))
                    return { errorInvalidParameter, {}, {} };
                if (! leaveAlone)
                {
                    request.status = statusFor (0);
                    if (request.status == 0)
                    {
                        // Zero means no handle has been given out yet. The first stream gets the
                        // configured handle and later ones count up from it, so streams open
                        // together stay distinct.
                        if (nextStreamHandle == 0)
                            nextStreamHandle = settings.streamHandle;
                        request.streamHandle = nextStreamHandle++;
                        // Indexing the map creates the stream's entry, not started and without
                        // waits. addWait and Start look it up by this handle.
                        streams[request.streamHandle];
                        isOpen = true;
                        openFlags = request.openFlags;
                    }
                }
                return replyWith (request, capacity);
            }

            case AsioIoctl::GetBufferSize:
            {
                AsioBufferSizeRequest request {};
                if (! readRecord (input, inputSize, request))
                    return { errorInvalidParameter, {}, {} };
                if (! leaveAlone)
                {
                    // With any other status than zero the size fields go back as they came in.
                    request.status = statusFor (0);
                    if (request.status == 0)
                    {
                        request.minSize = settings.minBufferSize;
                        request.maxSize = settings.maxBufferSize;
                        request.preferredSize = settings.preferredBufferSize;
                        request.granularity = settings.bufferGranularity;
                    }
                }
                return replyWith (request, capacity);
            }

            case AsioIoctl::SetNotificationEvent:
            {
                AsioNotificationRequest request {};
                if (! readRecord (input, inputSize, request))
                    return { errorInvalidParameter, {}, {} };
                eventHandle = request.eventHandle;
                // The kernel signals the driver's event; here a pipe that the driver's side
                // watches stands in for the event object.
                if (notifyPipe >= 0)
                    ::close (notifyPipe);
                notifyPipe = -1;
                AudioReply reply;
                int ends[2];
                if (request.eventHandle != 0 && ::pipe2 (ends, O_CLOEXEC) == 0)
                {
                    // The header goes in first, so the reader learns which event the pipe stands
                    // for before any signal byte arrives.
                    std::uint8_t header[platform::eventSignalHeaderBytes];
                    std::memcpy (header, platform::eventSignalMagic, sizeof (platform::eventSignalMagic));
                    std::memcpy (header + 8, &request.eventHandle, sizeof (request.eventHandle));
                    if (::write (ends[1], header, sizeof (header)) == static_cast<ssize_t> (sizeof (header)))
                    {
                        // The device keeps the write end for signalReset, and the read end leaves
                        // with the reply. If the header can't be written, both are closed and the
                        // reply carries no descriptor.
                        notifyPipe = ends[1];
                        reply.descriptors.push_back (ends[0]);
                    }
                    else
                    {
                        ::close (ends[0]);
                        ::close (ends[1]);
                    }
                }
                return reply;
            }

            case AsioIoctl::CreateBuffers:
            case AsioIoctl::DisposeBuffers:
            case AsioIoctl::Start:
            case AsioIoctl::Stop:
            case AsioIoctl::PrepareBuffers:
            case AsioIoctl::CanSampleRate:
            case AsioIoctl::SetSampleRate:
            case AsioIoctl::WaitEvent:
            {
                AsioStreamRequest request {};
                if (! readRecord (input, inputSize, request))
                    return { errorInvalidParameter, {}, {} };
                if (function == AsioIoctl::WaitEvent)
                    return { errorInvalidFunction, {}, {} }; // waits go through addWait
                if (leaveAlone)
                    return replyWith (request, capacity);

                std::int32_t status = 0;
                const bool rateKnown = std::find (settings.sampleRates.begin(), settings.sampleRates.end(), static_cast<std::uint32_t> (request.value)) != settings.sampleRates.end();
                switch (function)
                {
                    case AsioIoctl::PrepareBuffers:
                    {
                        // A granularity of -1 also demands a power of two: within 64 to 1024, 128
                        // fits and 96 does not. For other granularities just the range is checked.
                        const bool fits = request.value >= settings.minBufferSize && request.value <= settings.maxBufferSize
                                          && (settings.bufferGranularity != -1 || isPowerOfTwo (request.value));
                        status = statusFor (fits ? 0 : -997);
                        // A refused size leaves the one prepared earlier in place.
                        if (status == 0)
                            prepared = request.value;
                        break;
                    }
                    case AsioIoctl::CreateBuffers:
                        status = statusFor (prepared > 0 ? 0 : -997);
                        // Runs only for an accepted request, since ensureSection may replace rings
                        // that are in use by the other side.
                        if (status == 0 && ! ensureSection())
                            status = -994;
                        // Written on failure too, so a Start after a failed CreateBuffers is
                        // refused.
                        buffersCreated = status == 0;
                        break;
                    case AsioIoctl::DisposeBuffers:
                        // A forced status changes just the reply here; the buffers are disposed of
                        // regardless. Clearing prepared means a new PrepareBuffers has to come
                        // before the next CreateBuffers.
                        status = statusFor (0);
                        buffersCreated = false;
                        prepared = 0;
                        isStarted = false;
                        if (auto stream = streams.find (request.streamHandle); stream != streams.end())
                            stream->second.started = false;
                        break;
                    case AsioIoctl::Start:
                        status = statusFor (buffersCreated ? 0 : -997);
                        isStarted = isStarted || status == 0;
                        // The clock starts only for a handle that is known, though the status in
                        // the reply does not depend on the handle.
                        if (auto stream = streams.find (request.streamHandle); status == 0 && stream != streams.end())
                        {
                            stream->second.started = true;
                            startClock();
                        }
                        break;
                    case AsioIoctl::Stop:
                        status = statusFor (0);
                        if (auto stream = streams.find (request.streamHandle); stream != streams.end())
                            stream->second.started = false;
                        // Worked out over all streams, because another one may still be running.
                        isStarted = std::any_of (streams.begin(), streams.end(), [] (const auto& entry) { return entry.second.started; });
                        break;
                    case AsioIoctl::CanSampleRate:
                        status = statusFor (rateKnown ? 0 : -995);
                        break;
                    case AsioIoctl::SetSampleRate:
                        status = statusFor (rateKnown ? 0 : -995);
                        if (status == 0)
                            settings.sampleRate = static_cast<std::uint32_t> (request.value);
                        break;
                    default:
                        break;
                }
                request.status = status;
                auto reply = replyWith (request, capacity);
                // The frame areas go with every accepted CreateBuffers, to be mapped by the driver's side.
                if (function == AsioIoctl::CreateBuffers && status == 0 && reply.error == 0)
                    for (const auto* section : { outputSection.get(), inputSection.get() })
                        if (const int copy = ::fcntl (section->descriptor(), F_DUPFD_CLOEXEC, 0); copy >= 0)
                            reply.descriptors.push_back (copy);
                return reply;
            }
        }
        return { errorInvalidFunction, {}, {} };
    }
} // namespace emulator::audio
