#include "orbisel/preamp/AutoGainInProgress.h"
#include "orbisel/ComponentIds.h"

#include <orbisel/RefreshRate.h>

#include <cmath>

namespace orbisel
{
const juce::RelativeTime AutoGainInProgress::countdownLength = juce::RelativeTime::seconds (10.0);

AutoGainInProgress::AutoGainInProgress (const Model& modelToUse, PreampRole roleToUse)
    : model (modelToUse)
    , role (roleToUse)
{
    progressBar.setComponentID (componentIds::progressBar);
    // The countdown starts only on a change: a view built during a run shows no bar.
    progressBar.setVisible (! model.isAutoGainInProgress (role));
    progressBar.setWantsKeyboardFocus (true);
    addChildComponent (progressBar);

    countdownLabel.setText (makeCountdownText (static_cast<int> (countdownLength.inSeconds())));
    countdownLabel.setJustification (juce::Justification::centred);
    // Some languages say it in more than the view's width: it wraps rather than being cut.
    countdownLabel.setWordWrap (true);
    countdownLabel.setWantsKeyboardFocus (true);
    addAndMakeVisible (countdownLabel);

    cancelButton.setComponentID (componentIds::cancelButton);
    cancelButton.setStyle (Button::Style::toggle);
    cancelButton.setText (TRANS ("Cancel Auto Gain"));
    cancelButton.setPadding ({ 5, 5, 5, 5 });
    cancelButton.onClick = [this] { model.stopAutoGain (role, AutoGainExitStatus::cancelled); };
    addAndMakeVisible (cancelButton);

    model.addListener (this);
}

AutoGainInProgress::~AutoGainInProgress()
{
    stopTimer();
}

void AutoGainInProgress::setClock (Clock newClock)
{
    clock = std::move (newClock);
}

ProgressBar& AutoGainInProgress::getProgressBar()
{
    return progressBar;
}

kestrane::Label& AutoGainInProgress::getCountdownLabel()
{
    return countdownLabel;
}

Button& AutoGainInProgress::getCancelButton()
{
    return cancelButton;
}

juce::Time AutoGainInProgress::now() const
{
    return clock ? clock() : juce::Time::getCurrentTime();
}

juce::String AutoGainInProgress::makeCountdownText (int seconds)
{
    return TRANS ("Speak at your normal volume for") + " " + juce::String (seconds);
}

void AutoGainInProgress::continueCountdown (juce::Time runStart)
{
    if (! model.isAutoGainInProgress (role))
        return;

    startCountdown (runStart);
    // Shown at once, as the last tick would have left it (full once the ten seconds are over).
    showRemaining (juce::jmax (0.0, countdownLength.inSeconds() - (now() - runStart).inSeconds()));
}

void AutoGainInProgress::autoGainChanged (PreampRole changedRole)
{
    if (changedRole != role)
        return;

    if (model.isAutoGainInProgress (role))
    {
        progressBar.setProgress (0.0f);
        startCountdown (now());
    }
    else
    {
        // The bar and the texts keep the last tick's values.
        stopTimer();
    }
}

void AutoGainInProgress::startCountdown (juce::Time start)
{
    progressBar.setVisible (true);
    startTime = start;
    startTimerHz (refreshRateHz);
}

void AutoGainInProgress::timerCallback()
{
    const auto remaining = countdownLength.inSeconds() - (now() - startTime).inSeconds();

    // The device may take longer: the view then stays as the last tick left it.
    if (remaining < 0.0)
    {
        stopTimer();
        return;
    }

    showRemaining (remaining);
}

void AutoGainInProgress::showRemaining (double remaining)
{
    progressBar.setProgress (static_cast<float> (1.0 - remaining / countdownLength.inSeconds()));
    // The text rounds to nearest (ties to even), while assistive technology hears the
    // seconds still to go, counted up: with 9.4 s left they read 9 and 10.
    countdownLabel.setText (makeCountdownText (static_cast<int> (std::nearbyint (remaining))));
    progressBar.setTitle (juce::String (static_cast<int> (std::ceil (remaining))) + " " + TRANS ("seconds remaining"));
}

void AutoGainInProgress::resized()
{
    juce::FlexBox box;
    box.flexDirection = juce::FlexBox::Direction::column;
    box.alignItems = juce::FlexBox::AlignItems::center;

    box.items.add (juce::FlexItem (progressBar)
                       .withFlex (1.0f)
                       .withAlignSelf (juce::FlexItem::AlignSelf::stretch)
                       .withMargin ({ 15.0f, 0.0f, 4.0f, 0.0f }));
    // Its natural width, or the view's where the sentence is longer.
    const auto countdownSize = countdownLabel.getRequiredSize (static_cast<float> (getWidth()));
    box.items.add (juce::FlexItem (countdownLabel)
                       .withWidth (countdownSize.getWidth())
                       .withHeight (countdownSize.getHeight())
                       .withMargin ({ 0.0f, 0.0f, 12.0f, 0.0f }));
    box.items.add (juce::FlexItem (cancelButton)
                       .withHeight (static_cast<float> (cancelButton.getMinimumRequiredHeight()))
                       .withWidth (static_cast<float> (cancelButton.getMinimumRequiredWidth()))
                       .withMinWidth (static_cast<float> (getWidth()) / 2.0f)
                       .withMargin ({ 0.0f, 0.0f, 35.0f, 0.0f }));

    box.performLayout (getLocalBounds());
}
} // namespace orbisel
