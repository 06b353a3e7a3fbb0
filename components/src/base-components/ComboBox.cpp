/*
 * Combines a styled button with a JUCE combo box of the same bounds. The button lies in front and
 * supplies the look, text and minimum height; the combo box behind it keeps the items, the
 * selection and the popup, and receives the button's mouse events.
 */
#include "orbisel/base-components/ComboBox.h"

namespace orbisel
{
ComboBox::ComboBox()
{
    button.setStyle (Button::Style::push);
    button.setInnerButtonType (Button::InnerButtonType::passive);
    button.setJustification (juce::Justification::centredLeft);

    // onChange is looked up at each change, so it may be set or replaced later. Calling a copy
    // lets the handler replace onChange while it runs.
    comboBox.onChange = [this] {
        if (auto callback = onChange)
            callback();
    };

    addAndMakeVisible (comboBox);
    addAndMakeVisible (button);
    // A press anywhere on the button opens the popup, as one on the combo box would.
    button.addMouseListener (&comboBox, true);
}

ComboBox::~ComboBox()
{
    // The button holds a plain pointer to the combo box, so it is taken back while both still
    // exist.
    button.removeMouseListener (&comboBox);
}

void ComboBox::setText (const juce::String& text)
{
    button.setText (text);
}

void ComboBox::setIcon (std::unique_ptr<juce::XmlElement> svg)
{
    button.setIcon (std::move (svg));
}

void ComboBox::setIconSize (int width, int height)
{
    button.setIconSize (width, height);
}

void ComboBox::setPadding (juce::BorderSize<int> padding)
{
    button.setPadding (padding);
}

void ComboBox::setStyle (Button::Style style)
{
    button.setStyle (style);
}

int ComboBox::getMinimumRequiredHeight()
{
    return button.getMinimumRequiredHeight();
}

void ComboBox::addItem (const juce::PopupMenu::Item& item)
{
    // Added through the root menu because juce::ComboBox::addItem takes just a text and an id,
    // while a menu item can also carry an icon, a submenu or an action.
    comboBox.getRootMenu()->addItem (item);
}

void ComboBox::setSelectedItemIndex (int index, juce::NotificationType notification)
{
    comboBox.setSelectedItemIndex (index, notification);
}

int ComboBox::getSelectedItemIndex() const
{
    return comboBox.getSelectedItemIndex();
}

void ComboBox::setPopupMenuOffset (juce::Point<int> offset)
{
    popupMenuOffset = offset;
}

juce::Point<int> ComboBox::getPopupMenuOffset() const
{
    // Without an explicit offset the popup follows the button's left padding: a padding of 30
    // gives x = 10, one of 10 gives x = -10.
    return popupMenuOffset.value_or (juce::Point<int> { button.getPadding().getLeft() - 20, 0 });
}

void ComboBox::showPopup()
{
    comboBox.showPopup();
}

Button& ComboBox::getButton()
{
    return button;
}

juce::ComboBox& ComboBox::getFrameworkComboBox()
{
    return comboBox;
}

void ComboBox::resized()
{
    button.setBounds (getLocalBounds());
    comboBox.setBounds (getLocalBounds());
}

void ComboBox::colourChanged()
{
    button.colourChanged();
}

std::unique_ptr<juce::AccessibilityHandler> ComboBox::createAccessibilityHandler()
{
    // The wrapper has no meaning of its own for screen readers, so they pass over it to its
    // children.
    return std::make_unique<juce::AccessibilityHandler> (*this, juce::AccessibilityRole::ignored);
}
} // namespace orbisel
