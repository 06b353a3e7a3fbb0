#pragma once

#include <orbisel/EmbeddedResources.h>

#include <juce_core/juce_core.h>

#include <memory>

// The embedded SVGs of the window frame, parsed anew for each user (the look and feel recolours
// its own copy).
namespace orbisel::artwork
{
inline std::unique_ptr<juce::XmlElement> parseSvg (const char* data, int size)
{
    auto svg = juce::parseXML (juce::String::fromUTF8 (data, size));
    // The embedded files are checked by the resource tests; an empty element keeps a broken
    // build from crashing the window.
    return svg != nullptr ? std::move (svg) : std::make_unique<juce::XmlElement> ("svg");
}

inline std::unique_ptr<juce::XmlElement> productWordmark()
{
    return parseSvg (resources::orbiselhublogo_svg, resources::orbiselhublogo_svgSize);
}
inline std::unique_ptr<juce::XmlElement> hamburgerMenuIcon()
{
    return parseSvg (resources::hamburgermenu_svg, resources::hamburgermenu_svgSize);
}
inline std::unique_ptr<juce::XmlElement> headphonesIcon()
{
    return parseSvg (resources::headphones_svg, resources::headphones_svgSize);
}
inline std::unique_ptr<juce::XmlElement> headphonesMutedIcon()
{
    return parseSvg (resources::headphonesmuted_svg, resources::headphonesmuted_svgSize);
}
inline std::unique_ptr<juce::XmlElement> monitorIcon()
{
    return parseSvg (resources::monitor_svg, resources::monitor_svgSize);
}
inline std::unique_ptr<juce::XmlElement> monitorMuteIcon()
{
    return parseSvg (resources::monitormute_svg, resources::monitormute_svgSize);
}
} // namespace orbisel::artwork
