#pragma once

#include <orbisel/main-window/LookAndFeel.h>

#include <initializer_list>

namespace gallery
{
/** A filled square, to tell components apart in a snapshot: a lifted one from what lies under
    the lightbox, a contained one from its container. */
struct Swatch : juce::Component
{
    explicit Swatch (juce::Colour c)
        : colour (c)
    {
    }

    void paint (juce::Graphics& g) override
    {
        g.fillAll (colour);
    }

    juce::Colour colour;
};

/** A swatch that the lightbox can lift. */
struct LiftedSwatch : Swatch
{
    using Swatch::Swatch;
    orbisel::LightboxTarget target { *this };
};

/** Fills a radio group with one button per text. */
void addRadioButtons (orbisel::RadioGroup& group, std::initializer_list<const char*> texts);

/** Every widget of the application in its states, on the textured window background, with the
    application's artwork. Painted by whatever look and feel applies to it (the application's,
    in tests and benchmarks). Meters stand still: their levels are set once on a frozen clock.
    Members are public so that tests can probe them. */
class WidgetGallery : public juce::Component
{
public:
    static constexpr int width = 720;
    static constexpr int height = 440;

    /** `scheme` chooses the background texture (`orbisel::getBackgroundImage`). */
    explicit WidgetGallery (int scheme);
    ~WidgetGallery() override;

    /** Sets the levels the meters show; call once the gallery is on screen. */
    void showLevels();

    void setScheme (int newScheme);

    void paint (juce::Graphics& g) override;
    void resized() override;

    int scheme;

    orbisel::PushButton pushOff, pushOn, disabled;
    orbisel::ToggleButton toggleOff, toggleOn;
    orbisel::HyperlinkButton link;
    orbisel::CheckBox checkOff, checkOn;
    orbisel::MuteButton muteOff, muteOn;
    orbisel::RadioGroup radios;

    orbisel::Slider gainSlider, fromBottomSlider, fromZeroSlider, horizontalSlider, disabledSlider;
    orbisel::LevelMeter stereoMeter, monoMeter, disabledMeter, horizontalMeter;

    orbisel::ComboBox combo;
    orbisel::ProgressBar progress;
    orbisel::Separator separator;
    orbisel::SurfaceCutout cutout;
    orbisel::IconComponent updatingIcon, enhanceIcon, disabledIcon;
    kestrane::Label heading, body, small;

    struct Panel : orbisel::PanelComponent
    {
        void resized() override
        {
            layOutHeader (36);
        }
    } panel;

    orbisel::TabbedComponent tabs;

    Swatch lightboxHome { juce::Colours::transparentBlack };
    orbisel::Lightbox lightbox;

    LiftedSwatch lifted { juce::Colour (0xff5aa9e6) };

private:
    JUCE_DECLARE_NON_COPYABLE (WidgetGallery)
};
} // namespace gallery
