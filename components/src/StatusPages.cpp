/*
 * Builds three status pages: one asks for a device to be connected, one offers an update and one
 * shows an update running. The constructors set the texts and pictures and add the children. Each
 * resized() measures the labels afresh and stacks the children in one centred column through the
 * shared helpers, with the picture or icon taking the height left over. The update prompt passes
 * its button click to its model, while the progress page runs a timer that turns its icon by clock
 * time.
 */
#include "orbisel/StatusPages.h"

#include <kestrane/widgets/MemoryImages.h>
#include <orbisel/EmbeddedResources.h>
#include <orbisel/RefreshRate.h>

#include <cmath>

namespace orbisel
{
namespace
{
    constexpr kestrane::TextStyleId headingStyle = 0x0F000000;
    constexpr kestrane::TextStyleId bodyStyle = 0x0F000002;
    constexpr kestrane::TextStyleId noteStyle = 0x0F000008;
    // Wide enough that no page text wraps, so a height measured against it is the height of the
    // text's own lines.
    constexpr float unlimitedWidth = 10'000'000.0f;

    // The literal doubles as the lookup key for TRANS, so rewording a text here also means
    // changing its key in the translation files. The page becomes the label's parent, not its
    // owner.
    void setUpLabel (juce::Component& page, kestrane::Label& label, const char* text, kestrane::TextStyleId style, bool wantsFocus)
    {
        label.setText (TRANS (text));
        label.setTextStyle (style);
        // Keyboard and screen-reader users reach the texts that carry the message.
        label.setWantsKeyboardFocus (wantsFocus);
        page.addAndMakeVisible (label);
    }

    juce::Image loadPicture (const char* data, int size)
    {
        return kestrane::getImageFromMemory (data, size);
    }

    /** The page's column: centred items from the top, between a 40-pixel top and 50-pixel bottom inset. */
    juce::FlexBox makeColumn()
    {
        juce::FlexBox box;
        box.flexDirection = juce::FlexBox::Direction::column;
        box.flexWrap = juce::FlexBox::Wrap::noWrap;
        box.alignItems = juce::FlexBox::AlignItems::center;
        box.justifyContent = juce::FlexBox::JustifyContent::flexStart;
        return box;
    }

    // A page 600 pixels high gives a column that starts at y = 40 and is 510 high; the full width
    // is kept.
    juce::Rectangle<int> columnArea (const juce::Component& page)
    {
        return juce::BorderSize<int> (40, 0, 50, 0).subtractedFrom (page.getLocalBounds());
    }

    float requiredHeight (const kestrane::Label& label)
    {
        return label.getRequiredHeight (unlimitedWidth);
    }

    // The width is rounded up because component bounds are whole pixels: a text 120.3 wide gets
    // 121, where 120 could cut or wrap it. Text and style must be set before this runs, since both
    // sizes are measured here.
    juce::FlexItem textItem (kestrane::Label& label, float bottomMargin = 0.0f)
    {
        return juce::FlexItem (label)
            .withWidth (std::ceil (label.getRequiredWidth()))
            .withHeight (requiredHeight (label))
            .withMargin ({ 0.0f, 0.0f, bottomMargin, 0.0f });
    }

    juce::FlexItem buttonItem (Button& button)
    {
        return juce::FlexItem (button)
            .withWidth (static_cast<float> (button.getMinimumRequiredWidth()))
            .withHeight (static_cast<float> (button.getMinimumRequiredHeight()));
    }

    // Gives a null pointer when the text is not well-formed XML.
    std::unique_ptr<juce::XmlElement> parseSvg (const char* svg)
    {
        return juce::parseXML (juce::String::fromUTF8 (svg));
    }
} // namespace

// Trailing slashes are dropped because callers append a path directly: a path has to bring its own
// leading slash, and the join then never holds two.
juce::String getSupportSiteAddress()
{
    return juce::String (ORBISEL_SUPPORT_SITE).trimCharactersAtEnd ("/");
}

//==============================================================================
DeviceDisconnectedPanel::DeviceDisconnectedPanel()
{
    setComponentID ("deviceDisconnectedPanel");

    setUpLabel (*this, title, "Connect your Orbisel", headingStyle, true);
    setUpLabel (*this, body, "Connect a USB cable and check that the computer icon is lit white.", bodyStyle, true);

    illustration.setImage (loadPicture (resources::orbiseltwomarked_png, resources::orbiseltwomarked_pngSize), juce::RectanglePlacement::centred);
    illustration.setImagePlacement (juce::RectanglePlacement::centred);
    // The picture carries a title for screen readers here, unlike the one on the update prompt,
    // which is hidden from them.
    illustration.setTitle (TRANS ("Illustration of Device"));
    addAndMakeVisible (illustration);

    help.setText (TRANS ("Need more help?"));
    addAndMakeVisible (help);

    const auto site = getSupportSiteAddress();

    helpCentreLink.setText (TRANS ("Help Centre"));
    helpCentreLink.setURL (juce::URL (site + helpCentrePath));
    helpCentreLink.setJustification (juce::Justification::right);
    addAndMakeVisible (helpCentreLink);

    contactSupportLink.setText (TRANS ("Contact Support"));
    contactSupportLink.setURL (juce::URL (site + contactSupportPath));
    contactSupportLink.setJustification (juce::Justification::left);
    addAndMakeVisible (contactSupportLink);
}

DeviceDisconnectedPanel::~DeviceDisconnectedPanel() = default;

void DeviceDisconnectedPanel::resized()
{
    auto box = makeColumn();
    box.items.add (textItem (title, 10.0f));
    box.items.add (textItem (body));
    // The one flexible item: it takes the height the texts and links leave, less its margins of 20
    // above and 15 below. Stretch overrides the column's centring, so it also gets the full width.
    box.items.add (juce::FlexItem (illustration).withFlex (1.0f).withMargin ({ 20.0f, 0.0f, 15.0f, 0.0f }).withAlignSelf (juce::FlexItem::AlignSelf::stretch));
    box.items.add (textItem (help, 10.0f));
    box.items.add (buttonItem (helpCentreLink));
    box.items.add (buttonItem (contactSupportLink));
    box.performLayout (columnArea (*this));
}

//==============================================================================
UpdatePromptPanel::UpdatePromptPanel (Model modelToUse)
    : model (std::move (modelToUse))
{
    setUpLabel (*this, title, "Update Available", headingStyle, true);
    setUpLabel (*this, body, "Your Orbisel will need to update before you can use it with Orbisel Hub.", bodyStyle, true);

    // Reads the member because modelToUse has already been moved from. Every type other than
    // orbiselOne gets the orbiseltwo picture.
    const auto isOne = model.getDeviceType() == deviceConstants::DeviceType::orbiselOne;
    picture.setImage (isOne ? loadPicture (resources::orbiselone_png, resources::orbiselone_pngSize)
                            : loadPicture (resources::orbiseltwo_png, resources::orbiseltwo_pngSize),
                      juce::RectanglePlacement::centred);
    picture.setImagePlacement (juce::RectanglePlacement::centred);
    // Decoration next to texts that already say everything, so screen readers skip it.
    picture.setAccessible (false);
    addAndMakeVisible (picture);

    setUpLabel (*this, note, "Please turn off or disconnect your headphones and speakers before starting the update.", noteStyle, true);

    startButton.setComponentID ("startUpdateButton");
    startButton.setText (TRANS ("Start Update"));
    startButton.setStyle (Button::Style::toggle);
    startButton.setPadding ({ 10, 100, 10, 100 });
    // Goes to the panel's own model object; the panel itself changes nothing on a click and stays
    // as it is.
    startButton.onClick = [this] { model.startDeviceUpdate(); };
    addAndMakeVisible (startButton);
}

UpdatePromptPanel::~UpdatePromptPanel() = default;

void UpdatePromptPanel::resized()
{
    auto box = makeColumn();
    box.items.add (textItem (title, 10.0f));
    box.items.add (textItem (body));
    // The margin of 50 applies on all four sides, so the picture's area is 100 narrower than the
    // page as well as clear of the texts above and below.
    box.items.add (juce::FlexItem (picture).withFlex (1.0f).withMargin (50.0f).withAlignSelf (juce::FlexItem::AlignSelf::stretch));
    box.items.add (textItem (note, 20.0f));
    box.items.add (buttonItem (startButton));
    box.performLayout (columnArea (*this));
}

//==============================================================================
UpdateInProgressPanel::UpdateInProgressPanel()
    : spinner (parseSvg (resources::updating_svg))
{
    setUpLabel (*this, title, "Updating your Orbisel", headingStyle, true);
    setUpLabel (*this, body, "Please do not turn it off or disconnect it.", bodyStyle, true);
    addAndMakeVisible (spinner);

    // Started last, once the spinner is a child, because each tick reads its bounds and sets its
    // transform.
    startTimerHz (refreshRateHz);
}

UpdateInProgressPanel::~UpdateInProgressPanel()
{
    // The callback uses the clock and the spinner, so the ticks must end before those members are
    // destroyed; the timer base class is destroyed only after them.
    stopTimer();
}

// The clock must be callable and count in the same unit as turnMs, as it is called on each tick
// and each resize. The new one takes effect at the next of these.
void UpdateInProgressPanel::setClock (Clock newClock)
{
    clock = newClock;
}

void UpdateInProgressPanel::timerCallback()
{
    // The angle comes from the time itself, not from adding a step per tick, so late or dropped
    // ticks do not slow the turn. A quarter of turnMs into a turn gives 0.25 * 6.2831855, about
    // 1.571 radians or 90 degrees.
    const auto intoTurn = clock() % turnMs;
    const auto angle = static_cast<float> (intoTurn) / static_cast<float> (turnMs) * 6.2831855f;

    // About the icon's current centre, so the turn stays in place after a resize.
    const auto centreX = spinner.getX() + spinner.getWidth() / 2;
    const auto centreY = spinner.getY() + spinner.getHeight() / 2;
    // Replaces the previous transform. The position and size read above do not include it, so
    // successive turns do not add up and the centre does not wander.
    spinner.setTransform (juce::AffineTransform::rotation (angle, static_cast<float> (centreX), static_cast<float> (centreY)));
}

void UpdateInProgressPanel::resized()
{
    auto box = makeColumn();
    box.items.add (textItem (title, 10.0f));
    box.items.add (juce::FlexItem (body).withWidth (body.getRequiredWidth()).withHeight (requiredHeight (body)));
    // The width stays at iconSize while the flex lets the height take what is left of the column,
    // which keeps the icon centred across the page.
    box.items.add (juce::FlexItem (spinner).withFlex (1.0f).withWidth (static_cast<float> (iconSize)).withHeight (static_cast<float> (iconSize)));
    box.performLayout (columnArea (*this));

    // The turn follows the moved centre at once rather than at the next tick.
    timerCallback();
}
} // namespace orbisel
