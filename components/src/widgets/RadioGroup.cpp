/*
 * Keeps a row of buttons with one selected, separators between neighbours, and onChange to report
 * a new selection. The group owns buttons and separators and listens to each button. A press, or a
 * setSelectedIndex() that changes a button, leads to buttonClicked(), which switches the other
 * buttons off, records selectedIndex, runs onChange, then updates the separators and lays the row
 * out again. Which separators show and how wide the selected button is both follow from
 * selectedIndex.
 */
#include "orbisel/widgets/RadioGroup.h"

namespace orbisel
{
RadioGroup::RadioGroup()
{
    background.setPaintFunction ([this] (juce::Graphics& g) {
        if (auto* painter = painterView.getMethods())
            painter->drawRadioGroup (g, *this);
    });
    addAndMakeVisible (background);
}

RadioGroup::~RadioGroup()
{
    for (auto& button : buttons)
        button->removeListener (this);
}

void RadioGroup::addButton (std::unique_ptr<Button> button)
{
    if (button == nullptr)
        return;

    button->addListener (this);
    addAndMakeVisible (*button);
    buttons.push_back (std::move (button));

    // The first button needs no separator; after that, separator i stands between buttons i and i
    // + 1, which resized() and updateSeparators() rely on. Nothing is laid out here: new children
    // get their bounds at the next resized().
    if (buttons.size() > 1)
    {
        auto separator = std::make_unique<Separator>();
        // Above the background, below every button.
        addAndMakeVisible (*separator, getIndexOfChildComponent (&background) + 1);
        separators.push_back (std::move (separator));
        updateSeparatorColours();
        updateSeparators();
    }
}

void RadioGroup::setSelectedIndex (int index)
{
    // Callers pass indices from their own lists, which may be longer than the group.
    if (! juce::isPositiveAndBelow (index, getNumButtons()))
        return;

    // A change runs the button's click path, whose onChange may delete this group.
    const juce::Component::SafePointer<RadioGroup> safeThis (this);
    buttons[static_cast<size_t> (index)]->setToggleState (true, juce::sendNotificationSync);

    if (safeThis == nullptr)
        return;

    // After a click path buttonClicked() has normally recorded the index, so onChange does not run
    // twice. A button that was already on sends no click, and its index is taken over here.
    if (index != selectedIndex)
    {
        selectedIndex = index;

        // Called through a copy: if the callback deletes the group, and onChange with it, the
        // function being run survives.
        if (auto callback = onChange)
            callback();
    }
}

void RadioGroup::lookAndFeelChanged()
{
    updateSeparatorColours();
}

void RadioGroup::parentHierarchyChanged()
{
    // The look and feel is found through the parents, so a new parent can bring another outline
    // colour.
    updateSeparatorColours();
}

// Copied, not inherited: the separators' line colour is the group's outline.
void RadioGroup::updateSeparatorColours()
{
    const auto outline = findColour (outlineColourId, false);

    for (auto& separator : separators)
        separator->setColour (Separator::lineColourId, outline);
}

int RadioGroup::getSelectedIndex() const
{
    return selectedIndex;
}

int RadioGroup::getNumButtons() const
{
    return static_cast<int> (buttons.size());
}

Button* RadioGroup::getButton (int index) const
{
    return juce::isPositiveAndBelow (index, getNumButtons()) ? buttons[static_cast<size_t> (index)].get() : nullptr;
}

Separator* RadioGroup::getSeparator (int index) const
{
    return juce::isPositiveAndBelow (index, static_cast<int> (separators.size())) ? separators[static_cast<size_t> (index)].get() : nullptr;
}

int RadioGroup::getMinimumRequiredHeight()
{
    int largest = 0;

    for (auto& button : buttons)
        largest = juce::jmax (largest, button->getMinimumRequiredHeight());

    // The 1-pixel item margins above and below, and the 1-pixel inset.
    return largest + 4;
}

int RadioGroup::getMinimumRequiredWidth()
{
    int largest = 0;

    for (auto& button : buttons)
        largest = juce::jmax (largest, button->getMinimumRequiredWidth());

    // The button columns are equally wide, so the widest button sets them all, with a 1-pixel
    // margin on either side. Three buttons of at most 40 pixels need 3 * 42, plus 2 for the
    // separators and 2 for the inset: 130.
    return getNumButtons() * (largest + 2) + static_cast<int> (separators.size()) + 2;
}

void RadioGroup::resized()
{
    background.setBounds (getLocalBounds());

    const auto numButtons = getNumButtons();

    if (numButtons == 0)
        return;

    using Track = juce::Grid::TrackInfo;
    using Line = juce::GridItem::Property;

    juce::Grid grid;
    grid.templateRows.add (Track (juce::Grid::Fr (1)));

    for (int i = 0; i < numButtons; ++i)
    {
        if (i > 0)
            grid.templateColumns.add (Track (juce::Grid::Px (1)));

        grid.templateColumns.add (Track (juce::Grid::Fr (1)));
    }

    // Grid lines are 1-based; button i's column is 2i, separator i's is 2i + 1.
    for (int i = 0; i < numButtons; ++i)
    {
        auto first = 2 * i, last = 2 * i;

        if (i == selectedIndex)
        {
            first -= i > 0 ? 1 : 0;
            last += i < numButtons - 1 ? 1 : 0;
        }

        grid.items.add (juce::GridItem (*buttons[static_cast<size_t> (i)])
                            .withArea (Line (1), Line (first + 1), Line (2), Line (last + 2))
                            .withMargin (juce::GridItem::Margin (1)));
    }

    for (size_t i = 0; i < separators.size(); ++i)
    {
        if (! separators[i]->isVisible())
            continue;

        const auto column = 2 * static_cast<int> (i) + 1;
        grid.items.add (juce::GridItem (*separators[i])
                            .withArea (Line (1), Line (column + 1), Line (2), Line (column + 2))
                            .withMargin (juce::GridItem::Margin (3, 0, 3, 0)));
    }

    grid.performLayout (getLocalBounds().reduced (1));
}

void RadioGroup::buttonClicked (Button& clicked)
{
    // Done quietly, so the other buttons are off before onChange runs. Pressing the selected
    // button again leaves it on.
    for (auto& button : buttons)
        button->setToggleState (button.get() == &clicked, juce::dontSendNotification);

    const auto found = std::find_if (buttons.begin(), buttons.end(), [&] (auto& b) { return b.get() == &clicked; });

    if (found == buttons.end())
        return;

    const auto index = static_cast<int> (std::distance (buttons.begin(), found));
    clicked.setToggleState (true, juce::sendNotificationSync);

    if (index != selectedIndex)
    {
        // Set before the callback, which may call getSelectedIndex().
        selectedIndex = index;

        // The callback may delete this group, the clicked button with it.
        const juce::Component::SafePointer<RadioGroup> safeThis (this);

        if (auto callback = onChange)
            callback();

        if (safeThis == nullptr)
            return;
    }

    // Must come before resized(), which leaves hidden separators out of the grid.
    updateSeparators();

    if (getWidth() > 0 || getHeight() > 0)
        resized();
}

void RadioGroup::updateSeparators()
{
    for (size_t i = 0; i < separators.size(); ++i)
    {
        // Counting from 0, with button 1 of four selected, separators 0 and 1 are hidden and
        // separator 2 stays.
        const auto beside = static_cast<int> (i) == selectedIndex || static_cast<int> (i) + 1 == selectedIndex;
        separators[i]->setVisible (! beside);
    }
}
} // namespace orbisel
