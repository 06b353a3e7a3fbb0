/*
 * Shows an enhance preset as four vertical sliders, one for compression and three for equaliser
 * bands, each over a cut-out with its name below. An edit goes from the slider's onValueChange
 * into the preset; a change in the preset arrives as a listener call and ends in showPreset, which
 * moves the slider silently, so the two directions do not feed each other. Built without a preset,
 * a strip stays disabled with no callbacks. Each strip reserves overflow margins for its name, and
 * the group takes over the outer two.
 */
#include "orbisel/preamp/EnhanceControlStrips.h"

#include "orbisel/preamp/PreampControls.h"

#include <charconv>
#include <cmath>

namespace orbisel
{
namespace
{
    constexpr float unlimitedWidth = 10'000'000.0f;
    constexpr kestrane::TextStyleId stripTextStyle = 0x0F00000A;
    constexpr int stripWidth = 45;

    double toSliderDecibels (utils::Level level)
    {
        // getDecibels never goes below the -128 floor; the slider clamps to its range.
        return static_cast<double> (level.getDecibels());
    }
} // namespace

EnhanceControlStrip::EnhanceControlStrip()
{
    for (auto* label : { &maximumLabel, &minimumLabel, &nameLabel })
    {
        label->setTextStyle (stripTextStyle);
        // The slider carries the strip's name as its accessible title, so a readable name label
        // would announce it twice.
        label->setAccessible (false);
    }

    maximumLabel.setJustification (juce::Justification::centredBottom);
    minimumLabel.setJustification (juce::Justification::centredTop);
    nameLabel.setJustification (juce::Justification::centred);

    slider.setSliderStyle (juce::Slider::LinearVertical);
    slider.setThumbCornerRadius (6.0f);
    slider.setThumbThickness (20);

    cutout.setCornerRadius (6.0f);

    // The cut-out first, so it lies behind the others.
    addAndMakeVisible (cutout);
    addAndMakeVisible (maximumLabel);
    addAndMakeVisible (minimumLabel);
    addAndMakeVisible (slider);
    addAndMakeVisible (nameLabel);
}

EnhanceControlStrip::~EnhanceControlStrip() = default;

// One name for the component, assistive technology and the visible label. The label's text must be
// set before the margins are worked out, since they come from its measured width.
void EnhanceControlStrip::setName (const juce::String& newName)
{
    juce::Component::setName (newName);
    slider.setAccessibleTitle (newName);
    nameLabel.setText (newName);

    // Half the name's width on each side: a name wider than the strip stays centred under it.
    const auto half = static_cast<int> (std::ceil (nameLabel.getRequiredWidth())) / 2;
    // A name 50.3 wide rounds up to 51 and gives 25 on each side by integer division. The margins
    // ignore the strip's own width, so they exceed the 3 pixels such a name overhangs a strip of
    // 45.
    overflow.top = 0;
    overflow.bottom = 0;
    overflow.left = half;
    overflow.right = half;
    overflow.apply();
}

Slider& EnhanceControlStrip::getSlider()
{
    return slider;
}

kestrane::Label& EnhanceControlStrip::getNameLabel()
{
    return nameLabel;
}

kestrane::Label& EnhanceControlStrip::getMaximumLabel()
{
    return maximumLabel;
}

kestrane::Label& EnhanceControlStrip::getMinimumLabel()
{
    return minimumLabel;
}

kestrane::OverflowApplicator& EnhanceControlStrip::getOverflowApplicator()
{
    return overflow;
}

void EnhanceControlStrip::resized()
{
    const auto area = overflow.getNominalArea();

    juce::FlexBox box;
    box.flexDirection = juce::FlexBox::Direction::column;
    box.items.add (juce::FlexItem (cutout).withFlex (1.0f).withMargin ({ 0.0f, 0.0f, 2.0f, 0.0f }));
    box.items.add (juce::FlexItem (nameLabel).withHeight (nameLabel.getRequiredHeight (unlimitedWidth)));
    box.performLayout (area);

    const auto cutoutBounds = cutout.getBounds();
    // In a cut-out lower than 20 pixels the range labels shrink with it rather than stick out.
    const auto rangeLabelHeight = juce::jmin (20, cutoutBounds.getHeight());
    maximumLabel.setBounds (cutoutBounds.withHeight (rangeLabelHeight));
    minimumLabel.setBounds (cutoutBounds.withTop (cutoutBounds.getBottom() - rangeLabelHeight));

    // The slider reaches past the cut-out by its shadow margins, since a component by default
    // paints only inside its own bounds.
    slider.setBounds (Slider::getShadowMargins().addedTo (cutoutBounds));

    // The name at its natural width, centred where the box put it; it may overhang the
    // nominal area into the margins.
    const auto nameWidth = static_cast<int> (std::ceil (nameLabel.getRequiredWidth()));
    nameLabel.setBounds (nameLabel.getBounds().withSizeKeepingCentre (nameWidth, nameLabel.getHeight()));
}

//==============================================================================
const double CompressControlStrip::skew = std::log (0.5) / std::log (0.75);

CompressControlStrip::CompressControlStrip (const EnhancePresetModel& presetToUse)
    : preset (std::in_place, presetToUse)
{
    setUp();
}

CompressControlStrip::CompressControlStrip()
{
    setUp();
}

void CompressControlStrip::setUp()
{
    setName (TRANS ("Compress"));
    // Whole steps, with the value three quarters up the range at the middle of the track: 0.75 to
    // the power of the skew, about 2.41, is 0.5. The top quarter thus gets half of the travel.
    slider.setRange ({ static_cast<double> (enhance::CompressionAmount::minimum), static_cast<double> (enhance::CompressionAmount::maximum), 1.0, skew });
    slider.setColour (Slider::trackColourId, getLookAndFeel().findColour (preampColourIds::enhanceControlStrip));

    // Leaves before the action and the listener are set: both use the optional without checking
    // it, so neither may exist without a preset.
    if (! preset.has_value())
    {
        slider.setValue (0.0, juce::dontSendNotification);
        setEnabled (false);
        return;
    }

    showPreset();
    slider.onValueChange = [this] {
        const auto value = slider.getValue();

        // A value outside the range is dropped, not clamped; NaN fails both comparisons and is
        // dropped too.
        if (value >= enhance::CompressionAmount::minimum && value <= enhance::CompressionAmount::maximum)
            preset->setCompressionAmount (enhance::CompressionAmount { static_cast<float> (value) });
    };
    preset->addListener (this);
}

void CompressControlStrip::compressionAmountChanged (EnhancePresetModel&)
{
    showPreset();
}

void CompressControlStrip::showPreset()
{
    // Silently: the slider shows the preset on its own steps, and that picture is no edit.
    slider.showValue (static_cast<double> (preset->getCompressionAmount().getValue()));
}

//==============================================================================
EqControlStrip::EqControlStrip (const EnhancePresetModel& presetToUse, int bandToUse)
    : preset (std::in_place, presetToUse)
    , band (bandToUse)
{
    setUp();
}

EqControlStrip::EqControlStrip (int bandToUse)
    : band (bandToUse)
{
    setUp();
}

int EqControlStrip::getBand() const
{
    return band;
}

juce::String EqControlStrip::formatRangeEnd (double value)
{
    char digits[32] {};
    const auto result = std::to_chars (std::begin (digits), std::end (digits), value);
    const auto text = juce::String (digits, static_cast<size_t> (result.ptr - digits));
    return value >= 0.0 ? "+" + text : text;
}

void EqControlStrip::setUp()
{
    // Plain text, translated at each construction: a static table of translated names would keep
    // the language of its first use.
    static const char* const names[] { "Bass", "Mid", "Treble" };
    jassert (juce::isPositiveAndBelow (band, EnhancePresetModel::numBands));
    setName (TRANS (names[juce::jlimit (0, EnhancePresetModel::numBands - 1, band)]));

    const juce::NormalisableRange<double> range { enhance::minimumBandDecibels, enhance::maximumBandDecibels, 0.1, 1.0 };
    slider.setRange (range);
    slider.setColour (Slider::trackColourId, getLookAndFeel().findColour (preampColourIds::blueAccent));
    maximumLabel.setText (formatRangeEnd (range.end));
    minimumLabel.setText (formatRangeEnd (range.start));

    if (! preset.has_value())
    {
        slider.setValue (0.0, juce::dontSendNotification);
        setEnabled (false);
        return;
    }

    showPreset();
    slider.onValueChange = [this] {
        preset->setEqBandLevel (band, utils::Level::fromDecibels (utils::Decibels { slider.getValue() }));
    };
    preset->addListener (this);
}

// The preset reports a change with its band number, so each strip picks out its own.
void EqControlStrip::eqBandLevelChanged (EnhancePresetModel&, int changedBand)
{
    if (changedBand == band)
        showPreset();
}

void EqControlStrip::showPreset()
{
    // Silently: a level read back from the device lies between the slider's tenths, and the
    // slider's picture of it must not be written back as an edit.
    slider.showValue (toSliderDecibels (preset->getEqBandLevel (band)));
}

//==============================================================================
EnhanceSliderGroup::EnhanceSliderGroup (const EnhancePresetModel& preset)
    : compress (preset)
    , bass (preset, 0)
    , mid (preset, 1)
    , treble (preset, 2)
{
    setUp();
}

EnhanceSliderGroup::EnhanceSliderGroup()
    : bass (0)
    , mid (1)
    , treble (2)
{
    setUp();
}

EnhanceSliderGroup::~EnhanceSliderGroup() = default;

void EnhanceSliderGroup::setUp()
{
    // The outer names may overhang the group as they overhang their strips.
    overflow.left = compress.getOverflowApplicator().left;
    // The strips have set their margins in their constructors, so these are ready here. They are
    // copied once: renaming an outer strip later does not reach the group.
    overflow.right = treble.getOverflowApplicator().right;

    for (auto* child : std::initializer_list<juce::Component*> { &compress, &separator, &bass, &mid, &treble })
        addAndMakeVisible (child);
}

CompressControlStrip& EnhanceSliderGroup::getCompressStrip()
{
    return compress;
}

// A band other than 0, 1 or 2 stops a debug build; without the assertion it gets the treble strip.
EqControlStrip& EnhanceSliderGroup::getEqStrip (int band)
{
    switch (band)
    {
        case 0:
            return bass;
        case 1:
            return mid;
        default:
            jassert (band == 2);
            return treble;
    }
}

kestrane::OverflowApplicator& EnhanceSliderGroup::getOverflowApplicator()
{
    return overflow;
}

void EnhanceSliderGroup::resized()
{
    const auto width = static_cast<float> (stripWidth);

    // The strips take 4 x 45 = 180 pixels, and the separator and the two empty items share the
    // rest equally: a width of 300 leaves 120, so 40 for each gap.
    juce::FlexBox box;
    box.items.add (juce::FlexItem (compress).withWidth (width));
    box.items.add (juce::FlexItem (separator).withFlex (1.0f));
    box.items.add (juce::FlexItem (bass).withWidth (width));
    box.items.add (juce::FlexItem().withFlex (1.0f));
    box.items.add (juce::FlexItem (mid).withWidth (width));
    box.items.add (juce::FlexItem().withFlex (1.0f));
    box.items.add (juce::FlexItem (treble).withWidth (width));
    box.performLayout (overflow.getNominalArea());
}
} // namespace orbisel
