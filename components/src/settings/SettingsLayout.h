#pragma once

#include <orbisel/main-window/LookAndFeel.h>

#include <kestrane/widgets/Label.h>

#include <cmath>

// Measures shared by the settings page's blocks.
namespace orbisel::settingsLayout
{
/** Labels measured "at unlimited width" are laid out on one line. */
constexpr float unlimitedWidth = 10000000.0f;

constexpr auto sectionTitleStyle = textStyles::bold16;
constexpr auto headingStyle = textStyles::bold14;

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
