#pragma once

#include "ada/DeviceTypes.h"
#include "ada/Result.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Pal
{
class Device;
}

namespace ada
{
/** A route word of the router: source pin in bits 12 to 23, destination pin in bits 0 to 11. */
constexpr std::uint16_t getRouteSourcePin (std::uint32_t route) noexcept
{
    return static_cast<std::uint16_t> ((route >> 12) & 0xfffu);
}

constexpr std::uint16_t getRouteDestinationPin (std::uint32_t route) noexcept
{
    return static_cast<std::uint16_t> (route & 0xfffu);
}

/** The id of the first channel on this router pin; absent when none is. */
ChannelId findChannelByRouterPin (const std::vector<Channel>& channels, std::uint16_t pin);

/** Every route word of one kind, in device order (empty when the device does not answer). */
std::vector<std::uint32_t> readRoutes (Pal::Device& device, unsigned kind);

/** The factor that turns a raw peak word of the given resolution into a linear gain:
    1 / (2^bits - 1), so a full-scale word reads as unity. Only the low 8 bits of bits count;
    a resolution of 0 (unknown) gives 0, so its meters read silence rather than infinity. */
float getMeterScale (unsigned bits) noexcept;

/** One level per meter (the count's low 16 bits), in meter order, each placed on the channels
    of the kind-0 route at the same position; meters past the last route have no channels.
    Reading resets the device's peak hold. */
std::vector<MeterLevel> readMeterLevels (Pal::Device& device,
                                         unsigned meterCount,
                                         float scale,
                                         const std::vector<Channel>& sources,
                                         const std::vector<Channel>& destinations);
} // namespace ada

namespace tavik
{
class AppSpace;
}

namespace ada
{
/** Eight flags in element [0] of a one-byte app-space member: bit n for channel n. */
class AppSpaceBitfield
{
public:
    /** The app space must outlive the bitfield. */
    AppSpaceBitfield (tavik::AppSpace& appSpace, std::string member);

    Result<int> getValue() const;

    /** Bits outside 0 to 7 fail with "Invalid bitfield offset" before the app space is used. */
    Result<bool> getBit (int bit) const;
    Result<void> setBit (int bit, bool on);

private:
    tavik::AppSpace* appSpace;
    std::string member;
};
} // namespace ada
