#pragma once

#include "ada/Device.h"
#include "ada/DeviceInterface.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <optional>
#include <utility>

namespace ada
{
class TavikDevice;

/** The per-model behaviour behind a control-protocol device's operations.

    Every operation keeps the interface's NotImplemented answer until a model overrides it; the
    hooks below are what the owning device calls besides the operations. All calls arrive on the
    owner's worker, one at a time, so a strategy needs no lock. */
class TavikDeviceStrategy : public DeviceInterface<Result>
{
public:
    /** owner may be null: the strategy then works but raises no listener events. */
    explicit TavikDeviceStrategy (TavikDevice* owner);
    ~TavikDeviceStrategy() override;

    TavikDeviceStrategy (const TavikDeviceStrategy&) = delete;
    TavikDeviceStrategy& operator= (const TavikDeviceStrategy&) = delete;

    /** The device metadata the strategy was built with; none by default. */
    virtual std::optional<juce::var> getMetadata();

    /** Called once by the owner right after the factory made the strategy. */
    virtual void initialise();

    /** The device's user-notification word. */
    virtual void onDeviceNotification (std::uint32_t bits);

    /** The platform reported a new sample rate; runs before the owner tells its listeners. */
    virtual void onSampleRateChanged();

    /** How often, in hertz, the owner should poll getMeterLevels; none means never. */
    virtual std::optional<double> getMeterRate();

    /** What the strategy's start found of a factory reset that parked part of the settings
        where its erase cannot reach (the Orbisel's power-cycle count): true when the settings
        had been erased since, false when they show no sign of it, none when nothing was
        parked. None by default. */
    virtual std::optional<bool> settingsErasedSinceParked();

    TavikDevice* getOwner() const noexcept
    {
        return owner;
    }

protected:
    /** Posts one listener event onto the owner's worker (see Device::Implementation::raise):
        it reaches the listeners after the current task, in the order raised. Dropped without
        an owner. */
    template <typename Callback, typename... Args>
    void raise (Callback callback, Args... args) const
    {
        if (auto* target = getEventTarget())
            target->raise (callback, std::move (args)...);
    }

private:
    Device::Implementation* getEventTarget() const noexcept;

    TavikDevice* owner;
};
} // namespace ada
