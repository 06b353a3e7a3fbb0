#pragma once

#include "orbisel/Roles.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <optional>
#include <set>
#include <unordered_map>

namespace orbisel
{
namespace deviceConstants
{
    enum class DeviceType : std::int32_t
    {
        orbiselOne = 0,
        orbiselTwo = 1,
    };

    constexpr unsigned orbiselOneProductId = 0x8216;
    constexpr unsigned orbiselTwoProductId = 0x8217;
} // namespace deviceConstants

/** Orbisel Two for its product id; every other id, known or not, is treated as an Orbisel One. */
deviceConstants::DeviceType deviceTypeFromProductId (unsigned productId) noexcept;

/** What is always read from a connected device, also when it needs a firmware update. */
struct DeviceIdentity
{
    juce::String serialNumber;
    std::int32_t productId = 0;
    juce::String firmwareVersion;
    std::optional<juce::String> driverVersion; ///< absent when it could not be read
    bool firmwareIsEncrypted = false;
    bool isInMsdMode = false;

    friend bool operator== (const DeviceIdentity&, const DeviceIdentity&) = default;
};

/** What the model shows of a device that runs current firmware. */
struct DeviceSpecification
{
    DeviceIdentity identity;
    std::set<MixerChannelRole> mixerChannels;
    std::set<PreampRole> preamps;
    std::unordered_map<MixerChannelRole, std::int32_t> meterChannelCounts; ///< 1 mono, 2 stereo

    friend bool operator== (const DeviceSpecification&, const DeviceSpecification&) = default;
};
} // namespace orbisel
