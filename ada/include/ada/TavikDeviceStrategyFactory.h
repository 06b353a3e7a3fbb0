#pragma once

#include "ada/TavikDeviceStrategy.h"

#include <cstdint>
#include <memory>

namespace Pal
{
class Device;
}

namespace ada
{
/** The families of models, each with its own strategy. */
enum class StrategyKind
{
    Generic,                     ///< unknown model: every operation is NotImplemented
    Tressel3rdGen,               ///< 0x8210 to 0x8215
    Orbisel,                     ///< 0x8216, 0x8217
    Tressel4thGen,               ///< 0x8218 to 0x821A
    Tressel4thGenMultiProcessor, ///< 0x821B to 0x821D: a 4th-generation model with an ESP32
};

/** The family a USB product id belongs to. */
StrategyKind getStrategyKind (std::uint32_t productId) noexcept;

class TavikDeviceStrategyFactory
{
public:
    virtual ~TavikDeviceStrategyFactory() = default;

    /** Makes the strategy for the device. device is the owner's proxy; owner may be null. Runs
        on the owner's worker and may talk to the device at length. */
    virtual std::unique_ptr<TavikDeviceStrategy> create (Pal::Device& device, TavikDevice* owner) = 0;
};

/** Chooses by the device's product id; an id it does not know gets the generic strategy. */
class DefaultTavikDeviceStrategyFactory : public TavikDeviceStrategyFactory
{
public:
    std::unique_ptr<TavikDeviceStrategy> create (Pal::Device& device, TavikDevice* owner) override;
};
} // namespace ada
