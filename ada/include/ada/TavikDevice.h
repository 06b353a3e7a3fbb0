#pragma once

#include "ada/Device.h"
#include "ada/TavikDeviceStrategy.h"
#include "ada/TavikDeviceStrategyFactory.h"

#include "tavik/PalDeviceProxy.h"

#include <Pal/Device.h>
#include <Pal/DeviceDelegate.h>

#include <atomic>
#include <functional>
#include <memory>
#include <shared_mutex>
#include <string>

namespace ada
{
namespace detail
{
    /** Runs every queued operation through the device's strategy while the device is ready, and
        answers DeviceDisconnected while it is not. */
    class StrategyForwardingImplementation : public Device::Implementation
    {
    public:
#define ADA_FORWARD_DECLARE_queued(R, name, parameters) Result<R> name (ADA_UNPARENTHESISE parameters) override;
#define ADA_FORWARD_DECLARE_unqueued(R, name, parameters)
#define ADA_FORWARD_DECLARE(handle, R, name, parameters, arguments) ADA_FORWARD_DECLARE_##handle (R, name, parameters)
        ADA_DEVICE_OPERATIONS (ADA_FORWARD_DECLARE)
#undef ADA_FORWARD_DECLARE
#undef ADA_FORWARD_DECLARE_unqueued
#undef ADA_FORWARD_DECLARE_queued

    protected:
        /** The strategy while the device is ready, null otherwise; on the worker only. */
        virtual TavikDeviceStrategy* getReadyStrategy() noexcept = 0;
    };
} // namespace detail

/** A request (Device::request) that the control-protocol device answers from its strategy:
    std::optional<bool>, TavikDeviceStrategy::settingsErasedSinceParked of the strategy that
    started when the device was last attached. */
struct SettingsErasedSinceParked
{
};

/** The device behind each platform device that speaks the control protocol.

    It is the implementation that handles queue operations on, and the platform device's
    delegate. All its work (operations, initialisation, the work of platform callbacks, meter
    polls, listener events) runs in order on its own worker; platform callbacks only post there,
    except mount, which waits for the initialisation.

    Made only through create, so the last reference may be dropped on any thread: when that
    happens on the device's own worker, the device is destroyed on another thread. */
class TavikDevice : public detail::StrategyForwardingImplementation
    , public Pal::DeviceDelegate
{
public:
    static std::shared_ptr<TavikDevice> create (std::shared_ptr<Pal::Device> device,
                                                std::unique_ptr<TavikDeviceStrategyFactory> factory);

    ~TavikDevice() override;

    TavikDevice (const TavikDevice&) = delete;
    TavikDevice& operator= (const TavikDevice&) = delete;

    /** Called once, on the worker, when the first initialisation has succeeded. Set it before
        the platform mounts the device. */
    void setReadyCallback (std::function<void()> callback);

    bool isReady() const noexcept
    {
        return ready.load();
    }

    utils::TaskSequencer& getTaskSequencer() override
    {
        return worker;
    }

    // Pal::DeviceDelegate
    void mount() override;
    void unmount() override;
    void sampleRateChanged() override;
    void clockSourceChanged() override;
    void clockLockChanged() override;
    void userDcpReceived (unsigned bits) override;

    // The operations the device answers itself.
    Result<std::uint32_t> getProductId() override;
    Result<std::string> getSerialNumber() override;
    Result<std::string> getDriverVersion() override;
    Result<void> setSampleRate (utils::Hertz rate) override;
    Result<utils::Hertz> getSampleRate() override;
    Result<void> reset() override;
    Result<void> setEnvironmentVariable (const std::string& key, const std::string& value) override;
    Result<std::optional<std::string>> getEnvironmentVariable (const std::string& key) override;
    Result<EnvironmentVariables> getEnvironmentVariables() override;

    /** Runs a control command against a fresh copy of the device's app space; answers
        SettingsErasedSinceParked itself. */
    Result<std::any> request (const std::any& command) override;

private:
    TavikDevice (std::shared_ptr<Pal::Device> device, std::unique_ptr<TavikDeviceStrategyFactory> factory);

    TavikDeviceStrategy* getReadyStrategy() noexcept override;

    /** Every call to the platform device goes through the proxy, which turns its failures
        into neutral values (but for setDelegate, reset and segment writes). */
    Pal::Device& platform() noexcept
    {
        return proxy;
    }

    void initialise();
    void pollMeters();
    void raiseClockSource();

    /** Posts work of a platform callback, unless destruction has begun. */
    template <typename Work>
    void postFromPlatform (Work&& work);

    std::string serialNumber;
    std::uint32_t productId = 0;
    tavik::PalDeviceProxy proxy;
    std::unique_ptr<TavikDeviceStrategyFactory> factory;
    std::atomic<bool> ready { false };
    std::function<void()> readyCallback;
    std::unique_ptr<TavikDeviceStrategy> strategy;

    // Platform callbacks run under the shared side; destruction takes the exclusive side once
    // the device is detached, so it never tears down the worker under a running callback.
    std::shared_mutex callbackFence;
    bool detached = false;

    utils::TaskSequencer worker;
    utils::SequencedTimer meterTimer { worker };
};
} // namespace ada
