#pragma once

// How assertion messages print the application's own values. Levels print through their own
// stream form ("-14dB (0.199526)"), lists of levels as "{ a, b }", texts without quotes.

#include <orbisel/Roles.h>

#include <catch2/catch.hpp>

namespace Catch
{
template <>
struct StringMaker<orbisel::PreampRole>
{
    static std::string convert (orbisel::PreampRole role)
    {
        return std::to_string (static_cast<int> (role));
    }
};

template <>
struct StringMaker<orbisel::MixerChannelRole>
{
    static std::string convert (orbisel::MixerChannelRole role)
    {
        return std::to_string (static_cast<int> (role));
    }
};
} // namespace Catch
