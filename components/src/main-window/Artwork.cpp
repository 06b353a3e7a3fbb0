/*
 * Turns the SVG and PNG data built into the program into objects the painters can draw. The SVG
 * getters parse their bytes through one helper and hand the caller a new XML tree; the image
 * getters go through another. createRecolouredDrawable is the second step for an icon that must
 * take a palette colour: it builds a drawable from a tree and swaps its black for that colour. No
 * parsed tree is stored here, so an icon fetched during painting is parsed again on each paint.
 */
#include "orbisel/main-window/Painters.h"

#include <kestrane/widgets/MemoryImages.h>
#include <orbisel/EmbeddedResources.h>

namespace orbisel
{
namespace
{
    std::unique_ptr<juce::XmlElement> parseSvg (const char* data, int size)
    {
        // Gives null when the text is not well-formed XML, so a caller has to test the pointer
        // before it dereferences the tree.
        return juce::parseXML (juce::String::fromUTF8 (data, size));
    }

    juce::Image loadImage (const char* data, int size)
    {
        return kestrane::getImageFromMemory (data, size);
    }
} // namespace

std::unique_ptr<juce::XmlElement> getAutoGainIconSvg()
{
    return parseSvg (resources::autogain_svg, resources::autogain_svgSize);
}

std::unique_ptr<juce::XmlElement> getCloseIconSvg()
{
    return parseSvg (resources::close_svg, resources::close_svgSize);
}

std::unique_ptr<juce::XmlElement> getDropDownArrowIconSvg()
{
    return parseSvg (resources::dropdownarrow_svg, resources::dropdownarrow_svgSize);
}

std::unique_ptr<juce::XmlElement> getEnhanceEditIconSvg()
{
    return parseSvg (resources::enhanceedit_svg, resources::enhanceedit_svgSize);
}

std::unique_ptr<juce::XmlElement> getEnhanceIconSvg()
{
    return parseSvg (resources::enhance_svg, resources::enhance_svgSize);
}

std::unique_ptr<juce::XmlElement> getMakerLogoSvg()
{
    return parseSvg (resources::kestranelogo_svg, resources::kestranelogo_svgSize);
}

std::unique_ptr<juce::XmlElement> getMicMuteIconSvg()
{
    return parseSvg (resources::micmute_svg, resources::micmute_svgSize);
}

std::unique_ptr<juce::XmlElement> getPhantomPowerIconSvg()
{
    return parseSvg (resources::phantompower_svg, resources::phantompower_svgSize);
}

std::unique_ptr<juce::XmlElement> getResetIconSvg()
{
    return parseSvg (resources::reset_svg, resources::reset_svgSize);
}

std::unique_ptr<juce::XmlElement> getTickIconSvg()
{
    return parseSvg (resources::tick_svg, resources::tick_svgSize);
}

std::unique_ptr<juce::XmlElement> getUpdatingIconSvg()
{
    return parseSvg (resources::updating_svg, resources::updating_svgSize);
}

juce::Image getDeviceImage (deviceConstants::DeviceType deviceType)
{
    switch (deviceType)
    {
        case deviceConstants::DeviceType::orbiselOne:
            return loadImage (resources::orbiselone_png, resources::orbiselone_pngSize);
        case deviceConstants::DeviceType::orbiselTwo:
            return loadImage (resources::orbiseltwo_png, resources::orbiseltwo_pngSize);
    }

    // Reached only by a value that neither case names. The caller then gets a null image, for
    // which isValid() is false.
    return {};
}

juce::Image getDisconnectedImage()
{
    return loadImage (resources::orbiseltwomarked_png, resources::orbiseltwomarked_pngSize);
}

juce::Image getTrayIconImage()
{
    return loadImage (resources::trayicon_png, resources::trayicon_pngSize);
}

std::unique_ptr<juce::Drawable> createRecolouredDrawable (const juce::XmlElement& svg, juce::Colour colour)
{
    auto drawable = juce::Drawable::createFromSVG (svg);

    // Only fills and strokes that are exactly black change; other colours in the artwork stay as
    // drawn. A null drawable is passed on to the caller.
    if (drawable != nullptr)
        drawable->replaceColour (juce::Colours::black, colour);

    return drawable;
}
} // namespace orbisel
