/*
 * Implements the application's buttons as a stack of parts: a painted background, a label, an
 * optional icon and, on top, an invisible-to-the-caller framework button that takes the input. A
 * click on that inner button arrives in handleClick, which refreshes the colours, then tells the
 * listeners, then runs onClick. Toggle state lives in the inner button, while text, padding and
 * style live in the outer one. Painting is left to a painter found through the look and feel. The
 * derived buttons mostly choose an inner button type, a style and colours, and some copy palette
 * colours again when the look and feel or the parent changes.
 */
#include "orbisel/widgets/Button.h"
#include "orbisel/ComponentIds.h"

#include <orbisel/UrlLauncher.h>

#include <cmath>

namespace orbisel
{
/** The pressed look of toggle-style buttons: besides the usual rule (target visible, shape set)
    it shows only while a mouse button is held on the enabled button, so showing the button
    again does not show it pressed. */
class Button::PressedShadow : public InnerShadowComponent
{
public:
    explicit PressedShadow (Button& ownerToUse)
        : InnerShadowComponent (ownerToUse)
        , owner (ownerToUse)
    {
    }

    void updateVisibility() override
    {
        // The base class decides first and may show the shadow; the check after it can only hide
        // it again. In the other order, the base class could undo the hiding.
        InnerShadowComponent::updateVisibility();

        if (isVisible() && ! isPressed())
            setVisible (false);
    }

private:
    bool isPressed() const
    {
        // The true counts presses on child components as well, which is needed because the mouse
        // goes down on the inner button and not on its owner.
        return owner.getStyle() == Style::toggle && owner.isEnabled() && owner.isMouseButtonDown (true);
    }

    Button& owner;
};

namespace
{
    constexpr auto labelTextColourId = kestrane::LookAndFeel::labelTextColourId;

    // Wide enough that the label's height is that of its text on one line.
    constexpr float unlimitedWidth = 10'000'000.0f;
} // namespace

Button::Button()
{
    background.setPaintFunction ([this] (juce::Graphics& g) {
        if (auto* painter = painterView.getMethods())
            painter->drawButton (g, *this);
    });
    addAndMakeVisible (background);

    label.setAccessible (false);
    label.setJustification (juce::Justification::centred);
    label.setComponentID (componentIds::label);
    addChildComponent (label);

    // From here on innerButton is never null, which is why the other methods use it unchecked:
    // setInnerButton ignores a null replacement.
    setInnerButton (std::make_unique<juce::TextButton>());
    painterView.onLookAndFeelChanged = [this] { updateColours(); };
}

Button::~Button()
{
    // The inner button's mouse listener is this button: remove it before either goes.
    if (innerButton != nullptr)
        innerButton->removeMouseListener (this);
}

// Replaces the part that takes input. Title, cursor, click handler and bounds are set up again
// here, but the toggle state and the clicking-toggles setting are not carried over, so choose the
// inner button before setting those.
void Button::setInnerButton (std::unique_ptr<juce::Button> newInnerButton)
{
    if (newInnerButton == nullptr)
        return;

    if (innerButton != nullptr)
        innerButton->removeMouseListener (this);

    innerButton = std::move (newInnerButton);
    innerButton->setComponentID (componentIds::button);
    innerButton->setTitle (getTitle());
    innerButton->setAlwaysOnTop (true);
    // Presses land on the inner button, so this button listens there to learn when its pressed
    // shadow must change.
    innerButton->addMouseListener (this, true);
    updateMouseCursor();
    addAndMakeVisible (*innerButton);
    innerButton->onClick = [this] { handleClick(); };
    layOutIfSized();
}

void Button::setInnerButtonType (InnerButtonType type)
{
    switch (type)
    {
        case InnerButtonType::textButton:
            setInnerButton (std::make_unique<juce::TextButton>());
            break;
        case InnerButtonType::toggleButton:
            setInnerButton (std::make_unique<juce::ToggleButton>());
            break;
        case InnerButtonType::hyperlinkButton:
            setInnerButton (std::make_unique<juce::HyperlinkButton>());
            break;
        case InnerButtonType::passive:
            // This type keeps the present inner button and takes it out of keyboard focus and the
            // accessibility tree. It still receives mouse clicks.
            innerButton->setAccessible (false);
            innerButton->setWantsKeyboardFocus (false);
            break;
        default:
            break;
    }
}

juce::Button& Button::getInnerButton() const
{
    return *innerButton;
}

void Button::setStyle (Style newStyle)
{
    style = newStyle;
    background.repaint();

    if (style == Style::toggle)
    {
        pressedShadow = std::make_unique<PressedShadow> (*this);
        // A button restyled after it was placed would otherwise wait for its next move in the
        // hierarchy before its pressed look could show.
        pressedShadow->updateParent();
        // The new shadow has no shape yet, and resized may not run again for a button that already
        // has its size.
        updatePressedShadowShape();
    }
    else
    {
        // Only the toggle style has a pressed shadow; the methods that update it do nothing while
        // it is null.
        pressedShadow.reset();
    }
}

Button::Style Button::getStyle() const
{
    return style;
}

void Button::setText (const juce::String& text)
{
    // Both titles follow the text, so a different accessible title must be set after the text. The
    // label's visibility also decides how the icon is placed and which part gives the minimum
    // size.
    setTitle (text);
    innerButton->setTitle (text);
    label.setText (text);
    label.setVisible (text.isNotEmpty());
    layOutIfSized();
}

juce::String Button::getText() const
{
    return label.getText();
}

void Button::setAccessibleTitle (const juce::String& title)
{
    setTitle (title);
    innerButton->setTitle (title);
}

void Button::setIcon (std::unique_ptr<juce::XmlElement> svg)
{
    // The old icon leaves the component tree before it is destroyed. A null svg therefore just
    // removes the icon.
    if (icon != nullptr)
        removeChildComponent (icon.get());

    icon.reset();

    if (svg == nullptr)
        return;

    icon = std::make_unique<IconComponent> (std::move (svg));
    icon->setComponentID (componentIds::icon);
    icon->setAccessible (false);
    // Below the always-on-top inner button, whatever the order of calls.
    addAndMakeVisible (*icon);
    // A new icon does not know the button's text colour yet, so it is passed on here.
    updateColours();
    layOutIfSized();
}

void Button::setIconSize (int width, int height)
{
    iconSize.setSize (width, height);
    // Until a size is set, the icon fills the content area and adds nothing to the minimum size.
    iconSizeSet = true;
    layOutIfSized();
}

void Button::setPadding (juce::BorderSize<int> newPadding)
{
    padding = newPadding;
    layOutIfSized();
}

juce::BorderSize<int> Button::getPadding() const
{
    return padding;
}

void Button::setTextStyle (kestrane::TextStyleId textStyle)
{
    label.setTextStyle (textStyle);
}

void Button::setJustification (juce::Justification justification)
{
    label.setJustification (justification);
}

float Button::getCornerSize() const
{
    return cornerSize;
}

void Button::setCornerSize (float newCornerSize)
{
    cornerSize = newCornerSize;
    background.repaint();
}

void Button::setToggleState (bool shouldBeOn, juce::NotificationType notification)
{
    // The framework passes the notification as both the click and the state notification.
    innerButton->setToggleState (shouldBeOn, notification);
    label.repaint();
    // The text colour depends on the toggle state, so the label and the icon must be given the new
    // one.
    updateColours();
}

bool Button::getToggleState() const
{
    return innerButton->getToggleState();
}

void Button::setClickingTogglesState (bool shouldToggle)
{
    innerButton->setClickingTogglesState (shouldToggle);
}

void Button::addListener (Listener* listener)
{
    listeners.add (listener);
}

void Button::removeListener (Listener* listener)
{
    listeners.remove (listener);
}

int Button::getMinimumRequiredHeight()
{
    // A visible label decides the size and the icon is then not counted. With padding of 3 on each
    // side, text 16.2 high gives 17 + 6 = 23; without text, an icon set to 20 high gives 26. With
    // neither, the answer is 0.
    if (label.isVisible())
        return padding.getTopAndBottom() + static_cast<int> (std::ceil (label.getRequiredHeight (unlimitedWidth)));

    if (iconSizeSet)
        return padding.getTopAndBottom() + iconSize.getHeight();

    return 0;
}

int Button::getMinimumRequiredWidth()
{
    if (label.isVisible())
        return padding.getLeftAndRight() + static_cast<int> (std::ceil (label.getRequiredWidth()));

    if (iconSizeSet)
        return padding.getLeftAndRight() + iconSize.getWidth();

    return 0;
}

void Button::click()
{
    // The framework posts this click as a message, so handleClick runs after this method has
    // returned.
    innerButton->triggerClick();
}

void Button::doubleClick()
{
}

void Button::rightClick()
{
}

void Button::mouseDown (const juce::MouseEvent&)
{
    updatePressedShadow();
}

void Button::mouseUp (const juce::MouseEvent&)
{
    updatePressedShadow();
}

void Button::visibilityChanged()
{
    // The colours are looked up through the parents, which may have changed while the button was
    // hidden.
    updateColours();
}

void Button::lookAndFeelChanged()
{
    updateColours();
}

void Button::enablementChanged()
{
    // The link cursor and the pressed shadow both depend on the button being enabled.
    updateMouseCursor();
    updatePressedShadow();
}

void Button::resized()
{
    layOut();
    updatePressedShadowShape();
}

void Button::updatePressedShadowShape()
{
    // Without a size there is no outline to build; resized calls this again once there is one.
    if (pressedShadow == nullptr || getWidth() <= 0 || getHeight() <= 0)
        return;

    const juce::DropShadow shadow { findColour (shadowColourId, true), 4, { 2, 4 } };
    // The outline runs half a pixel inside the edges: a 100 by 30 button gives 99 by 29 at (0.5,
    // 0.5). The jmax keeps a tiny button from getting a negative size.
    const juce::Rectangle<float> outline { 0.5f,
                                           0.5f,
                                           juce::jmax (0.0f, static_cast<float> (getWidth()) - 1.0f),
                                           juce::jmax (0.0f, static_cast<float> (getHeight()) - 1.0f) };
    pressedShadow->applyShadowShape ({ shadow, makeRoundedRectangle (outline, cornerSize, corners::all) });
}

void Button::colourChanged()
{
    updateColours();
}

std::unique_ptr<juce::AccessibilityHandler> Button::createAccessibilityHandler()
{
    return std::make_unique<juce::AccessibilityHandler> (*this, juce::AccessibilityRole::ignored);
}

kestrane::Label& Button::getLabel()
{
    return label;
}

void Button::updateColours()
{
    // The palette comes with the painter: under a look and feel without one there is nothing
    // to colour, and the colours are computed when the painter is found.
    if (painterView.getMethods() == nullptr)
        return;

    const auto colour = findColour (getToggleState() ? toggledTextColourId : textColourId, true);
    label.setColour (labelTextColourId, colour);

    if (icon != nullptr)
        icon->setColour (IconComponent::iconColourId, colour);
}

void Button::handleClick()
{
    // The inner button has already flipped its toggle state when a click arrives, so the colours
    // are brought up to date before anyone is told.
    updateColours();

    // A listener or the callback may delete this button (a page that closes itself).
    juce::Component::BailOutChecker checker (this);
    listeners.callChecked (checker, [this] (Listener& l) { l.buttonClicked (*this); });

    if (checker.shouldBailOut())
        return;

    // The function is copied before the call, so it stays alive if it replaces onClick or deletes
    // this button.
    if (auto callback = onClick)
        callback();
}

void Button::layOut()
{
    const auto bounds = getLocalBounds();
    background.setBounds (bounds);
    innerButton->setBounds (bounds);

    const auto content = padding.subtractedFrom (bounds);
    label.setBounds (content);

    if (icon != nullptr)
    {
        const auto width = iconSizeSet ? iconSize.getWidth() : content.getWidth();
        const auto height = iconSizeSet ? iconSize.getHeight() : content.getHeight();

        if (label.isVisible())
        {
            // Beside text, the icon sits at the right edge over the full content height. In a 100
            // wide button with padding 3, the content runs from 3 to 97, so an icon 20 wide starts
            // at 77. The label keeps the whole content area, and nothing moves it out of the
            // icon's way.
            const auto iconWidth = juce::jmin (content.getWidth(), width);
            icon->setBounds (content.withLeft (content.getRight() - iconWidth));
        }
        else
        {
            // Without text the icon is centred at its own size, even where that is larger than the
            // content area.
            icon->setBounds (juce::Rectangle<int> (width, height).withCentre (content.getCentre()));
        }
    }
}

void Button::layOutIfSized()
{
    // Setters may run before the button has bounds; resized then does the first layout.
    if (getWidth() > 0 && getHeight() > 0)
        layOut();
}

void Button::updateMouseCursor()
{
    const auto isLink = dynamic_cast<juce::HyperlinkButton*> (innerButton.get()) != nullptr;
    // The cursor is set on the inner button because that is the component under the mouse.
    innerButton->setMouseCursor (isEnabled() && isLink ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);
}

void Button::updatePressedShadow()
{
    if (pressedShadow != nullptr)
        pressedShadow->updateVisibility();
}

//==============================================================================
PushButton::PushButton()
{
    setPadding ({ 3, 3, 3, 3 });
}

ToggleButton::ToggleButton()
{
    // The inner button comes first because replacing it later would lose its toggle state.
    setInnerButtonType (InnerButtonType::toggleButton);
    setStyle (Style::toggle);
}

void ToggleButton::setToggleState (bool shouldBeOn, juce::NotificationType notification)
{
    Button::setToggleState (shouldBeOn, notification);

    // The hooks run on a change against the last state passed in here. A click flips the inner
    // button through handleClick, without the hooks or lastToggleState. If the owner answers a
    // click by passing true while lastToggleState is still false, toggledOn runs then.
    if (shouldBeOn != lastToggleState)
    {
        if (getToggleState())
            toggledOn();
        else
            toggledOff();
    }

    lastToggleState = shouldBeOn;
}

void ToggleButton::toggledOn()
{
}

void ToggleButton::toggledOff()
{
}

//==============================================================================
namespace
{
    // Application colour ids the mute button reads.
    constexpr int iconColourId = IconComponent::iconColourId;
    constexpr int mutedIconColourId = 11;
    const juce::Colour mutedColour { 0xffce383d };
} // namespace

MuteButton::MuteButton (const juce::XmlElement& onIconToUse, const juce::XmlElement& offIconToUse)
    : onIcon (onIconToUse)
    , offIcon (offIconToUse)
{
    // This drops the pressed shadow that the ToggleButton constructor made, as it belongs to the
    // toggle style.
    setStyle (Style::push);
    setColour (fillColourId, juce::Colours::transparentBlack);
    setColour (toggledTextColourId, mutedColour);
    setPadding ({ 5, 5, 5, 5 });
    // setIcon takes ownership of what it gets, so it is handed a fresh copy and offIcon stays
    // usable for the next change.
    setIcon (std::make_unique<juce::XmlElement> (offIcon));
    updateIconColour();
}

void MuteButton::lookAndFeelChanged()
{
    // The colour is copied first, so the base class then hands the new one to the icon.
    updateIconColour();
    ToggleButton::lookAndFeelChanged();
}

void MuteButton::parentHierarchyChanged()
{
    updateIconColour();
}

void MuteButton::toggledOn()
{
    // Set before updateIconColour, which picks its source colour by this flag.
    muted = true;
    setIcon (std::make_unique<juce::XmlElement> (onIcon));
    updateIconColour();
}

void MuteButton::toggledOff()
{
    muted = false;
    setIcon (std::make_unique<juce::XmlElement> (offIcon));
    updateIconColour();
}

// Copied rather than inherited: a scheme change or a new parent copies it again.
void MuteButton::updateIconColour()
{
    // This sets the colour for the untoggled state; while toggled on, updateColours reads
    // toggledTextColourId instead.
    setColour (textColourId, findColour (muted ? mutedIconColourId : iconColourId, false));
}

//==============================================================================
CheckBox::CheckBox()
{
    setInnerButtonType (InnerButtonType::toggleButton);
    setStyle (Style::checkBox);
    setJustification (juce::Justification::centredLeft);
}

void CheckBox::setTickBoxSize (int size)
{
    tickBoxSize = size;
    // The tick box and a gap of 10 become left padding, so a size of 20 starts the text at 30.
    // This replaces the whole padding set before.
    setPadding ({ 0, size + 10, 0, 0 });
}

int CheckBox::getTickBoxSize() const
{
    return tickBoxSize;
}

//==============================================================================
namespace
{
    constexpr int radioFillColourId = 17;
    const juce::Colour selectedRadioTextColour { 0xff303030 };
    constexpr kestrane::TextStyleId radioTextStyle = 0x0F00000A;
    constexpr kestrane::TextStyleId hyperlinkTextStyle = 0x0F000009;
} // namespace

RadioButton::RadioButton()
{
    setInnerButtonType (InnerButtonType::toggleButton);
    updateFill();
    setColour (toggledTextColourId, selectedRadioTextColour);
    setCornerSize (4.0f);
    setTextStyle (radioTextStyle);
    setPadding ({});
}

void RadioButton::lookAndFeelChanged()
{
    updateFill();
    Button::lookAndFeelChanged();
}

void RadioButton::parentHierarchyChanged()
{
    updateFill();
}

// The accent is copied, so it is copied again when the look and feel or its palette changes;
// a fill the owner set itself stays.
void RadioButton::updateFill()
{
    // A fill counts as the owner's if it was set before any copy was made, or if it differs from
    // the last copy. If the copy was blue and the fill is now red, red stays; if it is still blue,
    // the new accent replaces it. An owner's fill equal to the last copy is therefore treated as a
    // copy.
    const auto isOwnersFill = isColourSpecified (fillColourId) && (! copiedFill.has_value() || findColour (fillColourId, false) != *copiedFill);

    if (isOwnersFill)
        return;

    copiedFill = findColour (radioFillColourId, false);
    setColour (fillColourId, *copiedFill);
}

//==============================================================================
HyperlinkButton::HyperlinkButton()
{
    // The inner link button gives the pointing-hand cursor in updateMouseCursor. It is never given
    // the URL, so the page opens through onClick alone.
    setInnerButtonType (InnerButtonType::hyperlinkButton);
    setStyle (Style::hyperlink);
    setTextStyle (hyperlinkTextStyle);

    // Through the one launcher of web pages, which opens nothing but web pages and which tests
    // replace with a recorder.
    onClick = [this] { UrlLauncher::get().open (url, {}); };
}

void HyperlinkButton::setURL (const juce::URL& newURL)
{
    // The click handler reads url when it runs, so the address can change at any time. An owner
    // that assigns its own onClick replaces the opening.
    url = newURL;
}

const juce::URL& HyperlinkButton::getURL() const
{
    return url;
}
} // namespace orbisel
