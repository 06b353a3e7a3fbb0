#pragma once

#include "ada/DeviceTypes.h"

#include <juce_core/juce_core.h>

#include <cstdint>

namespace ada::tressel3
{
/** The first and last USB product ids of the 3rd-generation Tressel family. */
inline constexpr std::uint32_t firstProductId = 0x8210;
inline constexpr std::uint32_t lastProductId = 0x8215;

/** The one model of the family whose app-space layout the program knows. */
inline constexpr std::uint32_t describedProductId = 0x8210;

/** Shown for the described model; the device itself carries no name. */
inline constexpr const char* describedProductName = "Tressel Two 3rd Gen";

/** Notification bits the described model raises: the input switches (phantom power, air,
    instrument) share one, direct monitoring has its own. */
inline constexpr std::uint32_t inputSwitchesNotifyBit = 1u << 23;
inline constexpr std::uint32_t directMonitorNotifyBit = 1u << 24;

/** These devices do not describe themselves: the metadata document of the described model,
    as JSON text in the device metadata format. */
const char* getBuiltInSchemaText() noexcept;

/** The metadata for a product id: the parsed built-in document for the described model, a
    void value for any other id (whose app space is then unknown). */
juce::var getMetadataForProduct (std::uint32_t productId);

/** A halo colour as the device stores it: bits 0, 1 and 2 are the first, second and third
    components; the other bits are not used. */
constexpr std::uint8_t haloColourToByte (GainHaloColour colour) noexcept
{
    return static_cast<std::uint8_t> ((colour.red ? 1 : 0) | (colour.green ? 2 : 0) | (colour.blue ? 4 : 0));
}

constexpr GainHaloColour haloColourFromByte (std::uint8_t value) noexcept
{
    return { (value & 1) != 0, (value & 2) != 0, (value & 4) != 0 };
}
} // namespace ada::tressel3
