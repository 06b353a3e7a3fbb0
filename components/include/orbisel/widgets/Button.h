#pragma once

#include "orbisel/widgets/IconComponent.h"
#include "orbisel/widgets/ShadowComponent.h"

#include <kestrane/e2e/ClickableComponent.h>
#include <kestrane/keyboard/KeyMapper.h>
#include <kestrane/widgets/Canvas.h>
#include <kestrane/widgets/ComponentWithMinimumRequiredSize.h>
#include <kestrane/widgets/Label.h>

#include <optional>

namespace orbisel
{
/** The application's one button. It paints itself through the look and feel's `Painter` on a
    background canvas, shows an optional label and icon, and lays an invisible framework button
    over everything that does the real work: mouse, keyboard focus, toggling, accessibility.
    Message thread only. */
class Button : public kestrane::ComponentWithMinimumRequiredSize
    , public kestrane::e2e::ClickableComponent
{
public:
    class Painter
    {
    public:
        virtual ~Painter() = default;
        /** Called by the background canvas; draws in the button's local bounds. */
        virtual void drawButton (juce::Graphics&, Button&) = 0;
    };

    class Listener
    {
    public:
        virtual void buttonClicked (Button&) = 0;

    protected:
        // Listeners are never deleted through this interface.
        ~Listener() = default;
    };

    /** Selects the painter's branch; `toggle` also gives the button its pressed-look shadow. */
    enum class Style : int
    {
        push = 0,
        toggle = 1,
        checkBox = 2,
        hyperlink = 3,
    };

    enum class InnerButtonType : int
    {
        textButton = 0,
        toggleButton = 1,
        hyperlinkButton = 2,
        /** Keeps the current inner button but takes it out of accessibility and keyboard focus. */
        passive = 3,
    };

    /** Application colour ids read by the button and its painter. */
    enum ColourIds
    {
        shadowColourId = 6,
        textColourId = 24,
        toggledTextColourId = 25,
        fillColourId = 27,
    };

    Button();
    ~Button() override;

    /** Called after every click, after the listeners; may replace itself. */
    std::function<void()> onClick;

    /** Replaces (and deletes) the inner button; ignores null. */
    void setInnerButton (std::unique_ptr<juce::Button> newInnerButton);
    void setInnerButtonType (InnerButtonType type);
    juce::Button& getInnerButton() const;

    void setStyle (Style newStyle);
    Style getStyle() const;

    /** The label's text and the accessible title of this button and of its inner button. The
        label shows only while the text is not empty. */
    void setText (const juce::String& text);
    juce::String getText() const;

    /** Names the button for assistive technology only (icon-only buttons). */
    void setAccessibleTitle (const juce::String& title);

    /** Wraps the SVG in a new icon that replaces the old one; null removes the icon. */
    void setIcon (std::unique_ptr<juce::XmlElement> svg);
    void setIconSize (int width, int height);

    void setPadding (juce::BorderSize<int> newPadding);
    juce::BorderSize<int> getPadding() const;

    void setTextStyle (kestrane::TextStyleId style);
    void setJustification (juce::Justification justification);

    float getCornerSize() const;

    virtual void setToggleState (bool shouldBeOn, juce::NotificationType notification);
    virtual bool getToggleState() const;
    virtual void setClickingTogglesState (bool shouldToggle);

    /** Adds once; listeners are called last added first. */
    void addListener (Listener* listener);
    void removeListener (Listener* listener);

    int getMinimumRequiredHeight() override;
    int getMinimumRequiredWidth() override;

    /** Clicks the inner button later on the message thread, as a keyboard click does. */
    void click() override;
    void doubleClick() override;
    void rightClick() override;

    void mouseDown (const juce::MouseEvent& event) override;
    void mouseUp (const juce::MouseEvent& event) override;
    void visibilityChanged() override;
    void lookAndFeelChanged() override;
    void enablementChanged() override;
    void resized() override;
    void colourChanged() override;
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

protected:
    void setCornerSize (float newCornerSize);
    void updateColours();
    kestrane::Label& getLabel();

private:
    class PressedShadow;

    void handleClick();
    void layOut();
    void layOutIfSized();
    void updateMouseCursor();
    void updatePressedShadow();
    void updatePressedShadowShape();

    Style style = Style::push;
    kestrane::Canvas background;
    std::unique_ptr<juce::Button> innerButton;
    kestrane::Label label;
    std::unique_ptr<IconComponent> icon;
    juce::Rectangle<int> iconSize;
    bool iconSizeSet = false;
    juce::BorderSize<int> padding;
    float cornerSize = 6.0f;
    std::unique_ptr<PressedShadow> pressedShadow;
    kestrane::ButtonKeyMapper<Button> keyMapper { *this };
    juce::ListenerList<Listener> listeners;
    LookAndFeelView<Painter> painterView { *this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Button)
};

/** A plain push button. */
class PushButton : public Button
{
public:
    PushButton();
};

/** A button that toggles on every click, with a pressed look while held. */
class ToggleButton : public Button
{
public:
    ToggleButton();

    /** Also calls `toggledOn` or `toggledOff` when the state changes through this call (not on
        clicks that toggle the inner button by themselves). */
    void setToggleState (bool shouldBeOn, juce::NotificationType notification) override;

protected:
    virtual void toggledOn();
    virtual void toggledOff();

private:
    bool lastToggleState = false;
};

/** A toggle that shows one icon while muted and another while not. Its icon takes colour id
    5, or 11 while muted, of the look and feel in force: again after a scheme change. */
class MuteButton : public ToggleButton
{
public:
    MuteButton (const juce::XmlElement& onIcon, const juce::XmlElement& offIcon);

    void lookAndFeelChanged() override;
    void parentHierarchyChanged() override;

protected:
    void toggledOn() override;
    void toggledOff() override;

private:
    void updateIconColour();

    juce::XmlElement onIcon, offIcon;
    bool muted = false;
};

class CheckBox : public Button
{
public:
    CheckBox();

    /** The box's width; the label starts 10 pixels to its right. */
    void setTickBoxSize (int size);
    int getTickBoxSize() const;

private:
    int tickBoxSize = 0;
};

/** One choice of an `orbisel::RadioGroup`, filled with the accent colour (id 17) while
    chosen: again after a scheme change, unless its owner has given it a fill of its own. */
class RadioButton : public Button
{
public:
    RadioButton();

    void lookAndFeelChanged() override;
    void parentHierarchyChanged() override;

private:
    void updateFill();

    std::optional<juce::Colour> copiedFill;
};

/** Opens its URL in the default browser when clicked. */
class HyperlinkButton : public Button
{
public:
    HyperlinkButton();

    void setURL (const juce::URL& newURL);
    const juce::URL& getURL() const;

private:
    juce::URL url;
};

/** Configured by the preamp controls; named so the look and feel and tests can tell them apart. */
class PhantomPowerButton : public Button
{
};

class EnhanceEditButton : public Button
{
};
} // namespace orbisel

/** Return and Space click through the inner button. */
template <>
struct kestrane::ButtonKeyAction<orbisel::Button>
{
    static void perform (orbisel::Button& button)
    {
        button.click();
    }
};
