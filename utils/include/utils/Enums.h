#pragma once

#include <optional>
#include <type_traits>

namespace utils
{
/** The value of an enumerator as its underlying integer. */
template <typename Enum>
constexpr auto toUnderlying (Enum value) noexcept
{
    static_assert (std::is_enum_v<Enum>);
    return static_cast<std::underlying_type_t<Enum>> (value);
}

/** The enumerator whose value is `raw`, if `raw` lies in [first, last]; for wire values
    that must not be cast to an enumeration unchecked. */
template <typename Enum>
constexpr std::optional<Enum> enumFromUnderlying (std::underlying_type_t<Enum> raw, Enum first, Enum last) noexcept
{
    if (raw < toUnderlying (first) || raw > toUnderlying (last))
        return std::nullopt;

    return static_cast<Enum> (raw);
}
} // namespace utils
