#pragma once

#include "ada/TavikDeviceStrategy.h"

#include <tavik/Esp32FirmwareUpdater.h>

#include <memory>

namespace Pal
{
class Device;
}

namespace ada
{
/** Marks the strategies that wrap another strategy. */
class TavikDeviceDecorator
{
};

/** A model with an ESP32 coprocessor: the wrapped strategy does everything, and the
    coprocessor's firmware appears as one more segment, "ESP32", sent through the updater.

    Every operation and hook goes to the wrapped strategy, including the coprocessor's version,
    loopback mirroring and the sample-rate hook, so these models keep those features. */
class MultiProcessorDeviceDecorator : public TavikDeviceDecorator
    , public TavikDeviceStrategy
{
public:
    /** device: the owner's proxy, which must outlive the decorator. */
    MultiProcessorDeviceDecorator (std::unique_ptr<TavikDeviceStrategy> wrapped, Pal::Device& device, TavikDevice* owner);
    ~MultiProcessorDeviceDecorator() override;

#define ADA_DECORATOR_DECLARE(handle, R, name, parameters, arguments) Result<R> name (ADA_UNPARENTHESISE parameters) override;
    ADA_DEVICE_OPERATIONS (ADA_DECORATOR_DECLARE)
#undef ADA_DECORATOR_DECLARE

    std::optional<juce::var> getMetadata() override;
    void initialise() override;
    void onDeviceNotification (std::uint32_t bits) override;
    void onSampleRateChanged() override;
    std::optional<double> getMeterRate() override;

    TavikDeviceStrategy& getWrapped() const noexcept
    {
        return *wrapped;
    }

private:
    // Destroyed in reverse order: the updater before the strategy it sits beside.
    std::unique_ptr<TavikDeviceStrategy> wrapped;
    std::unique_ptr<tavik::Esp32FirmwareUpdater> updater;
};
} // namespace ada
