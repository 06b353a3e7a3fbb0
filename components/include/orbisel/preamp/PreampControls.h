#pragma once

#include <orbisel/widgets/Button.h>
#include <orbisel/widgets/LevelMeter.h>
#include <orbisel/widgets/Slider.h>

#include <kestrane/widgets/Label.h>

/* The widgets of a preamp's controls, each configured once by its constructor. They hold no
   state: their owners set them from the Model and pass user actions on. */

namespace orbisel
{
/** Application colour ids the preamp components read from the look and feel once, when built. */
namespace preampColourIds
{
    /** Icon colour of the Enhance button while on: dark, on its green. */
    constexpr int enhanceButton = 3;
    /** Icon colour of phantom power and Mute while on: light, on their red. */
    constexpr int preampControls = 4;
    /** Track fill of the compression slider. */
    constexpr int enhanceControlStrip = 16;
    /** Track fill of the equaliser sliders, fill of the rumble-reduction choices. */
    constexpr int blueAccent = 17;
} // namespace preampColourIds

/** The role's name in the header of the main controls and of the enhance editor. */
class PreampTitleLabel : public kestrane::Label
{
public:
    PreampTitleLabel();
};

/** "Mic Level" under the gain slider. */
class PreampSliderLabel : public kestrane::Label
{
public:
    PreampSliderLabel();
};

/** Enhance on or off: green while on. The preset drop-down sits in its lower right corner. */
class PreampEnhanceButton : public ToggleButton
{
public:
    /** The fill while on, in every scheme. */
    static const juce::Colour enhancedFill;

    PreampEnhanceButton();
};

class PreampMuteButton : public ToggleButton
{
public:
    PreampMuteButton();
};

/** The preamp's input level: one horizontal bar with the clip indicator at its right end. */
class PreampLevelMeter : public LevelMeter
{
public:
    PreampLevelMeter();
};

/** The preamp gain in whole decibels from 0 to 70, laid over the level meter. */
class PreampGainSlider : public Slider
{
public:
    PreampGainSlider();
};
} // namespace orbisel
