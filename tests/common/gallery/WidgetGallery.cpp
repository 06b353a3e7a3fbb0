/*
 * Builds one fixed-size component that holds a widget for each state to be shown. The constructor
 * sets the states, adds the widgets as children and sets the size last, which makes JUCE call
 * resized() to place them. Meter levels are left to showLevels(), which also lifts the swatch into
 * the lightbox. The scheme is only stored until paint() picks the background image with it.
 */
#include "WidgetGallery.h"

namespace gallery
{
namespace
{
    // The meters' levels must not fall between being set and being painted.
    juce::uint32 frozenClock()
    {
        // Any constant would do: two readings differ by 0, so no time passes for a level to decay
        // in.
        return 1000;
    }

    std::unique_ptr<orbisel::PushButton> makeHeaderButton()
    {
        auto button = std::make_unique<orbisel::PushButton>();
        button->setAccessibleTitle ("Close");
        button->setIcon (orbisel::getCloseIconSvg());
        return button;
    }
} // namespace

// The group takes over each button by move, in the order of the texts; an empty list adds nothing.
void addRadioButtons (orbisel::RadioGroup& group, std::initializer_list<const char*> texts)
{
    for (auto* text : texts)
    {
        auto button = std::make_unique<orbisel::RadioButton>();
        button->setText (text);
        group.addButton (std::move (button));
    }
}

WidgetGallery::WidgetGallery (int schemeToShow)
    : scheme (schemeToShow)
    , muteOff (*orbisel::getMicMuteIconSvg(), *orbisel::getMicMuteIconSvg())
    , muteOn (*orbisel::getMicMuteIconSvg(), *orbisel::getMicMuteIconSvg())
    , updatingIcon (orbisel::getUpdatingIconSvg())
    , enhanceIcon (orbisel::getEnhanceIconSvg())
    , disabledIcon (orbisel::getAutoGainIconSvg())
{
    // Tells JUCE not to draw what lies behind the gallery, which leaves the whole area to paint().
    setOpaque (true);

    pushOff.setText ("Push");
    pushOn.setText ("On");
    pushOn.setToggleState (true, juce::dontSendNotification);
    disabled.setText ("Disabled");
    disabled.setEnabled (false);
    toggleOff.setText ("Toggle");
    toggleOn.setText ("Toggled");
    toggleOn.setToggleState (true, juce::dontSendNotification);
    link.setText ("Privacy Policy");

    for (auto* box : { &checkOff, &checkOn })
    {
        box->setTickBoxSize (20);
        box->setText ("Share usage data");
    }

    checkOn.setToggleState (true, juce::dontSendNotification);
    muteOn.setToggleState (true, juce::dontSendNotification);

    addRadioButtons (radios, { "-6 dB", "-12 dB", "-18 dB" });

    // Comes after addRadioButtons(), as the index refers to buttons already in the group.
    radios.setSelectedIndex (1);

    for (auto* slider : { &gainSlider, &fromBottomSlider, &fromZeroSlider, &horizontalSlider, &disabledSlider })
    {
        slider->setThumbThickness (20);
        slider->setThumbCornerRadius (4.0f);
    }

    // No range is set for this slider, the horizontal one or the disabled one: their negative
    // values rely on the range orbisel::Slider starts with.
    gainSlider.setValue (-18.0, juce::dontSendNotification);
    // Sliders with a track set their own fill, as the enhance strips do.
    fromBottomSlider.setRange ({ 0.0, 70.0, 1.0 });
    // The range comes first, because a JUCE slider constrains a value to its current range. 35 is
    // the middle of 0 to 70.
    fromBottomSlider.setValue (35.0, juce::dontSendNotification);
    fromBottomSlider.setColour (orbisel::sliderTrackColourId, juce::Colour (0xffeac541));
    fromZeroSlider.setRange ({ -12.0, 12.0, 0.5 });
    // 6 lies at (6 + 12) / 24 = 0.75 of the range and zero at 0.5, so value and zero point are
    // clearly apart.
    fromZeroSlider.setValue (6.0, juce::dontSendNotification);
    fromZeroSlider.setColour (orbisel::sliderTrackColourId, juce::Colour (0xff5aa9e6));
    horizontalSlider.setSliderStyle (juce::Slider::LinearHorizontal);
    horizontalSlider.setValue (-40.0, juce::dontSendNotification);
    disabledSlider.setValue (-30.0, juce::dontSendNotification);
    disabledSlider.setControlsEnabled (false);

    // The two meters given this layout are those that showLevels() feeds on channels 0 and 1; the
    // others get channel 0 only.
    stereoMeter.setChannelLayout (1);
    disabledMeter.setEnabled (false);
    horizontalMeter.setChannelLayout (1);
    horizontalMeter.setOrientation (orbisel::MeterOrientation::horizontal);

    for (auto* meter : { &stereoMeter, &monoMeter, &disabledMeter, &horizontalMeter })
        meter->setDecayClock (frozenClock);

    // The text is set directly and no item is selected by ID, so keep it equal to an item's text.
    combo.setText ("Warm");
    combo.setIcon (orbisel::getDropDownArrowIconSvg());
    combo.setIconSize (15, 15);
    combo.setPadding ({ 3, 9, 3, 9 });
    // IDs start at 1 because a JUCE popup menu returns 0 when it is dismissed without a choice.
    combo.addItem (juce::PopupMenu::Item ("Warm").setID (1));
    combo.addItem (juce::PopupMenu::Item ("Bright").setID (2));

    progress.setProgress (0.25f);
    cutout.setCornerRadius (6.0f);
    disabledIcon.setEnabled (false);

    heading.setText ("Orbisel Hub");
    heading.setTextStyle (orbisel::textStyles::regular20);
    body.setText ("Settings");
    body.setTextStyle (orbisel::textStyles::bold14);
    small.setText ("Firmware 1.2.3");
    small.setTextStyle (orbisel::textStyles::regular10);

    panel.setTitle ("Host");
    panel.setHeaderButton (makeHeaderButton());

    // The last argument makes the tabs own the new component and delete it.
    tabs.addTab ("Host", juce::Colours::transparentBlack, new juce::Component(), true);
    tabs.addTab ("Guest", juce::Colours::transparentBlack, new juce::Component(), true);

    lightboxHome.addAndMakeVisible (lifted);
    // Added after the swatch, so it lies in front of it; addChildComponent() does not make it
    // visible.
    lightboxHome.addChildComponent (lightbox);

    // The swatch and the lightbox are missing here on purpose: they are children of lightboxHome,
    // and adding them would move them out of it.
    for (auto* c : std::initializer_list<juce::Component*> { &pushOff, &pushOn, &disabled, &toggleOff, &toggleOn, &link, &checkOff, &checkOn, &muteOff, &muteOn, &radios, &gainSlider, &fromBottomSlider, &fromZeroSlider, &horizontalSlider, &disabledSlider, &stereoMeter, &monoMeter, &disabledMeter, &horizontalMeter, &combo, &progress, &separator, &cutout, &updatingIcon, &enhanceIcon, &disabledIcon, &heading, &body, &small, &panel, &tabs, &lightboxHome })
        addAndMakeVisible (c);

    setSize (width, height);
}

WidgetGallery::~WidgetGallery() = default;

void WidgetGallery::showLevels()
{
    stereoMeter.setLevel (0, utils::Level { 0.5f }); // -6 dB
    stereoMeter.setLevel (1, utils::Level { 1.0f }); // full scale: lights the clip indicator
    monoMeter.setLevel (0, utils::Level { 0.25f });  // -12 dB
    disabledMeter.setLevel (0, utils::Level { 0.5f });
    // 0.1 is -20 dB and 0.7 about -3 dB, so the two channels differ visibly.
    horizontalMeter.setLevel (0, utils::Level { 0.1f });
    horizontalMeter.setLevel (1, utils::Level { 0.7f });
    lifted.target.addToLightbox();
}

void WidgetGallery::setScheme (int newScheme)
{
    scheme = newScheme;
    repaint();
}

void WidgetGallery::paint (juce::Graphics& g)
{
    // The look and feel may be inherited from a parent. The pointer cast gives null when it lacks
    // the background methods, and drawing is then skipped.
    if (auto* background = dynamic_cast<orbisel::WindowBackgroundLookAndFeelMethods*> (&getLookAndFeel()))
        background->drawWindowBackground (g, *this, orbisel::getBackgroundImage (scheme));
}

// Positions are fixed pixels for the 720 by 440 size and do not follow other sizes. The panel, for
// example, ends at 530 + 180 = 710, leaving a margin of 10.
void WidgetGallery::resized()
{
    pushOff.setBounds (10, 10, 100, 32);
    pushOn.setBounds (120, 10, 100, 32);
    toggleOff.setBounds (230, 10, 100, 32);
    toggleOn.setBounds (340, 10, 100, 32);
    disabled.setBounds (450, 10, 100, 32);
    link.setBounds (560, 10, 140, 32);

    checkOff.setBounds (10, 55, 170, 30);
    checkOn.setBounds (190, 55, 170, 30);
    muteOff.setBounds (370, 55, 40, 30);
    muteOn.setBounds (420, 55, 40, 30);
    radios.setBounds (470, 55, 240, 30);

    gainSlider.setBounds (10, 100, 40, 200);
    fromBottomSlider.setBounds (60, 100, 40, 200);
    fromZeroSlider.setBounds (110, 100, 40, 200);
    disabledSlider.setBounds (160, 100, 40, 200);
    stereoMeter.setBounds (210, 100, 30, 200);
    monoMeter.setBounds (250, 100, 20, 200);
    disabledMeter.setBounds (280, 100, 20, 200);

    horizontalSlider.setBounds (310, 100, 200, 40);
    horizontalMeter.setBounds (310, 150, 200, 24);
    combo.setBounds (310, 185, 200, 32);
    progress.setBounds (310, 230, 200, 14);
    cutout.setBounds (310, 255, 90, 45);
    separator.setBounds (405, 255, 10, 45);
    updatingIcon.setBounds (420, 255, 40, 40);
    enhanceIcon.setBounds (465, 255, 40, 40);

    panel.setBounds (530, 100, 180, 200);

    heading.setBounds (10, 320, 170, 30);
    body.setBounds (10, 355, 170, 22);
    small.setBounds (10, 380, 170, 16);
    disabledIcon.setBounds (190, 320, 40, 40);
    tabs.setBounds (230, 320, 295, 110);

    lightboxHome.setBounds (530, 320, 180, 110);
    // Needs the bounds set just above: the lightbox covers its parent from (0, 0), 180 by 110.
    lightbox.setBounds (lightboxHome.getLocalBounds());
    // Relative to lightboxHome and centred in it: (180 - 60) / 2 = 60 and (110 - 50) / 2 = 30.
    lifted.setBounds (60, 30, 60, 50);
}
} // namespace gallery
