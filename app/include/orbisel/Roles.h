#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <functional>
#include <optional>

namespace orbisel
{
/** A microphone preamp, named by whose voice it carries. Its index is also the device channel
    of that preamp. */
class PreampRole
{
public:
    enum RoleVariant : std::int32_t
    {
        host = 0,
        guest = 1,
    };

    constexpr PreampRole (RoleVariant v) noexcept
        : variant (v)
    {
    }

    constexpr explicit operator int() const noexcept
    {
        return static_cast<int> (variant);
    }
    constexpr RoleVariant getVariant() const noexcept
    {
        return variant;
    }

    /** The role of an index, or nothing when the index names none. */
    static std::optional<PreampRole> fromIndex (int index);

    /** The role of a name, compared exactly ("Guest", not "guest"). */
    static std::optional<PreampRole> fromName (const juce::String& name);

    /** The untranslated display name; throws std::out_of_range for a value outside the table. */
    juce::String getName() const;

    /** The number of preamp roles. */
    static int getCount();

    friend constexpr bool operator== (PreampRole a, PreampRole b) noexcept
    {
        return a.variant == b.variant;
    }
    friend constexpr bool operator<(PreampRole a, PreampRole b) noexcept
    {
        return a.variant < b.variant;
    }

private:
    RoleVariant variant;
};

/** One of the named sources of the mixer. */
class MixerChannelRole
{
public:
    enum RoleVariant : std::int32_t
    {
        host = 0,
        guest = 1,
        loopback1 = 2,
        loopback2 = 3,
        aux = 4,
        bluetooth = 5,
        showMix = 6,
    };

    constexpr MixerChannelRole (RoleVariant v) noexcept
        : variant (v)
    {
    }

    constexpr explicit operator int() const noexcept
    {
        return static_cast<int> (variant);
    }
    constexpr RoleVariant getVariant() const noexcept
    {
        return variant;
    }

    static std::optional<MixerChannelRole> fromIndex (int index);
    static std::optional<MixerChannelRole> fromName (const juce::String& name);

    /** The untranslated display name; throws std::out_of_range for a value outside the table. */
    juce::String getName() const;

    static int getCount();

    friend constexpr bool operator== (MixerChannelRole a, MixerChannelRole b) noexcept
    {
        return a.variant == b.variant;
    }
    friend constexpr bool operator<(MixerChannelRole a, MixerChannelRole b) noexcept
    {
        return a.variant < b.variant;
    }

private:
    RoleVariant variant;
};

/** False for the stereo channels (both loopbacks and Bluetooth). */
bool isMonoChannel (MixerChannelRole role);

/** The mixer channel that carries a preamp. */
MixerChannelRole toMixerChannelRole (PreampRole role);
} // namespace orbisel

template <>
struct std::hash<orbisel::PreampRole>
{
    std::size_t operator() (orbisel::PreampRole role) const noexcept
    {
        return std::hash<int> {}(static_cast<int> (role));
    }
};

template <>
struct std::hash<orbisel::MixerChannelRole>
{
    std::size_t operator() (orbisel::MixerChannelRole role) const noexcept
    {
        return std::hash<int> {}(static_cast<int> (role));
    }
};
