#pragma once

// The pieces of the 4th-generation strategy that need no device: the on/off encodings of the
// preamp switches, firmware version texts, route words, the stereo pairs each model offers,
// gain conversions and the automatic-gain status map.

#include "ada/DeviceTypes.h"
#include "ada/Exceptions.h"
#include "ada/Result.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace Pal
{
class Device;
}

namespace ada
{
/** A per-channel operation on a channel whose device specification lists no such control. */
class ControlNotSupportedOnChannel : public Exception
{
public:
    explicit ControlNotSupportedOnChannel (const std::string& control)
        : Exception (control + " control not supported on given channel")
    {
    }
};

/** A firmware version text such as "v1.2.3": up to four parts, "v" ignored, a NUL ends the
    text. A fifth part throws ada::Exception "Invalid firmware segment access". */
FirmwareVersion parseFirmwareVersion (const std::string& text);

/** The coprocessor's version from its app-space record: the characters of "firmwareVersion";
    an empty segment and zero parts when the value holds none. */
FirmwareVersion firmwareVersionFromVar (const juce::var& value);

/** The metadata's clocks; the current one carries the device's lock state. */
std::vector<Clock> readClocks (const juce::var& metadata, Pal::Device& device);
std::optional<Clock> readClockSource (const juce::var& metadata, Pal::Device& device);

namespace tressel4
{
    /** A preamp on/off switch as the strategy sees it. */
    enum class PreampControlToggle : int
    {
        off = 0,
        on = 1,
    };

    /** How the firmware stores the switches: the current firmware as an enumeration (2 on,
        3 off, 1 also read as on), firmware before 2079.0 as booleans. */
    struct ToggleCodec
    {
        enum class Kind
        {
            enumerated,
            boolean,
        };

        Kind kind = Kind::enumerated;

        juce::var encode (PreampControlToggle toggle) const;
        PreampControlToggle decode (const juce::var& value) const;

        /** The codec for the firmware text "<stage>.<build>"; a text that is not two numbers
            counts as current firmware. */
        static ToggleCodec forFirmware (const std::string& firmwareText);
    };

    /** "<stage>.<build>" as an App_Upgrade version; exactly two parts, else
        "invalid firmware version". */
    Result<FirmwareVersion> parseApplicationFirmwareVersion (const std::string& text);

    /** Sample rates above 176399 Hz (quad rate), where air mode 1 and clip safe are off. The
        rate is the device's unsigned word: a failed read gives 0, which is not quad rate. */
    constexpr bool isQuadRate (std::uint32_t sampleRate) noexcept
    {
        return sampleRate > 176399u;
    }

    // Route words: destination pin in bits 0 to 11, source pin in bits 12 to 23.

    /** The routing between the first output on the word's destination pin and the first
        input on its source pin; none unless both exist. */
    std::optional<Routing> routingFromRouteWord (std::uint32_t word,
                                                 const std::vector<Channel>& inputs,
                                                 const std::vector<Channel>& outputs);

    /** The word for a routing; without a source, the cleared word of its destination. None
        when a channel it names is unknown. */
    std::optional<std::uint32_t> routeWordFromRouting (const Routing& routing,
                                                       const std::vector<Channel>& inputs,
                                                       const std::vector<Channel>& outputs);

    /** Each word replaces the entry for its destination, else takes the first free entry
        (destination pin 0), else is dropped; the table keeps its length. */
    std::vector<std::uint32_t> mergeRouteWords (std::vector<std::uint32_t> table, const std::vector<std::uint32_t>& words);

    /** A stereo pair a model may offer, by channel names. */
    struct LinkCandidate
    {
        const char* shortName;
        const char* name;
        const char* left;
        const char* right;
    };

    std::vector<LinkCandidate> getInputLinkCandidates (std::uint32_t productId);
    std::vector<LinkCandidate> getOutputLinkCandidates (std::uint32_t productId);

    /** The candidates whose two channels are both in the list, in candidate order. */
    std::vector<ChannelLink> findLinks (const std::vector<LinkCandidate>& candidates, const std::vector<Channel>& channels);

    /** A stored whole-decibel gain as a level; -128 and below is silence. */
    utils::Level levelFromStoredDecibels (int decibels);

    /** A level as whole decibels, rounded half away from zero, never below -128. */
    int storedDecibelsFromLevel (const utils::Level& level);

    /** 7 to 70 dB for an instrument input with a TRS plug in, 0 to 70 dB otherwise. */
    GainRange getPreampGainRange (bool instrumentWithTrsPlug);

    /** The level clamped into the range (a range whose max lies below its min is just min). */
    utils::Level clampToRange (const utils::Level& level, const GainRange& range);

    AutoGainResult autoGainResultFromStatus (int status) noexcept;

    /** The input types of a channel without an "instrument" control: microphone only on
        0x8218, line only on 0x821A, for analogue inputs; nothing otherwise. */
    std::vector<InputType> getFixedInputTypes (std::optional<ChannelType> channelType, std::uint32_t productId);
} // namespace tressel4
} // namespace ada

namespace tavik
{
template <typename T>
struct ValueConversion;

/** The coprocessor's version record, read through the app space. */
template <>
struct ValueConversion<ada::FirmwareVersion>
{
    static ada::FirmwareVersion fromVar (const juce::var& value)
    {
        return ada::firmwareVersionFromVar (value);
    }
};
} // namespace tavik
