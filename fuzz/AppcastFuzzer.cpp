// libFuzzer entry: the update feed as the updater reads it. Whatever the text, the parser
// ends and returns items or nothing, and the version order it chooses the newest by is
// consistent: every version equals itself, and two versions compare opposite ways round.

#include "Appcast.h"

#include <algorithm>
#include <cstdint>
#include <string_view>

namespace
{
void require (bool promise)
{
    if (! promise)
        __builtin_trap();
}

int sign (int order)
{
    return (order > 0) - (order < 0);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    if (size > 70000)
        return 0;
    const std::string_view text (reinterpret_cast<const char*> (data), size);
    const auto items = platform::update::parseAppcast (text);
    if (! items)
        return 0;

    // Against a version like the running program's, and among each other (the first few, so
    // that a feed of many items stays quick).
    constexpr std::string_view current = "2.4.0";
    const auto count = std::min<std::size_t> (items->size(), 16);
    for (std::size_t i = 0; i < count; ++i)
    {
        const std::string_view version = (*items)[i].version;
        require (platform::update::compareVersions (version, version) == 0);
        require (sign (platform::update::compareVersions (version, current)) == -sign (platform::update::compareVersions (current, version)));
        for (std::size_t j = i + 1; j < count; ++j)
        {
            const std::string_view other = (*items)[j].version;
            require (sign (platform::update::compareVersions (version, other)) == -sign (platform::update::compareVersions (other, version)));
        }
    }
    return 0;
}
