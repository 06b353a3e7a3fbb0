#pragma once

#include <kestrane/widgets/Label.h>

#include <cmath>

// Measures shared by the settings page's blocks.
namespace orbisel::settingsLayout
{
/** Labels measured "at unlimited width" are laid out on one line. */
constexpr float unlimitedWidth = 10000000.0f;

constexpr kestrane::TextStyleId sectionTitleStyle = 0x0F000005;
constexpr kestrane::TextStyleId headingStyle = 0x0F000006;

/** A label's one-line height and width, rounded up to whole pixels. */
inline int textHeight (const kestrane::Label& label)
{
    return static_cast<int> (std::ceil (label.getRequiredHeight (unlimitedWidth)));
}

inline int textWidth (const kestrane::Label& label)
{
    return static_cast<int> (std::ceil (label.getRequiredWidth()));
}
} // namespace orbisel::settingsLayout
