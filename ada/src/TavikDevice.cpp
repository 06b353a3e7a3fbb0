#include "ada/TavikDevice.h"

#include "ReleaseOffWorker.h"

#include "tavik/AppSpace.h"
#include "tavik/Commands.h"
#include "tavik/FirmwareSegment.h"
#include "tavik/KeptSegments.h"

#include <cmath>

namespace ada
{
namespace detail
{
#define ADA_FORWARD_DEFINE_queued(R, name, parameters, arguments)                    \
    Result<R> StrategyForwardingImplementation::name (ADA_UNPARENTHESISE parameters) \
    {                                                                                \
        auto* strategy = getReadyStrategy();                                         \
                                                                                     \
        if (strategy == nullptr)                                                     \
            return makeError (DeviceDisconnected());                                 \
                                                                                     \
        return strategy->name arguments;                                             \
    }
#define ADA_FORWARD_DEFINE_unqueued(R, name, parameters, arguments)
#define ADA_FORWARD_DEFINE(handle, R, name, parameters, arguments) \
    ADA_FORWARD_DEFINE_##handle (R, name, parameters, arguments)

    ADA_DEVICE_OPERATIONS (ADA_FORWARD_DEFINE)

#undef ADA_FORWARD_DEFINE
#undef ADA_FORWARD_DEFINE_unqueued
#undef ADA_FORWARD_DEFINE_queued
} // namespace detail

namespace
{
    constexpr unsigned short driverInfoCategory = 0x401;
    constexpr unsigned short driverInfoOpcode = 18;
    constexpr std::size_t driverInfoSize = 220;
    constexpr std::size_t driverVersionOffset = 20;
} // namespace

std::shared_ptr<TavikDevice> TavikDevice::create (std::shared_ptr<Pal::Device> device,
                                                  std::unique_ptr<TavikDeviceStrategyFactory> factory)
{
    return detail::shareReleasedOffWorker (new TavikDevice (std::move (device), std::move (factory)));
}

TavikDevice::TavikDevice (std::shared_ptr<Pal::Device> device, std::unique_ptr<TavikDeviceStrategyFactory> strategyFactory)
    : proxy (std::move (device))
    , factory (std::move (strategyFactory))
{
    platform().setDelegate (this);
}

TavikDevice::~TavikDevice()
{
    try
    {
        platform().setDelegate (nullptr);
    }
    catch (...)
    {
        // A platform device that has gone calls nobody any more.
    }

    {
        // Waits for callbacks already under way; after this none posts any more.
        const std::unique_lock fence (callbackFence);
        detached = true;
    }

    // The worker stops before the strategy goes, and its queue stays until after: a strategy
    // may still raise events while it is deleted (the ESP32 updater's time-out fires on a
    // thread of its own), and those land in the stopped queue and are dropped unrun with it.
    meterTimer.stop();
    worker.stop();
    strategy.reset();

    // The members then go in reverse order: the worker's queue is dropped, the callback and
    // the factory are deleted, and the platform device is released.
}

void TavikDevice::setReadyCallback (std::function<void()> callback)
{
    readyCallback = std::move (callback);
}

TavikDeviceStrategy* TavikDevice::getReadyStrategy() noexcept
{
    return ready.load() ? strategy.get() : nullptr;
}

template <typename Work>
void TavikDevice::postFromPlatform (Work&& work)
{
    const std::shared_lock fence (callbackFence);

    if (! detached)
        worker.post (std::forward<Work> (work));
}

void TavikDevice::mount()
{
    const std::shared_lock fence (callbackFence);

    if (detached)
        return;

    // wait(), not get(): a failed initialisation leaves the device unannounced, and is none
    // of the platform library's business.
    worker.post ([this] { initialise(); })
        .wait();
}

void TavikDevice::unmount()
{
    ready = false;

    postFromPlatform ([this] { strategy.reset(); });
}

void TavikDevice::sampleRateChanged()
{
    postFromPlatform ([this] {
        if (! ready)
            return;

        strategy->onSampleRateChanged();

        // A negative rate is no rate: listeners hear 0, as for a device that does not answer.
        const auto rate = platform().getSampleRate();
        raise (&DeviceListener::sampleRateChanged, utils::Hertz{std::max (rate, 0)}); });
}

void TavikDevice::clockSourceChanged()
{
    postFromPlatform ([this] { raiseClockSource(); });
}

void TavikDevice::clockLockChanged()
{
    clockSourceChanged();
}

void TavikDevice::userDcpReceived (unsigned bits)
{
    postFromPlatform ([this, bits] {
        if (ready)
            strategy->onDeviceNotification (bits);
    });
}

void TavikDevice::raiseClockSource()
{
    if (! ready)
        return;

    if (auto clock = strategy->getClockSource())
        raise (&DeviceListener::clockSourceChanged, std::move (*clock));
}

void TavikDevice::initialise()
{
    // A rewrite cut off at an earlier attach is finished first: the strategy reads the
    // environment, and the serial number is read from it below.
    tavik::restoreKeptSegments (platform());

    strategy = factory->create (platform(), this);
    strategy->initialise();

    serialNumber = platform().getSerialNumber();
    productId = platform().getProductId();

    // The first read primes the device's peak hold; its answer is of no use.
    (void) strategy->getMeterLevels();

    ready = true;

    if (readyCallback)
        std::exchange (readyCallback, nullptr)();

    const auto rate = strategy->getMeterRate();

    // A rate of zero, below, or not a number would poll without pause.
    if (rate.has_value() && std::isfinite (*rate) && *rate > 0.0)
        meterTimer.startPeriodic (1.0 / *rate, [this] { pollMeters(); });
}

void TavikDevice::pollMeters()
{
    if (! ready)
        return;

    if (auto levels = strategy->getMeterLevels())
        raise (&DeviceListener::meterLevelsChanged, std::move (*levels));
}

Result<std::uint32_t> TavikDevice::getProductId()
{
    if (! ready)
        return makeError (DeviceDisconnected());

    return productId;
}

Result<std::string> TavikDevice::getSerialNumber()
{
    if (! ready)
        return makeError (DeviceDisconnected());

    return serialNumber;
}

Result<std::string> TavikDevice::getDriverVersion()
{
    if (! ready)
        return makeError (DeviceDisconnected());

    std::array<std::uint8_t, driverInfoSize> response {};
    auto responseSize = response.size();
    platform().sendCommand (driverInfoCategory, driverInfoOpcode, nullptr, 0, response.data(), &responseSize);

    std::string version;

    for (std::size_t part = 0; part < 4; ++part)
    {
        const auto at = driverVersionOffset + 2 * part;
        const auto number = static_cast<unsigned> (response[at]) | (static_cast<unsigned> (response[at + 1]) << 8);

        if (part > 0)
            version += '.';

        version += std::to_string (number);
    }

    return version;
}

Result<void> TavikDevice::setSampleRate (utils::Hertz rate)
{
    if (! ready)
        return makeError (DeviceDisconnected());

    // The platform takes the rate unsigned: a negative one would reach the device as a huge rate.
    if (rate.value <= 0)
        return makeError (Exception ("Invalid sample rate"));

    platform().setSampleRate (static_cast<unsigned> (rate.value));
    return {};
}

Result<utils::Hertz> TavikDevice::getSampleRate()
{
    if (! ready)
        return makeError (DeviceDisconnected());

    const auto rate = platform().getSampleRate();

    if (rate < 0)
        return makeError (Exception ("Invalid sample rate"));

    return utils::Hertz { rate };
}

Result<void> TavikDevice::reset()
{
    if (! ready)
        return makeError (DeviceDisconnected());

    platform().reset();
    return {};
}

Result<void> TavikDevice::setEnvironmentVariable (const std::string& key, const std::string& value)
{
    if (! ready)
        return makeError (DeviceDisconnected());

    return tavik::writeEnvironmentValue (&platform(), key, value);
}

Result<std::optional<std::string>> TavikDevice::getEnvironmentVariable (const std::string& key)
{
    if (! ready)
        return makeError (DeviceDisconnected());

    return tavik::readEnvironmentValue (&platform(), key);
}

Result<EnvironmentVariables> TavikDevice::getEnvironmentVariables()
{
    if (! ready)
        return makeError (DeviceDisconnected());

    return tavik::readEnvironment (&platform());
}

Result<std::any> TavikDevice::request (const std::any& command)
{
    if (! ready)
        return makeError (DeviceDisconnected());

    if (command.type() == typeid (SettingsErasedSinceParked))
        return std::any (strategy->settingsErasedSinceParked());

    const auto metadata = strategy->getMetadata();

    if (! metadata.has_value())
        return makeError (Exception ("device does not have metadata"));

    // A copy of its own, read whole now, so the command sees the device as it is and the
    // strategy's cache is left alone.
    auto appSpace = tavik::makeAppSpace (&platform(), *metadata);
    return tavik::commandHandler::handle (platform(), appSpace, command);
}
} // namespace ada
