/*
 * Maps a product id to a strategy kind and the kind to a new strategy object. The caller owns the
 * result, which keeps pointers to the platform device and the owner it was given.
 */
#include "ada/TavikDeviceStrategyFactory.h"

#include "ada/strategies/orbisel/OrbiselTavikDeviceStrategy.h"
#include "ada/strategies/tressel3/Tressel3rdGenTavikDeviceStrategy.h"
#include "ada/strategies/tressel4/Tressel4thGenTavikDeviceStrategy.h"

#include <Pal/Device.h>

namespace ada
{
StrategyKind getStrategyKind (std::uint32_t productId) noexcept
{
    // Unsigned, so ids below the first known one wrap round to large differences.
    switch (productId - 0x8210u)
    {
        // The offsets count from 0x8210: 0x8215 gives 5 and is the last id of this group, 0x8216
        // gives 6 and starts the next.
        case 0:
        case 1:
        case 2:
        case 3:
        case 4:
        case 5:
            return StrategyKind::Tressel3rdGen;
        case 6:
        case 7:
            return StrategyKind::Orbisel;
        case 8:
        case 9:
        case 10:
            return StrategyKind::Tressel4thGen;
        case 11:
        case 12:
        case 13:
            return StrategyKind::Tressel4thGenMultiProcessor;
        default:
            return StrategyKind::Generic;
    }
}

std::unique_ptr<TavikDeviceStrategy> DefaultTavikDeviceStrategyFactory::create (Pal::Device& device, TavikDevice* owner)
{
    switch (getStrategyKind (device.getProductId()))
    {
        case StrategyKind::Orbisel:
            return std::make_unique<OrbiselTavikDeviceStrategy> (device, owner);
        case StrategyKind::Tressel3rdGen:
            return std::make_unique<Tressel3rdGenTavikDeviceStrategy> (device, owner);
        case StrategyKind::Tressel4thGen:
            return std::make_unique<Tressel4thGenTavikDeviceStrategy> (device, owner);

        // A family whose strategy has not been written answers as an unknown model.
        case StrategyKind::Tressel4thGenMultiProcessor:
        case StrategyKind::Generic:
            break;
    }

    // The base strategy is handed no platform device. Its hooks do nothing and its metadata is
    // empty, so TavikDevice::request answers such a device's commands with an error, except for
    // SettingsErasedSinceParked.
    return std::make_unique<TavikDeviceStrategy> (owner);
}
} // namespace ada
