#pragma once

#include <orbisel/widgets/Button.h>

#include <optional>

namespace orbisel
{
/** A drop-down: an `orbisel::Button` shows the choice; beneath it a framework combo box holds
    the items, opens the popup and is the focusable, accessible part. The owner sets the
    button's text to the chosen item's text. Message thread only. */
class ComboBox : public juce::Component
{
public:
    ComboBox();
    ~ComboBox() override;

    /** Called whenever the framework combo box reports a change. */
    std::function<void()> onChange;

    void setText (const juce::String& text);
    void setIcon (std::unique_ptr<juce::XmlElement> svg);
    void setIconSize (int width, int height);
    void setPadding (juce::BorderSize<int> padding);
    void setStyle (Button::Style style);
    int getMinimumRequiredHeight();

    void addItem (const juce::PopupMenu::Item& item);
    void setSelectedItemIndex (int index, juce::NotificationType notification);
    int getSelectedItemIndex() const;

    /** Added by the look and feel to the popup's target position. */
    void setPopupMenuOffset (juce::Point<int> offset);
    /** By default (the button's left padding - 20, 0), so item texts line up with the button's. */
    juce::Point<int> getPopupMenuOffset() const;

    void showPopup();

    Button& getButton();
    juce::ComboBox& getFrameworkComboBox();

    void resized() override;
    void colourChanged() override;
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

private:
    Button button;
    juce::ComboBox comboBox;
    kestrane::ButtonKeyMapper<ComboBox> keyMapper { *this };
    std::optional<juce::Point<int>> popupMenuOffset;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ComboBox)
};
} // namespace orbisel
