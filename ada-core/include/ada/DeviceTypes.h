#pragma once

#include "utils/Hertz.h"
#include "utils/Level.h"

#include <array>
#include <chrono>
#include <compare>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

// The records and enumerations carried by the device operations and events.
namespace ada
{
/** One mix (mixer bus): its position in the list that getMixes returns. */
struct MixId
{
    std::int32_t value = 0;

    friend constexpr bool operator== (MixId, MixId) noexcept = default;
    friend constexpr auto operator<=> (MixId, MixId) noexcept = default;
};

/** One channel: its position in the device's list of inputs or of outputs (counted
    separately), or no channel at all when the index is absent. */
class ChannelId
{
public:
    constexpr ChannelId() noexcept = default;
    constexpr explicit ChannelId (std::int32_t index) noexcept
        : index (index)
    {
    }

    constexpr std::optional<std::int32_t> getIndex() const noexcept
    {
        return index;
    }
    constexpr bool isValid() const noexcept
    {
        return index.has_value();
    }

    friend constexpr bool operator== (const ChannelId&, const ChannelId&) noexcept = default;
    friend constexpr auto operator<=> (const ChannelId&, const ChannelId&) noexcept = default;

private:
    std::optional<std::int32_t> index;
};

enum class ChannelType : std::int32_t
{
    Analogue = 0,
    Headphones = 1,
    Adat = 2,
    Spdif = 3,
    Host = 4,
    Mixer = 5,
    Dsp = 6,
};

/** One input or output, in device-specification order. */
struct Channel
{
    ChannelId id;
    ChannelType type = ChannelType::Analogue;
    std::uint16_t routerPin = 0;
    std::string name;
    std::string number; ///< the tail of name from its first decimal digit ("1" for "USB 1")

    friend bool operator== (const Channel&, const Channel&) = default;
};

/** The tail of a channel name from its first decimal digit; empty when it holds none. */
std::string channelNumberFromName (const std::string& name);

/** Two channels that work as one stereo pair. */
struct ChannelLink
{
    ChannelId left;
    ChannelId right;
    std::string name;   ///< e.g. "USB 1 - 2"
    std::string number; ///< e.g. "1-2"

    friend bool operator== (const ChannelLink&, const ChannelLink&) = default;
};

struct Mix
{
    MixId id;
    std::string name;
    ChannelId left;
    ChannelId right;

    friend bool operator== (const Mix&, const Mix&) = default;
};

struct Routing
{
    ChannelId source;      ///< an input
    ChannelId destination; ///< an output

    friend bool operator== (const Routing&, const Routing&) = default;
};

/** One clock source. `locked` is present only for the source that is current when the list
    is read, and tells whether the device is locked to it. */
struct Clock
{
    using Id = std::uint32_t;

    Id id = 0;
    std::string name;
    std::optional<bool> locked;

    friend bool operator== (const Clock&, const Clock&) = default;
};

struct GainRange
{
    utils::Level min;
    utils::Level max;

    friend bool operator== (const GainRange&, const GainRange&) = default;
};

/** A pan position from -1 (full left) to 1 (full right), both ends included. */
class PanPosition
{
public:
    static constexpr float left = -1.0f;
    static constexpr float right = 1.0f;

    /** Centre. */
    constexpr PanPosition() noexcept = default;

    /** The position, or nothing when the value lies outside [-1, 1] or is not a number. */
    static constexpr std::optional<PanPosition> create (float value) noexcept
    {
        if (! (value >= left && value <= right))
            return std::nullopt;

        return PanPosition { value };
    }

    constexpr float getValue() const noexcept
    {
        return value;
    }

    friend constexpr bool operator== (PanPosition, PanPosition) noexcept = default;

private:
    constexpr explicit PanPosition (float v) noexcept
        : value (v)
    {
    }

    float value = 0.0f;
};

/** One meter reading, on the router connection between two channels; either side is absent
    when its pin names no channel. */
struct MeterLevel
{
    ChannelId source;
    ChannelId destination;
    utils::Level level;

    friend bool operator== (const MeterLevel&, const MeterLevel&) = default;
};

/** How far a factory reset that goes with an image has come. */
enum class FactoryResetStep
{
    begun,          ///< the image is written whole; the reset's first device write comes next
    settingsErased, ///< the settings are erased; the restart comes next
};

/** Told, on the device's worker, each step as it is reached and before the next one reaches
    the device, so that whoever must finish the reset after an exit knows how far it came. */
using FactoryResetSteps = std::function<void (FactoryResetStep)>;

/** Names one firmware image: a non-volatile memory segment, or "ESP32" for the coprocessor. */
struct FirmwareSegment
{
    std::string name;

    /** For "App_Upgrade": the device's settings go back to the factory's once the image is
        written and verified, right before the restart into it (for firmware that cannot read
        the settings of the one it replaces). A write that fails leaves the settings alone. */
    bool factoryResetBeforeRestart = false;

    /** Told the steps of that factory reset; none is told without one. */
    std::shared_ptr<const FactoryResetSteps> factoryResetSteps = {};

    friend bool operator== (const FirmwareSegment&, const FirmwareSegment&) = default;
    friend auto operator<=> (const FirmwareSegment&, const FirmwareSegment&) = default;
};

/** A firmware version of one image: four parts, the most significant first. */
struct FirmwareVersion
{
    FirmwareSegment segment;
    std::array<std::uint16_t, 4> parts {};

    /** The number at index 0 to 3, most significant first; any other index throws
        ada::Exception "Invalid firmware segment access". */
    std::uint16_t operator[] (int index) const;
    std::uint16_t& operator[] (int index);

    /** The parts joined by points, e.g. "1.2.3.4". */
    std::string toString() const;

    friend bool operator== (const FirmwareVersion&, const FirmwareVersion&) = default;
};

/** The settings of one dynamics processor. A default record is a transparent compressor. */
struct DynamicsParameters
{
    std::int32_t role = 0; ///< 0 is compression
    bool enable = true;
    utils::Level threshold { 1.0f };
    float ratio = 1.0f;
    utils::Level width { 1.0f }; ///< the knee width
    std::chrono::milliseconds attack { 0 };
    std::chrono::milliseconds release { 0 };
    utils::Level makeUpGain { 1.0f };

    friend bool operator== (const DynamicsParameters&, const DynamicsParameters&) = default;
};

namespace filters
{
    /** q multiplies where the usual biquad formulas divide by the quality factor. */
    struct Peaking
    {
        float frequency = 1000.0f; ///< hertz
        float q = 0.70710677f;
        utils::Level gain { 1.0f };

        friend bool operator== (const Peaking&, const Peaking&) = default;
    };

    struct HighPass
    {
        float frequency = 100.0f;
        float q = 0.70710677f;

        friend bool operator== (const HighPass&, const HighPass&) = default;
    };

    struct HighShelf
    {
        float frequency = 8000.0f;
        float q = 0.70710677f;
        utils::Level gain { 1.0f };

        friend bool operator== (const HighShelf&, const HighShelf&) = default;
    };

    /** The alternatives' order is part of the device format: Peaking 0, HighPass 1, HighShelf 2. */
    using Filter = std::variant<Peaking, HighPass, HighShelf>;
} // namespace filters

/** The colour of one gain halo; the device packs the three as bits 0, 1 and 2. */
struct GainHaloColour
{
    bool red = false;
    bool green = false;
    bool blue = false;

    friend bool operator== (const GainHaloColour&, const GainHaloColour&) = default;
};

enum class InputType : std::int32_t
{
    Line = 0,
    Instrument = 1,
    Microphone = 2,
};

enum class DirectMonitor : std::int32_t
{
    Off = 0,
    Mono = 1,
    Stereo = 2,
};

/** How the inputs reach the monitors while direct monitoring is on. */
enum class DirectMonitorMode : std::int32_t
{
    Mono = 1,
    Stereo = 2,
};

enum class PowerMode : std::int32_t
{
    Normal = 0,
    LowVoltage = 1,
};

/** The air mode of a preamp channel, as the device holds it. */
enum class AirMode : std::int32_t
{
    Standard = 0,
    Plus = 1,
};

/** The outcome of the last automatic-gain run. Only Succeeded means the run did its work; the
    strategies map each device's exit statuses onto these values. */
enum class AutoGainResult : std::int32_t
{
    Failed = 0,
    Succeeded = 1,
    FailedStatus2 = 2,
    FailedStatus6 = 3,
};

/** Environment variables of the device, keys in byte-wise order. */
using EnvironmentVariables = std::map<std::string, std::string>;

/** A firmware image as it is written to the device. */
using FirmwareImage = std::vector<std::byte>;

// Hardware-control events.

struct ButtonClicked
{
    int button = 0;

    friend bool operator== (const ButtonClicked&, const ButtonClicked&) = default;
};

struct BoundedRotaryKnobPositionChanged
{
    int knob = 0;
    int minimum = 0;
    int maximum = 4095;
    int position = 0;

    friend bool operator== (const BoundedRotaryKnobPositionChanged&, const BoundedRotaryKnobPositionChanged&) = default;
};

struct ContinuousRotaryKnobAngleChanged
{
    enum Direction : int
    {
        turnedDown = 0,
        turnedUp = 1,
        noMovement = 2,
    };

    int knob = 0;
    float angle = 0.0f; ///< radians
    int firstWiper = 0;
    int secondWiper = 0;
    int direction = noMovement;

    friend bool operator== (const ContinuousRotaryKnobAngleChanged&, const ContinuousRotaryKnobAngleChanged&) = default;
};

using HardwareControlEvent = std::variant<ButtonClicked, BoundedRotaryKnobPositionChanged, ContinuousRotaryKnobAngleChanged>;
} // namespace ada
