#pragma once

#include <orbisel/EnhancePresetModel.h>
#include <orbisel/widgets/Separator.h>
#include <orbisel/widgets/Slider.h>
#include <orbisel/widgets/SurfaceCutout.h>

#include <kestrane/widgets/IgnoredComponent.h>
#include <kestrane/widgets/Label.h>
#include <kestrane/widgets/OverflowApplicator.h>

#include <optional>

namespace orbisel
{
/** One vertical slider of the enhance editor in an inset strip, with its range written above
    and below the travel and its name underneath. The name may be wider than the strip: the
    strip overhangs its nominal bounds by half the name's width on each side, so the name is
    drawn whole. */
class EnhanceControlStrip : public kestrane::IgnoredComponent
{
public:
    EnhanceControlStrip();
    ~EnhanceControlStrip() override;

    /** Names the strip, its slider (for assistive technology) and its label, and makes room for
        the name beside the strip. */
    void setName (const juce::String& newName) override;

    Slider& getSlider();
    kestrane::Label& getNameLabel();
    kestrane::Label& getMaximumLabel();
    kestrane::Label& getMinimumLabel();
    kestrane::OverflowApplicator& getOverflowApplicator();

    void resized() override;

protected:
    kestrane::Label maximumLabel;
    kestrane::Label minimumLabel;
    Slider slider;
    kestrane::Label nameLabel;

private:
    SurfaceCutout cutout;
    kestrane::OverflowApplicator overflow { *this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EnhanceControlStrip)
};

/** The compression amount of a preset, 0 to 100 %, with 75 % at the middle of the travel.
    Without a preset it shows 0 and is disabled. */
class CompressControlStrip : public EnhanceControlStrip
    , private EnhancePresetModel::Listener
{
public:
    explicit CompressControlStrip (const EnhancePresetModel& preset);

    /** A strip bound to no preset: disabled, it writes nothing. */
    CompressControlStrip();

    /** ln 0.5 / ln 0.75: the middle of the travel is 75 %. */
    static const double skew;

private:
    void setUp();
    void compressionAmountChanged (EnhancePresetModel&) override;
    void showPreset();

    std::optional<EnhancePresetModel> preset;
};

/** The level of one equaliser band of a preset (0 bass, 1 mid, 2 treble), -6 to +6 dB in
    steps of 0.1 dB. Without a preset it shows 0 dB and is disabled. */
class EqControlStrip : public EnhanceControlStrip
    , private EnhancePresetModel::Listener
{
public:
    EqControlStrip (const EnhancePresetModel& preset, int band);

    /** A strip bound to no preset: disabled, it writes nothing. */
    explicit EqControlStrip (int band);

    int getBand() const;

    /** The shortest decimal form of `value`, with "+" before values that are not negative. */
    static juce::String formatRangeEnd (double value);

private:
    void setUp();
    void eqBandLevelChanged (EnhancePresetModel&, int band) override;
    void showPreset();

    std::optional<EnhancePresetModel> preset;
    int band;
};

/** The row of sliders of one preset: compression, a separator, then bass, mid and treble. */
class EnhanceSliderGroup : public kestrane::IgnoredComponent
{
public:
    explicit EnhanceSliderGroup (const EnhancePresetModel& preset);

    /** The strips of no preset, all disabled. */
    EnhanceSliderGroup();

    ~EnhanceSliderGroup() override;

    CompressControlStrip& getCompressStrip();
    EqControlStrip& getEqStrip (int band);
    kestrane::OverflowApplicator& getOverflowApplicator();

    void resized() override;

private:
    void setUp();

    CompressControlStrip compress;
    Separator separator;
    EqControlStrip bass;
    EqControlStrip mid;
    EqControlStrip treble;
    kestrane::OverflowApplicator overflow { *this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EnhanceSliderGroup)
};
} // namespace orbisel
