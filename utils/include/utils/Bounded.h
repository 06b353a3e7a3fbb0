#pragma once

#include <optional>
#include <type_traits>

namespace utils
{
/** Accepts v when Min <= v <= Max; not-a-number fails both comparisons and is rejected. */
template <typename T, T Min, T Max>
struct IsInRangeInclusive
{
    static constexpr bool accepts (const T& value) noexcept
    {
        return Min <= value && value <= Max;
    }
};

/** A value that its constraint has accepted. The only way in from an arbitrary number is
    `create`, so holding a Bounded is proof that the check was made. */
template <typename T, typename Constraint>
class Bounded
{
public:
    static constexpr std::optional<Bounded> create (T value) noexcept (std::is_nothrow_copy_constructible_v<T>)
    {
        if (! Constraint::accepts (value))
            return std::nullopt;

        return Bounded { value };
    }

    constexpr const T& get() const noexcept
    {
        return value;
    }
    constexpr operator T() const noexcept
    {
        return value;
    }

    friend constexpr bool operator== (const Bounded& a, const Bounded& b) noexcept
    {
        return a.value == b.value;
    }

private:
    constexpr explicit Bounded (T v)
        : value (v)
    {
    }

    T value;
};

/** A percentage from 0 to 100, both ends included. */
using Percentage = Bounded<float, IsInRangeInclusive<float, 0.0f, 100.0f>>;
} // namespace utils
