#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <unordered_map>

namespace kestrane
{
/** Names a text style registered on a `kestrane::LookAndFeel`. */
using TextStyleId = int;

/** The ids the base look and feel registers by default; `Label` starts with `labelTextStyleId`. */
namespace textStyleIds
{
    constexpr TextStyleId firstDefault = 0x0F000000;
    constexpr TextStyleId lastDefault = 0x0F000008;
    constexpr TextStyleId labelTextStyleId = 0x0F000008;
} // namespace textStyleIds

/** How a text style changes the case of the text it draws. Values other than these leave the
    text unchanged. */
enum class TextCase : std::int32_t
{
    unchanged = 0,
    upper = 1,
    lower = 2
};

/** A font and a case transform. The font is a shared handle: copies are cheap. */
struct TextStyle
{
    juce::Font font;
    TextCase textCase = TextCase::unchanged;
};

/** The in-house base look and feel: named text styles, the colour ids of the in-house widgets
    and the alpha of disabled dimmable components. Widgets hold style ids, never styles, and
    look them up on every paint, so replacing a style takes effect at the next repaint. */
class LookAndFeel : public juce::LookAndFeel_V4
{
public:
    enum ColourIds
    {
        labelTextColourId = 0x0C000000,
        progressBarBackgroundColourId = 0x0C000001,
        progressBarOutlineColourId = 0x0C000002,
        progressBarForegroundColourId = 0x0C000003
    };

    LookAndFeel();
    ~LookAndFeel() override;

    /** Inserts the style, or replaces font and case of the style already under `id`. */
    void setTextStyle (TextStyleId id, const TextStyle& style);

    /** A copy of the style under `id`; the framework's default font, unchanged case, when the
        id is unknown. */
    TextStyle getTextStyle (TextStyleId id) const;

    /** The alpha at which a disabled `DimmableComponent` is drawn. */
    float getDimmedAlpha() const;

protected:
    /** For derived look and feels that want disabled widgets drawn translucent. */
    void setDimmedAlpha (float alpha);

private:
    void addDefaultTextStyles();

    std::unordered_map<TextStyleId, TextStyle> textStyles;
    float dimmedAlpha = 1.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LookAndFeel)
};
} // namespace kestrane
