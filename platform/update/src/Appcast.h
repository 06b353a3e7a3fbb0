#pragma once

// Reading an appcast: the RSS feed whose items describe releases, each with an enclosure that
// carries the release's version and signature as attributes.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::update
{
    struct AppcastItem
    {
        std::string version;
        std::string signature;
    };

    /** The items of an appcast, in feed order; nothing when the text is not a well-formed RSS
        channel (no rss or channel element, an item without its end tag, a broken tag). */
    std::optional<std::vector<AppcastItem>> parseAppcast (std::string_view xml);

    /** Where the feed stops being well-formed UTF-8, which an XML reader requires (no overlong
        form, no encoded surrogate, nothing above U+10FFFF), or nothing when it is. */
    std::optional<std::size_t> findMalformedUtf8 (std::string_view text);

    /** Compares dotted versions part by part, numbers as numbers ("1.10" is newer than "1.9"):
        negative, zero or positive as a is older, the same or newer than b. */
    int compareVersions (std::string_view a, std::string_view b);
} // namespace platform::update
