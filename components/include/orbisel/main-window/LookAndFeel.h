#pragma once

#include "orbisel/main-window/Painters.h"
#include "orbisel/main-window/Theme.h"

#include <kestrane/lookandfeel/LookAndFeel.h>
#include <orbisel/Model.h>

namespace orbisel
{
/** Timer rate of everything that animates with the meters: preamp controls, the auto-gain
    countdown, the device object's meter poll. */
constexpr int refreshRateHz = 60;

/** The text styles the application's look and feel registers, by typeface and point size, in
    the fonts of the current language. Ids 0x0F000003, 0x0F000004 and 0x0F000007 keep the base
    look and feel's fonts. */
namespace textStyles
{
    constexpr kestrane::TextStyleId regular32 = 0x0F000000;
    constexpr kestrane::TextStyleId regular20 = 0x0F000001;
    constexpr kestrane::TextStyleId regular16 = 0x0F000002; // panel titles
    constexpr kestrane::TextStyleId bold16 = 0x0F000005;
    constexpr kestrane::TextStyleId bold14 = 0x0F000006;
    constexpr kestrane::TextStyleId regular14 = 0x0F000008;           // labels by default, popup menus
    constexpr kestrane::TextStyleId regular14Underlined = 0x0F000009; // hyperlinks
    constexpr kestrane::TextStyleId regular12 = 0x0F00000A;           // radio buttons
    constexpr kestrane::TextStyleId regular10 = 0x0F00000B;
} // namespace textStyles

/** The regular and bold faces of a language, made once per process from the embedded fonts:
    Noto Sans SC, JP and KR for Chinese, Japanese and Korean, Nunito Sans for every other. */
juce::Typeface::Ptr getRegularTypeface (Language language);
juce::Typeface::Ptr getBoldTypeface (Language language);
/** True for Chinese, Japanese and Korean. */
bool usesCjkTypefaces (Language language);

/** The application's one look and feel: the colours of the current colour scheme, the text
    styles of the current language, and the painting of every widget.

    The main window owns it and installs it as the framework's default before it builds its
    content, so every component reaches it. Message thread only.

    How pages use it:
    - Colours: read a `ThemeColourId` at paint time with `findColour (id)` on the component
      being painted (or with `true` to honour an ancestor's override). Never copy a palette
      colour into a member: a scheme change re-applies the palette in place and sends a
      look-and-feel change to every window, after which components repaint and
      `lookAndFeelChanged` runs; a component that must copy a colour onto a child does so
      again there.
    - Text: give labels a text style (`kestrane::Label::setTextStyle (textStyles::bold14)`),
      or set a framework label's component property "font-id" to the style's id. For a font in
      custom painting, `getTextStyle (id).font` of the look and feel the component resolves
      (`dynamic_cast<kestrane::LookAndFeel*> (&getLookAndFeel())`).
    - Surfaces and shadows: `makeBackgroundGradient (component)` fills a raised surface,
      `makeShadowShape (component)` is the standard drop shadow of panels and pages.
    - Icons: `createRecolouredDrawable (*getTickIconSvg(), colour)` or an `IconComponent`,
      which colours itself from colour id 5. */
class LookAndFeel : public kestrane::LookAndFeel
    , public AutoGainInProgressLookAndFeel
    , public ButtonPainter
    , public ClipIndicatorPainter
    , public IconLookAndFeel
    , public LevelMeterPainter
    , public LightboxLookAndFeel
    , public MainWindowLookAndFeel
    , public MixerLookAndFeel
    , public PanelLookAndFeel
    , public ProgressBarLookAndFeel
    , public RadioGroupLookAndFeel
    , public SeparatorPainter
    , public SettingsLookAndFeel
    , public ShadowLookAndFeel
    , public SliderPainter
    , public SliderThumbPainter
    , public SurfaceCutoutPainter
    , public TabbedComponentLookAndFeel
    , private Model::Listener
    , private juce::DarkModeSettingListener
{
public:
    /** Applies the palette of the model's scheme, builds the text styles of the model's
        language (fixed from then on), then follows scheme changes and, under System, the
        desktop's dark mode (`DarkModeSource`). */
    explicit LookAndFeel (Model model);
    ~LookAndFeel() override;

    /** The palette applied last. */
    const Palette& getPalette() const;

    /** The font of a text style; the framework's default font for unknown ids. */
    juce::Font getFont (kestrane::TextStyleId id) const;

    //==============================================================================
    // Framework widgets.
    void drawScrollbar (juce::Graphics&, juce::ScrollBar&, int x, int y, int width, int height, bool isScrollbarVertical, int thumbStartPosition, int thumbSize, bool isMouseOver, bool isMouseDown) override;
    int getDefaultScrollbarWidth() override;

    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    void drawToggleButton (juce::Graphics&, juce::ToggleButton&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;

    void drawPopupMenuBackgroundWithOptions (juce::Graphics&, int width, int height, const juce::PopupMenu::Options&) override;
    void drawPopupMenuItemWithOptions (juce::Graphics&, const juce::Rectangle<int>& area, bool isHighlighted, const juce::PopupMenu::Item&, const juce::PopupMenu::Options&) override;
    juce::Font getPopupMenuFont() override;
    void getIdealPopupMenuItemSizeWithOptions (const juce::String& text, bool isSeparator, int standardMenuItemHeight, int& idealWidth, int& idealHeight, const juce::PopupMenu::Options&) override;
    int getMenuWindowFlags() override;
    int getPopupMenuBorderSize() override;

    void drawComboBox (juce::Graphics&, int width, int height, bool isButtonDown, int buttonX, int buttonY, int buttonW, int buttonH, juce::ComboBox&) override;
    void positionComboBoxText (juce::ComboBox&, juce::Label&) override;
    juce::PopupMenu::Options getOptionsForComboBoxPopupMenu (juce::ComboBox&, juce::Label&) override;

    juce::Font getLabelFont (juce::Label&) override;

    void drawLinearSlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos, float minSliderPos, float maxSliderPos, juce::Slider::SliderStyle, juce::Slider&) override;
    int getSliderThumbRadius (juce::Slider&) override;

    int getTabButtonOverlap (int tabDepth) override;
    int getTabButtonBestWidth (juce::TabBarButton&, int tabDepth) override;
    void drawTabButton (juce::TabBarButton&, juce::Graphics&, bool isMouseOver, bool isMouseDown) override;
    void drawTabAreaBehindFrontButton (juce::TabbedButtonBar&, juce::Graphics&, int width, int height) override;

    /** Where a message box shows its icon and its title and message. */
    struct MessageBoxLayout
    {
        /** Empty without an icon. */
        juce::Rectangle<float> icon;
        /** The title and the message, laid out as the rest of the application's text. */
        juce::TextLayout text;
        /** Where the text is drawn: from its top, down to the buttons. */
        juce::Rectangle<float> textArea;
    };

    /** The icon inside the box's edge, the texts in the room beside it, above the buttons. The
        box's painting uses it; so can a check of what the box shows. */
    MessageBoxLayout layOutMessageBox (juce::AlertWindow& box);

    void drawAlertBox (juce::Graphics&, juce::AlertWindow&, const juce::Rectangle<int>& textArea, juce::TextLayout&) override;
    juce::Font getAlertWindowTitleFont() override;
    juce::Font getAlertWindowMessageFont() override;
    juce::Font getAlertWindowFont() override;

    /** Text in the framework's default face (tooltips, dialogs) is drawn in the language's face
        under Chinese, Japanese and Korean, whose glyphs the desktop's default face may lack. */
    juce::Typeface::Ptr getTypefaceForFont (const juce::Font&) override;

private:
    void colourSchemeChanged() override;
    void darkModeSettingChanged() override;

    /** Applies the palette, then has every window under this look and feel repaint and run
        `lookAndFeelChanged`, so components that copy colours copy them again. */
    void reapplyPalette (const Palette& palette);
    void applyPaletteHere (const Palette& palette);
    void registerTextStyles();

    Model model;
    Palette palette;
    Language language;
    juce::Typeface::Ptr regularTypeface, boldTypeface;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LookAndFeel)
};
} // namespace orbisel
