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

} // namespace orbisel::artwork
