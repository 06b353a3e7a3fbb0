/*
 * Checks that a raw number converts to an enumerator only between two inclusive bounds, and that
 * an enumerator converts back to its number.
 */
#include <catch2/catch.hpp>

#include "utils/Enums.h"

#include <cstdint>

namespace
{
enum class Colour : std::uint8_t
{
    // Starting at 1 leaves 0 just below the range, as 4 is just above it.
    red = 1,
    green,
    blue
};
} // namespace

TEST_CASE ("Wire values become enumerators only inside their range", "[utils]")
{
    using utils::enumFromUnderlying;

    CHECK (utils::toUnderlying (Colour::green) == 2);
    CHECK (enumFromUnderlying<Colour> (1, Colour::red, Colour::blue) == Colour::red);
    CHECK (enumFromUnderlying<Colour> (3, Colour::red, Colour::blue) == Colour::blue);
    CHECK_FALSE (enumFromUnderlying<Colour> (0, Colour::red, Colour::blue).has_value());
    CHECK_FALSE (enumFromUnderlying<Colour> (4, Colour::red, Colour::blue).has_value());
    CHECK_FALSE (enumFromUnderlying<Colour> (255, Colour::red, Colour::blue).has_value());
}
