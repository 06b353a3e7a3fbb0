/*
 * Lays out the strip at the top of the main window and keeps its buttons in step with the model.
 * Clicks travel from button to model, and the model's callbacks set the toggle states without
 * notification, so a change coming from the model is not sent back to it. The mute buttons start
 * hidden and disabled, appear once the device's specification is known and go again when the
 * device is removed.
 */
#include "orbisel/main-window/MainWindowHeader.h"

#include "MainWindowArtwork.h"

#include <kestrane/widgets/FocusOrder.h>

namespace orbisel
{
MainWindowHeader::MainWindowHeader (Model modelToUse)
    : model (std::move (modelToUse))
    , logo (artwork::productWordmark())
    , headphoneMuteButton (*artwork::headphonesMutedIcon(), *artwork::headphonesIcon())
    , speakerMuteButton (*artwork::monitorMuteIcon(), *artwork::monitorIcon())
{
    logo.setTitle (juce::translate ("Orbisel Hub Logo"));
    logo.placement = juce::RectanglePlacement (juce::RectanglePlacement::xLeft | juce::RectanglePlacement::yMid);
    logo.repaint();
    // Focusable so that a screen reader reaches it.
    logo.setWantsKeyboardFocus (true);
    addAndMakeVisible (logo);

    headphoneMuteButton.setComponentID ("headphoneMuteButton");
    headphoneMuteButton.setAccessibleTitle (juce::translate ("Headphone Mute"));
    headphoneMuteButton.setEnabled (false);
    headphoneMuteButton.onClick = [this] { model.setHeadphonesMuted (headphoneMuteButton.getToggleState()); };
    addChildComponent (headphoneMuteButton);

    speakerMuteButton.setComponentID ("speakerMuteButton");
    speakerMuteButton.setAccessibleTitle (juce::translate ("Speaker Mute"));
    speakerMuteButton.setEnabled (false);
    speakerMuteButton.onClick = [this] { model.setSpeakersMuted (speakerMuteButton.getToggleState()); };
    addChildComponent (speakerMuteButton);

    settingsButton.setAccessibleTitle (juce::translate ("Settings"));
    settingsButton.setIcon (artwork::hamburgerMenuIcon());
    // Read at construction too, because a content rebuild can create this header while the
    // settings page is already open.
    settingsButton.setEnabled (! model.isSettingsPanelVisible());
    // The click replaces the page under the button: nothing of it is touched afterwards.
    settingsButton.onClick = [this] { model.setSettingsPanelVisible (true); };
    addAndMakeVisible (settingsButton);

    // Follows the visual order from left to right.
    kestrane::setFocusOrder (logo, headphoneMuteButton, speakerMuteButton, settingsButton);

    // Replays deviceSpecificationChanged when a known device is attached already.
    model.addListener (this);
}

MainWindowHeader::~MainWindowHeader()
{
    model.removeListener (this);
}

void MainWindowHeader::resized()
{
    juce::FlexBox box;
    // Buttons are as wide as the header is high. At 340 by 30, each takes 30 plus a left margin of
    // 5, so the three use 105 and the logo stretches over the other 235. Hidden mute buttons keep
    // their space, so the logo does not move when they appear.
    const auto buttonWidth = static_cast<float> (getHeight());
    box.items.add (juce::FlexItem (logo).withMargin ({ 3.5f, 0.0f, 3.0f, 0.0f }).withFlex (1.0f));
    for (auto* button : { static_cast<juce::Component*> (&headphoneMuteButton), static_cast<juce::Component*> (&speakerMuteButton), static_cast<juce::Component*> (&settingsButton) })
        box.items.add (juce::FlexItem (*button).withWidth (buttonWidth).withMargin ({ 0.0f, 0.0f, 0.0f, 5.0f }));
    box.performLayout (getLocalBounds());
}

void MainWindowHeader::showMuteButtons (bool shouldShow)
{
    for (auto* button : { &headphoneMuteButton, &speakerMuteButton })
    {
        button->setVisible (shouldShow);
        // Enabled follows visible, so a hidden mute button cannot be operated.
        button->setEnabled (button->isVisible());
    }
}

// Reads both mute states along with the visibility, so the buttons are right when they appear and
// need not wait for a mute callback.
void MainWindowHeader::deviceSpecificationChanged()
{
    showMuteButtons (model.deviceSpecificationKnown());
    speakerMuteButton.setToggleState (model.speakersMuted(), juce::dontSendNotification);
    headphoneMuteButton.setToggleState (model.headphonesMuted(), juce::dontSendNotification);
}

void MainWindowHeader::deviceRemoved()
{
    showMuteButtons (false);
}

void MainWindowHeader::settingsPanelVisibilityChanged()
{
    const bool settingsVisible = model.isSettingsPanelVisible();
    // Back from the settings page, the keyboard starts again at the top of the window.
    if (! settingsVisible)
        grabKeyboardFocus();
    // Disabled while the settings page is open, when a click would just set a flag that is already
    // set.
    settingsButton.setEnabled (! settingsVisible);
}

void MainWindowHeader::speakerMuteChanged()
{
    speakerMuteButton.setToggleState (model.speakersMuted(), juce::dontSendNotification);
}

void MainWindowHeader::headphonesMuteChanged()
{
    headphoneMuteButton.setToggleState (model.headphonesMuted(), juce::dontSendNotification);
}
} // namespace orbisel
