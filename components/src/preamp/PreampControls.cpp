/*
 * Gives the preamp labels, buttons, level meter and gain slider their fixed texts, icons, colours
 * and sizes. The work is done in the constructors, and nothing here touches the Model: owners add
 * the values and the click handlers.
 */
#include "orbisel/preamp/PreampControls.h"
#include "orbisel/ComponentIds.h"

#include <orbisel/main-window/Painters.h>

namespace orbisel
{
namespace
{
    constexpr kestrane::TextStyleId titleTextStyle = 0x0F000002;
} // namespace

PreampTitleLabel::PreampTitleLabel()
{
    setTextStyle (titleTextStyle);
    setJustification (juce::Justification::centredLeft);
    setAccessible (false);
}

PreampSliderLabel::PreampSliderLabel()
{
    setText (TRANS ("Mic Level"));
    setJustification (juce::Justification::centred);
    // The slider has the same words as its accessible title, so this label is kept from screen
    // readers.
    setAccessible (false);
}

const juce::Colour PreampEnhanceButton::enhancedFill { 0xff51c63f };

PreampEnhanceButton::PreampEnhanceButton()
{
    setAccessibleTitle (TRANS ("Enhance"));
    setColour (fillColourId, enhancedFill);
    // Looked up while the button is being constructed, before it has a parent to inherit a look
    // and feel from.
    setColour (toggledTextColourId, getLookAndFeel().findColour (preampColourIds::enhanceButton));
    setIcon (getEnhanceIconSvg());
    setIconSize (35, 35);
    setPadding ({ 3, 3, 3, 3 });
}

PreampMuteButton::PreampMuteButton()
{
    setColour (toggledTextColourId, getLookAndFeel().findColour (preampColourIds::preampControls));
    setIcon (getMicMuteIconSvg());
    setIconSize (35, 35);
    setAccessibleTitle (TRANS ("Mute"));
}

PreampLevelMeter::PreampLevelMeter()
{
    setComponentID ("levelMeter");
    setOrientation (MeterOrientation::horizontal);
    setChannelLayout (0);
}

PreampGainSlider::PreampGainSlider()
{
    setComponentID (componentIds::slider);
    setAccessibleTitle (TRANS ("Mic Level"));
    setSliderStyle (juce::Slider::LinearHorizontal);
    setThumbThickness (20);
    setThumbCornerRadius (6.0f);
    setRange ({ 0.0, 70.0, 1.0, 1.0 });
}
} // namespace orbisel
