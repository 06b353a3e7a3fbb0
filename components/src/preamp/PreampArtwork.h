#pragma once

#include <orbisel/EmbeddedResources.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

// The preamp controls' icons, parsed from the embedded SVGs on every call (each widget owns
// its copy).
namespace orbisel::artwork
{
inline std::unique_ptr<juce::XmlElement> parseSvg (const char* text)
{
    return juce::parseXML (juce::String::fromUTF8 (text));
}

inline std::unique_ptr<juce::XmlElement> getAutoGainIconSvg()
{
    return parseSvg (resources::autogain_svg);
}
inline std::unique_ptr<juce::XmlElement> getCloseIconSvg()
{
    return parseSvg (resources::close_svg);
}
inline std::unique_ptr<juce::XmlElement> getDropDownArrowIconSvg()
{
    return parseSvg (resources::dropdownarrow_svg);
}
inline std::unique_ptr<juce::XmlElement> getEnhanceEditIconSvg()
{
    return parseSvg (resources::enhanceedit_svg);
}
inline std::unique_ptr<juce::XmlElement> getEnhanceIconSvg()
{
    return parseSvg (resources::enhance_svg);
}
inline std::unique_ptr<juce::XmlElement> getMicMuteIconSvg()
{
    return parseSvg (resources::micmute_svg);
}
inline std::unique_ptr<juce::XmlElement> getPhantomPowerIconSvg()
{
    return parseSvg (resources::phantompower_svg);
}
inline std::unique_ptr<juce::XmlElement> getResetIconSvg()
{
    return parseSvg (resources::reset_svg);
}

/** The raised-surface fill of the panels: colour id 1 at the top-left corner to colour id 2 at
    the centre of the bounds. */
inline juce::ColourGradient makeBackgroundGradient (const juce::Component& component)
{
    const auto bounds = component.getLocalBounds().toFloat();
    return juce::ColourGradient (component.findColour (1, false), bounds.getTopLeft(), component.findColour (2, false), bounds.getCentre(), true);
}
} // namespace orbisel::artwork
