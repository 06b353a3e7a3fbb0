/*
 * Asks the user whether usage data may be shared and hands the answer to the analytics model. The
 * panel stacks a title, a subtitle, an explanation with a privacy link, and a row of two answer
 * buttons. It places the two inner containers at full width, and each of them then centres its own
 * children in its resized(). The answer takes one path: a button's onClick calls setConsent on the
 * model.
 */
#include "orbisel/analytics/AnalyticsConsentPanel.h"

#include <orbisel/WebPages.h>
#include <orbisel/main-window/LookAndFeel.h>

#include <cmath>

namespace orbisel
{
namespace
{
    constexpr auto titleStyle = textStyles::regular32;
    constexpr auto subtitleStyle = textStyles::regular16;
    // Labels measured "at unlimited width" are laid out on one line.
    constexpr float unlimitedWidth = 10000000.0f;

    // Shared by both answers so that they cannot drift apart in style or padding.
    void setUpAnswerButton (PushButton& button, const juce::String& text)
    {
        button.setText (text);
        button.setStyle (Button::Style::toggle);
        button.setPadding (juce::BorderSize<int> (10));
    }
} // namespace

//==============================================================================
AnalyticsConsentPanel::ContentContainer::ContentContainer()
{
    // The explanation is the one text here meant to run over several lines; its height is
    // therefore measured against the column's width in resized().
    explanation.setWordWrap (true);
    // One translatable text per paragraph; the first names the share button's text in quotes.
    explanation.setText (juce::translate ("By clicking the \"Share anonymous usage data\" button below, you consent to share your Orbisel usage data with Kestrane.")
                         + "\n\n"
                         + juce::translate ("Kestrane has no intent to collect or process personal data. You can change your consent at any time from the settings panel."));
    explanation.setWantsKeyboardFocus (true);
    addAndMakeVisible (explanation);

    link.setURL (getPrivacyPolicyAddress());
    link.setText (juce::translate ("Privacy Policy"));
    addAndMakeVisible (link);
}

// The column is centred by hand. If columnWidth were 500, a container 800 wide would start it at x
// = 150, and one 400 wide at x = -50, so the overflow is shared equally by both sides.
void AnalyticsConsentPanel::ContentContainer::resized()
{
    juce::FlexBox column;
    column.flexDirection = juce::FlexBox::Direction::column;

    // The height has to be measured at the same width the column is laid out with, because stretch
    // gives the text exactly that width. Measuring at another width would count the wrong number
    // of lines.
    column.items.add (juce::FlexItem (explanation)
                          .withHeight (explanation.getRequiredHeight (static_cast<float> (columnWidth)))
                          .withMargin (juce::FlexItem::Margin (0, 0, 20, 0))
                          .withAlignSelf (juce::FlexItem::AlignSelf::stretch));
    // Kept at its own width on the left edge, in line with the start of the text, so the empty
    // space beside it does not belong to the link.
    column.items.add (juce::FlexItem (link)
                          .withWidth (static_cast<float> (link.getMinimumRequiredWidth()))
                          .withHeight (static_cast<float> (link.getMinimumRequiredHeight()))
                          .withAlignSelf (juce::FlexItem::AlignSelf::flexStart));

    // Fixed width even when the page is narrower, so the text never rewraps with the window.
    column.performLayout (juce::Rectangle<int> ((getWidth() - columnWidth) / 2, 0, columnWidth, getHeight()));
}

//==============================================================================
AnalyticsConsentPanel::ButtonsContainer::ButtonsContainer (const kestrane::analytics::Model& model)
    : analyticsModel (model)
{
    setUpAnswerButton (doNotShareButton, juce::translate ("Do not share usage data"));
    // Passes the answer on and nothing more: the panel does not hide itself, so leaving the page
    // is up to whoever shows it.
    doNotShareButton.onClick = [this] { analyticsModel.setConsent (kestrane::analytics::Model::Consent::declined); };
    addAndMakeVisible (doNotShareButton);

    // The explanation quotes this text, so the two must be changed together, in the translations
    // as well.
    setUpAnswerButton (shareButton, juce::translate ("Share anonymous usage data"));
    shareButton.onClick = [this] { analyticsModel.setConsent (kestrane::analytics::Model::Consent::granted); };
    addAndMakeVisible (shareButton);
}

// The panel reads this to fix the height of the row; the taller button decides, so neither is cut
// off when a translation or style makes them differ.
int AnalyticsConsentPanel::ButtonsContainer::getMinimumRequiredHeight()
{
    return juce::jmax (doNotShareButton.getMinimumRequiredHeight(), shareButton.getMinimumRequiredHeight());
}

void AnalyticsConsentPanel::ButtonsContainer::resized()
{
    // Equal widths, so neither answer looks like the preferred one.
    const auto buttonWidth = static_cast<float> (juce::jmax (doNotShareButton.getMinimumRequiredWidth(), shareButton.getMinimumRequiredWidth()));

    // With minimum widths of 160 and 200 both buttons get 200. The row is then 200 + 30 + 200 =
    // 430 wide, and in a container 800 wide it starts at x = 185.
    juce::FlexBox row;
    row.flexDirection = juce::FlexBox::Direction::row;
    row.justifyContent = juce::FlexBox::JustifyContent::center;
    row.alignItems = juce::FlexBox::AlignItems::stretch;

    row.items.add (juce::FlexItem (doNotShareButton).withWidth (buttonWidth));
    // An empty item that serves as the gap between the answers.
    row.items.add (juce::FlexItem().withWidth (30.0f));
    row.items.add (juce::FlexItem (shareButton).withWidth (buttonWidth));

    row.performLayout (getLocalBounds());
}

//==============================================================================
AnalyticsConsentPanel::AnalyticsConsentPanel (const kestrane::analytics::Model& analyticsModel)
    : buttons (analyticsModel)
{
    title.setText (juce::translate ("Welcome to Orbisel Hub"));
    title.setTextStyle (titleStyle);
    title.setWantsKeyboardFocus (true);
    addAndMakeVisible (title);

    subtitle.setText (juce::translate ("Help us make Orbisel even better by sharing how you use it."));
    subtitle.setTextStyle (subtitleStyle);
    subtitle.setWantsKeyboardFocus (true);
    addAndMakeVisible (subtitle);

    addAndMakeVisible (content);
    addAndMakeVisible (buttons);
}

AnalyticsConsentPanel::~AnalyticsConsentPanel() = default;

void AnalyticsConsentPanel::resized()
{
    juce::FlexBox column;
    column.flexDirection = juce::FlexBox::Direction::column;
    column.flexWrap = juce::FlexBox::Wrap::noWrap;
    column.alignItems = juce::FlexBox::AlignItems::center;
    column.justifyContent = juce::FlexBox::JustifyContent::flexStart;

    // Rounded up to whole pixels, so a fractional text width does not lose its last pixel and
    // wrap.
    column.items.add (juce::FlexItem (title)
                          .withWidth (std::ceil (title.getRequiredWidth()))
                          .withHeight (title.getRequiredHeight (unlimitedWidth))
                          .withMargin (juce::FlexItem::Margin (0, 0, 10, 0)));
    column.items.add (juce::FlexItem (subtitle)
                          .withWidth (std::ceil (subtitle.getRequiredWidth()))
                          .withHeight (subtitle.getRequiredHeight (unlimitedWidth)));
    // Takes all the height left over, which pushes the buttons to the bottom of the page. Stretch
    // overrides the column's centring because the container needs the full width to centre its own
    // column.
    column.items.add (juce::FlexItem (content)
                          .withFlex (1.0f)
                          .withMargin (juce::FlexItem::Margin (50, 0, 50, 0))
                          .withAlignSelf (juce::FlexItem::AlignSelf::stretch));
    // Stretched for the same reason: the row centres its buttons within whatever width it is
    // given.
    column.items.add (juce::FlexItem (buttons)
                          .withHeight (static_cast<float> (buttons.getMinimumRequiredHeight()))
                          .withAlignSelf (juce::FlexItem::AlignSelf::stretch));

    // A panel 600 high leaves the column 510, starting at y = 40.
    column.performLayout (getLocalBounds().withTrimmedTop (40).withTrimmedBottom (50));
}
} // namespace orbisel
