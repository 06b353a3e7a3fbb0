#include "kestrane/lookandfeel/LookAndFeel.h"

#include <array>

namespace kestrane
{
namespace
{
    struct DefaultStyle
    {
        float pointHeight;
        bool bold;
    };

    // In id order from textStyleIds::firstDefault.
    constexpr std::array<DefaultStyle, 9> defaultStyles { {
        { 57.0f, true },
        { 48.0f, false },
        { 40.0f, true },
        { 33.0f, false },
        { 28.0f, true },
        { 23.0f, true },
        { 19.0f, true },
        { 14.0f, true },
        { 16.0f, false },
    } };

    /** The default fonts, built once and shared by every look and feel. Owned by a
        DeletedAtShutdown singleton so that the fonts go with the framework rather than after
        it; a later look and feel after a shutdown builds them again. */
    class DefaultFonts : public juce::DeletedAtShutdown
    {
    public:
        DefaultFonts()
        {
            for (auto style : defaultStyles)
            {
                auto font = juce::Font().withPointHeight (style.pointHeight);

                if (style.bold)
                    font = font.withStyle (juce::Font::bold);

                fonts.push_back (font);
            }
        }

        ~DefaultFonts() override
        {
            clearSingletonInstance();
        }

        std::vector<juce::Font> fonts;

        JUCE_DECLARE_SINGLETON (DefaultFonts, false)
    };

    JUCE_IMPLEMENT_SINGLETON (DefaultFonts)
} // namespace

LookAndFeel::LookAndFeel()
{
    addDefaultTextStyles();

    // Read straight from the colour scheme the V4 base has just installed.
    setColour (labelTextColourId, findColour (juce::Label::textColourId));
    setColour (progressBarBackgroundColourId, findColour (juce::Slider::backgroundColourId));
    setColour (progressBarOutlineColourId, findColour (juce::Slider::trackColourId));
    setColour (progressBarForegroundColourId, findColour (juce::Slider::thumbColourId));
}

LookAndFeel::~LookAndFeel() = default;

void LookAndFeel::setTextStyle (TextStyleId id, const TextStyle& style)
{
    textStyles.insert_or_assign (id, style);
}

TextStyle LookAndFeel::getTextStyle (TextStyleId id) const
{
    if (auto found = textStyles.find (id); found != textStyles.end())
        return found->second;

    return {};
}

float LookAndFeel::getDimmedAlpha() const
{
    return dimmedAlpha;
}

void LookAndFeel::setDimmedAlpha (float alpha)
{
    dimmedAlpha = alpha;
}

void LookAndFeel::addDefaultTextStyles()
{
    const auto& fonts = DefaultFonts::getInstance()->fonts;

    for (size_t i = 0; i < fonts.size(); ++i)
        setTextStyle (textStyleIds::firstDefault + static_cast<TextStyleId> (i), { fonts[i], TextCase::unchanged });
}
} // namespace kestrane
