#pragma once

#include "orbisel/widgets/Button.h"
#include "orbisel/widgets/Separator.h"

#include <kestrane/widgets/IgnoredComponent.h>

#include <vector>

namespace orbisel
{
class RadioGroup;

/** Paints the surface behind a radio group's buttons. */
class RadioGroupPainter
{
public:
    virtual ~RadioGroupPainter() = default;
    virtual void drawRadioGroup (juce::Graphics&, RadioGroup&) = 0;
};

/** A row of radio buttons with separators between them; exactly one button is selected once
    any is. Assistive technology sees the buttons, not the group. Message thread only. */
class RadioGroup : public kestrane::IgnoredComponent
    , private Button::Listener
{
public:
    /** Application colour id of the group's outline, which its separators take. */
    static constexpr int outlineColourId = 9;

    RadioGroup();
    ~RadioGroup() override;

    /** Called when the selected index changes. */
    std::function<void()> onChange;

    /** Takes the button; from the second one on a separator goes before it. */
    void addButton (std::unique_ptr<Button> button);

    /** Selects the button at `index` as a click would; an index with no button is ignored. */
    void setSelectedIndex (int index);

    /** -1 while none is selected. */
    int getSelectedIndex() const;

    int getNumButtons() const;
    Button* getButton (int index) const;
    Separator* getSeparator (int index) const;

    int getMinimumRequiredHeight();
    int getMinimumRequiredWidth();

    void resized() override;
    /** The separators take the group's outline colour again (a scheme change, a new parent). */
    void lookAndFeelChanged() override;
    void parentHierarchyChanged() override;

private:
    void updateSeparatorColours();
    void buttonClicked (Button& button) override;
    void updateSeparators();

    kestrane::Canvas background;
    std::vector<std::unique_ptr<Button>> buttons;
    std::vector<std::unique_ptr<Separator>> separators;
    int selectedIndex = -1;
    LookAndFeelView<RadioGroupPainter> painterView { *this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RadioGroup)
};
} // namespace orbisel
