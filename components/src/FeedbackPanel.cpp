#include "orbisel/FeedbackPanel.h"

#include <orbisel/Actions.h>
#include <orbisel/UserFeedbackController.h>
#include <orbisel/main-window/LookAndFeel.h>
#include <orbisel/widgets/ShadowShape.h>

#include <kestrane/widgets/FocusOrder.h>

namespace orbisel
{
namespace
{
    constexpr auto titleStyle = textStyles::regular14;
    constexpr auto buttonStyle = textStyles::regular12;

    void setUpButton (PushButton& button, const juce::String& text)
    {
        button.setText (text);
        button.setStyle (Button::Style::toggle);
        button.setTextStyle (buttonStyle);
        button.setPadding (juce::BorderSize<int> (0, 10, 0, 10));
    }
} // namespace

FeedbackPanel::FeedbackPanel (Model, kestrane::AsyncActionDispatcher* dispatcherToUse)
    : dispatcher (dispatcherToUse)
{
    jassert (dispatcher != nullptr);

    background.setPaintFunction ([this] (juce::Graphics& g) { paintBackground (g); });
    addAndMakeVisible (background);

    title.setText (juce::translate ("We'd love to hear what you think!"));
    title.setTextStyle (titleStyle);
    title.setJustification (juce::Justification::centred);
    title.setWantsKeyboardFocus (true);
    addAndMakeVisible (title);

    setUpButton (giveFeedbackButton, juce::translate ("Give feedback"));
    // Counts as given only once the survey is open in the browser: after a failed launch
    // nothing is posted, so the prompt stays up and nothing is recorded. The desktop may take
    // seconds to answer; meanwhile the button is off, so the survey opens once.
    giveFeedbackButton.onClick = [this] {
        if (dispatcher == nullptr)
            return;

        giveFeedbackButton.setEnabled (false);
        giveFeedback (*dispatcher, UrlLauncher::get(), [banner = juce::Component::SafePointer<FeedbackPanel> (this)] (bool) {
            if (banner != nullptr)
                banner->giveFeedbackButton.setEnabled (true);
        });
    };
    addAndMakeVisible (giveFeedbackButton);

    setUpButton (maybeLaterButton, juce::translate ("Maybe later"));
    takeOutlineColour();
    maybeLaterButton.onClick = [this] {
        if (dispatcher != nullptr)
            dispatcher->dispatch (std::make_unique<actions::DismissFeedback>());
    };
    addAndMakeVisible (maybeLaterButton);

    kestrane::setFocusOrder (title, giveFeedbackButton, maybeLaterButton);
}

FeedbackPanel::~FeedbackPanel() = default;

void FeedbackPanel::paintBackground (juce::Graphics& g)
{
    // Hangs from the window's top edge: only the bottom corners are rounded.
    g.setGradientFill (makeBackgroundGradient (*this));
    g.fillPath (makeRoundedRectangle (getLocalBounds(), 6.0f, corners::bottomLeft | corners::bottomRight));
}

void FeedbackPanel::takeOutlineColour()
{
    maybeLaterButton.setColour (outlineColourId, findColour (bannerOutlineColourId, true));
}

void FeedbackPanel::lookAndFeelChanged()
{
    // A new colour scheme changes the colour the button borrowed.
    takeOutlineColour();
}

void FeedbackPanel::parentHierarchyChanged()
{
    // So does a look and feel set on the window the banner joins.
    takeOutlineColour();
}

void FeedbackPanel::resized()
{
    background.setBounds (getLocalBounds());
    shadow.applyShadowShape (makeShadowShape (*this));
    shadow.repaint();

    const auto buttonWidth = static_cast<float> (juce::jmax (giveFeedbackButton.getMinimumRequiredWidth(), maybeLaterButton.getMinimumRequiredWidth()));

    juce::Grid grid;
    grid.templateColumns = { juce::Grid::TrackInfo (juce::Grid::Fr (1)), juce::Grid::TrackInfo (juce::Grid::Fr (1)) };
    grid.templateRows = { juce::Grid::TrackInfo (juce::Grid::Fr (1)), juce::Grid::TrackInfo (juce::Grid::Fr (1)) };
    grid.columnGap = juce::Grid::Px (10);
    grid.rowGap = juce::Grid::Px (5);
    grid.autoFlow = juce::Grid::AutoFlow::row;

    grid.items.add (juce::GridItem (title)
                        .withJustifySelf (juce::GridItem::JustifySelf::center)
                        .withArea (juce::GridItem::Property(), juce::GridItem::Span (2)));
    // The pair meets in the middle, whatever their texts' lengths.
    grid.items.add (juce::GridItem (maybeLaterButton).withWidth (buttonWidth).withJustifySelf (juce::GridItem::JustifySelf::end));
    grid.items.add (juce::GridItem (giveFeedbackButton).withWidth (buttonWidth));

    grid.performLayout (getLocalBounds().withTrimmedTop (5).withTrimmedLeft (30).withTrimmedBottom (10).withTrimmedRight (30));
}
} // namespace orbisel
