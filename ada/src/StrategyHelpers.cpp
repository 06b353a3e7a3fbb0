/*
 * Turns raw route words and meter peaks into levels labelled with channels, and edits single bits
 * of a one-byte app-space member. Peaks are read first and scaled, then the route at the same
 * index supplies the pins by which each meter's channels are found. The bitfield methods check the
 * bit number, read the byte and, for a change, write the whole byte back.
 */
#include "ada/StrategyHelpers.h"

#include "tavik/AppSpace.h"

#include <Pal/Device.h>

#include <algorithm>
#include <cmath>

namespace ada
{
ChannelId findChannelByRouterPin (const std::vector<Channel>& channels, std::uint16_t pin)
{
    const auto found = std::find_if (channels.begin(), channels.end(), [pin] (const Channel& channel) { return channel.routerPin == pin; });

    // A pin without a channel gives a default ChannelId, not an error; if several channels share a
    // pin, the first wins.
    return found != channels.end() ? found->id : ChannelId {};
}

std::vector<std::uint32_t> readRoutes (Pal::Device& device, unsigned kind)
{
    const auto count = device.getRouteCount (kind);
    std::vector<std::uint32_t> routes (count, 0u);

    if (count > 0)
        device.getRoutes (kind, 0, routes.data(), count);

    return routes;
}

float getMeterScale (unsigned bits) noexcept
{
    // Only the low eight bits count as the resolution; higher bits are dropped.
    const auto resolution = static_cast<int> (bits & 0xffu);

    // 0 bits is no resolution (a failed read): 1 / 0 would make every meter infinite or NaN.
    if (resolution == 0)
        return 0.0f;

    // With 8 bits the scale is 1 / 255, so a peak of 255 becomes 1.0. Working in double keeps the
    // subtraction of 1 exact at resolutions where float would lose it.
    return static_cast<float> (1.0 / (std::ldexp (1.0, resolution) - 1.0));
}

std::vector<MeterLevel> readMeterLevels (Pal::Device& device,
                                         unsigned meterCount,
                                         float scale,
                                         const std::vector<Channel>& sources,
                                         const std::vector<Channel>& destinations)
{
    const auto count = static_cast<std::uint16_t> (meterCount);
    std::vector<std::uint32_t> peaks (count, 0u);

    if (count > 0)
        device.readPeaks (0, peaks.data(), count, true);

    // The routes only name each meter's channels: with no channels to find there is nothing
    // to read them for, and each read is another exchange with the device.
    const auto routes = sources.empty() && destinations.empty() ? std::vector<std::uint32_t> {} : readRoutes (device, 0);

    std::vector<MeterLevel> levels;
    levels.reserve (count);

    for (std::size_t meter = 0; meter < count; ++meter)
    {
        MeterLevel level;
        level.level = utils::Level { static_cast<float> (peaks[meter]) * scale };

        // With fewer routes than meters, the remaining levels keep their default channel ids.
        if (meter < routes.size())
        {
            level.source = findChannelByRouterPin (sources, getRouteSourcePin (routes[meter]));
            level.destination = findChannelByRouterPin (destinations, getRouteDestinationPin (routes[meter]));
        }

        levels.push_back (level);
    }

    return levels;
}
} // namespace ada

namespace ada
{
namespace
{
    bool isBitInRange (int bit) noexcept
    {
        return bit >= 0 && bit < 8;
    }
} // namespace

AppSpaceBitfield::AppSpaceBitfield (tavik::AppSpace& space, std::string memberName)
    : appSpace (&space)
    , member (std::move (memberName))
{
}

Result<int> AppSpaceBitfield::getValue() const
{
    return appSpace->get<std::uint8_t> (member, tavik::AppSpace::defaultIndices).map ([] (std::uint8_t value) { return static_cast<int> (value); });
}

Result<bool> AppSpaceBitfield::getBit (int bit) const
{
    if (! isBitInRange (bit))
        return makeError (Exception ("Invalid bitfield offset"));

    return getValue().map ([bit] (int value) { return ((value >> bit) & 1) != 0; });
}

Result<void> AppSpaceBitfield::setBit (int bit, bool on)
{
    if (! isBitInRange (bit))
        return makeError (Exception ("Invalid bitfield offset"));

    const auto value = getValue();

    // Stops before the write, since there is no byte to take the other bits from.
    if (! value)
        return tl::unexpected<Error> (value.error());

    const auto mask = 1 << bit;
    // With a value of 6 and bit 1, the mask is 2: switching off writes 4, switching on writes 6.
    const auto updated = static_cast<std::uint8_t> (on ? (*value | mask) : (*value & ~mask));
    return appSpace->set<std::uint8_t> (member, updated, tavik::AppSpace::defaultIndices);
}
} // namespace ada
