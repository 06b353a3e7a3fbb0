#pragma once

#include <cstdint>

namespace orbisel
{
/** The languages of the user interface, in the order of their translation resources; the value
    is what the model stores. */
enum class Language : std::int32_t
{
    brazilianPortuguese = 0,
    chinese = 1,
    czech = 2,
    dutch = 3,
    english = 4,
    finnish = 5,
    french = 6,
    german = 7,
    italian = 8,
    japanese = 9,
    korean = 10,
    polish = 11,
    portuguese = 12,
    spanish = 13,
    swedish = 14,
};

constexpr Language defaultLanguage = Language::english;
} // namespace orbisel
