#include "kestrane/events/MessageLoopTicker.h"
#include "kestrane/events/MessageLoopDescriptor.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include <sys/timerfd.h>
#include <unistd.h>

namespace kestrane
{
namespace
{
    /** Counts starts, so that a round can tell the tickers that joined (or rejoined) during it. */
    std::uint64_t startsSoFar = 0;
} // namespace

/** What the loop's callback reaches: the function and the clock the ticker runs on. The loop
    calls a copy of the callback it collected before dispatching anything, so a round may come
    after its ticker stopped or went: it then finds the ticker off its clock and skips it. */
struct MessageLoopTicker::Shared
{
    std::function<void()> tick;
    std::shared_ptr<Clock> clock; // null while stopped, and in the fallback
    std::uint64_t start = 0;      // which start this is (startsSoFar when it joined)
};

/** One timer descriptor for every ticker of one period: they all tick in the same round, one
    wake of the message thread a frame however many tick. Owned by its tickers (and by a round
    under way); closed when the last one leaves. */
struct MessageLoopTicker::Clock
{
    std::unique_ptr<MessageLoopDescriptor> descriptor;
    int periodMs = 0;
    std::vector<std::shared_ptr<Shared>> tickers; // in the order they started

    void close()
    {
        descriptor.reset();
    }

    void tickRound()
    {
        // Read whatever expired, so the descriptor stops being ready; rounds the loop was too
        // busy to take are not made up for.
        std::uint64_t expirations = 0;

        if (::read (descriptor->get(), &expirations, sizeof (expirations)) != static_cast<ssize_t> (sizeof (expirations)))
            return;

        // A tick may stop, start or destroy any ticker, this clock's last one included: the
        // round runs over a copy, skips those stopped meanwhile and leaves those started
        // meanwhile to the next round.
        const auto roundStartsAfter = startsSoFar;
        const auto round = tickers;

        for (const auto& ticker : round)
            if (ticker->clock.get() == this && ticker->start <= roundStartsAfter)
                ticker->tick();
    }

    /** The running clock of a period, made when none runs. Null when no descriptor can be made. */
    static std::shared_ptr<Clock> forPeriod (int periodMs)
    {
        auto& found = running()[periodMs];

        if (auto clock = found.lock())
            return clock;

        const auto fd = ::timerfd_create (CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);

        if (fd < 0)
            return nullptr;

        itimerspec period {};
        period.it_interval.tv_sec = periodMs / 1000;
        period.it_interval.tv_nsec = static_cast<long> (periodMs % 1000) * 1000000L;
        period.it_value = period.it_interval;

        if (::timerfd_settime (fd, 0, &period, nullptr) != 0)
        {
            ::close (fd);
            return nullptr;
        }

        auto clock = std::make_shared<Clock>();
        clock->periodMs = periodMs;
        // A round holds the clock while it runs, even if it stops every ticker.
        clock->descriptor = std::make_unique<MessageLoopDescriptor> (fd, [weak = std::weak_ptr<Clock> (clock)] {
            if (const auto held = weak.lock())
                held->tickRound();
        });
        found = clock;
        return clock;
    }

    void leave (Shared& ticker)
    {
        tickers.erase (std::remove_if (tickers.begin(), tickers.end(), [&] (const auto& t) { return t.get() == &ticker; }), tickers.end());

        if (! tickers.empty())
            return;

        auto& clocks = running();
        const auto found = clocks.find (periodMs);

        if (found != clocks.end() && found->second.lock().get() == this)
            clocks.erase (found);

        // Nothing more to tick: the descriptor goes now, even while a round holds the clock.
        close();
    }

    /** Message thread only, as the tickers are. */
    static std::map<int, std::weak_ptr<Clock>>& running()
    {
        static std::map<int, std::weak_ptr<Clock>> clocks;
        return clocks;
    }
};

class MessageLoopTicker::Fallback : public juce::Timer
{
public:
    explicit Fallback (std::function<void()>& tickToCall)
        : tick (tickToCall)
    {
    }

    ~Fallback() override
    {
        stopTimer();
    }

    void timerCallback() override
    {
        tick();
    }

private:
    std::function<void()>& tick;
};

MessageLoopTicker::MessageLoopTicker (std::function<void()> tick)
    : shared (std::make_shared<Shared>())
{
    shared->tick = std::move (tick);
}

MessageLoopTicker::~MessageLoopTicker()
{
    stop();
}

void MessageLoopTicker::startHz (int hz)
{
    start (1000 / juce::jmax (1, hz));
}

void MessageLoopTicker::start (int newPeriodMs)
{
    stop();
    periodMs = juce::jmax (1, newPeriodMs);

    if (auto clock = Clock::forPeriod (periodMs))
    {
        shared->start = ++startsSoFar;
        shared->clock = clock;
        clock->tickers.push_back (shared);
        return;
    }

    if (fallback == nullptr)
        fallback = std::make_unique<Fallback> (shared->tick);

    fallback->startTimer (periodMs);
}

void MessageLoopTicker::stop()
{
    if (fallback != nullptr)
        fallback->stopTimer();

    if (auto clock = std::move (shared->clock))
        clock->leave (*shared);

    periodMs = 0;
}

bool MessageLoopTicker::isRunning() const noexcept
{
    return shared->clock != nullptr || (fallback != nullptr && fallback->isTimerRunning());
}

bool MessageLoopTicker::isWokenByMessageLoop() const noexcept
{
    return shared->clock != nullptr;
}
} // namespace kestrane
