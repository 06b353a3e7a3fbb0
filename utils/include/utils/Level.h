#pragma once

#include <iosfwd>

namespace utils
{
/** A gain in decibels. Converts to a Level wherever one is expected; values at or below the
    silence floor (-128 dB by default) convert to a gain of 0. */
class Decibels
{
public:
    static constexpr double silenceFloor = -128.0;

    constexpr explicit Decibels (double decibels) noexcept
        : value (decibels)
    {
    }

    constexpr double getValue() const noexcept
    {
        return value;
    }

    constexpr Decibels operator-() const noexcept
    {
        return Decibels { -value };
    }

    friend constexpr bool operator== (Decibels a, Decibels b) noexcept
    {
        return a.value == b.value;
    }
    friend constexpr bool operator<(Decibels a, Decibels b) noexcept
    {
        return a.value < b.value;
    }

private:
    double value;
};

inline namespace literals
{
    constexpr Decibels operator""_dB (long double value) noexcept
    {
        return Decibels { static_cast<double> (value) };
    }
    constexpr Decibels operator""_dB (unsigned long long value) noexcept
    {
        return Decibels { static_cast<double> (value) };
    }
} // namespace literals

/** A gain, held as a single-precision linear factor: 1 is unity gain, 0 is silence.

    The float constructor stores the gain as given, without any check, so out-of-range and
    negative gains survive a round trip through the device layer unchanged. */
class Level
{
public:
    constexpr Level() noexcept = default;
    constexpr explicit Level (float linearGain) noexcept
        : gain (linearGain)
    {
    }

    /** The level of a decibel value: 10^(dB / 20) above the floor, silence at or below it. */
    Level (Decibels decibels, Decibels floor = Decibels { Decibels::silenceFloor }) noexcept;

    static Level fromDecibels (Decibels decibels, Decibels floor = Decibels { Decibels::silenceFloor }) noexcept
    {
        return Level { decibels, floor };
    }

    constexpr float getGain() const noexcept
    {
        return gain;
    }

    /** 20 log10(gain), never below -128; gains of 0 or less read as -128. */
    float getDecibels() const noexcept;

    friend constexpr bool operator== (const Level& a, const Level& b) noexcept
    {
        return a.gain == b.gain;
    }
    friend constexpr bool operator<(const Level& a, const Level& b) noexcept
    {
        return a.gain < b.gain;
    }
    friend constexpr bool operator>= (const Level& a, const Level& b) noexcept
    {
        return a.gain >= b.gain;
    }
    friend constexpr bool operator> (const Level& a, const Level& b) noexcept
    {
        return a.gain > b.gain;
    }
    friend constexpr bool operator<= (const Level& a, const Level& b) noexcept
    {
        return a.gain <= b.gain;
    }

private:
    float gain = 0.0f;
};

/** Exact comparison of a level with the level that a decibel value converts to (floor -128). */
bool operator== (const Level& level, Decibels decibels) noexcept;

/** True when the two gains differ by less than the tolerance; for gains above 1 the tolerance
    is taken relative to the larger gain, so it keeps its meaning at every magnitude.
    A not-a-number gain is close to nothing. */
bool isClose (const Level& a, const Level& b, float tolerance) noexcept;

/** Writes "<dB>dB (<gain>)", e.g. "0dB (1)" or "-128dB (0)", with the stream's formatting. */
std::ostream& operator<< (std::ostream& stream, const Level& level);

/** Writes the level the decibel value converts to, so values below the floor print as -128dB (0). */
std::ostream& operator<< (std::ostream& stream, Decibels decibels);
} // namespace utils
