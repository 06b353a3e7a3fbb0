#pragma once

#include <orbisel/Model.h>
#include <orbisel/main-window/PageLookAndFeelMethods.h>
#include <orbisel/widgets/Button.h>
#include <orbisel/widgets/LookAndFeelView.h>
#include <orbisel/widgets/ProgressBar.h>

#include <kestrane/events/FrameTimer.h>
#include <kestrane/widgets/IgnoredComponent.h>
#include <kestrane/widgets/Label.h>

#include <functional>

namespace orbisel
{
/** The countdown a preamp shows while automatic gain runs: a progress bar filling over ten
    seconds, "Speak at your normal volume for" with the seconds left, and a Cancel button that
    ends the run with status `cancelled`. The countdown starts when the Model reports a run of
    this view's role and stops at the end of the run or of the ten seconds, whichever comes
    first; it never ends the run itself. Message thread only (Model callbacks and the timer). */
class AutoGainInProgress : public kestrane::IgnoredComponent
    , private Model::Listener
    , public kestrane::FrameTimer
{
public:
    /** Measures the look and feel supplies for this view; no component reads them. */
    using LookAndFeelMethods = AutoGainInProgressLookAndFeelMethods;

    /** How long the device listens; the countdown shows it. */
    static const juce::RelativeTime countdownLength;

    /** Where the countdown reads the time; tests replace it. */
    using Clock = std::function<juce::Time()>;

    AutoGainInProgress (const Model& model, PreampRole role);
    ~AutoGainInProgress() override;

    /** Replaces the wall clock (null restores it). Takes effect from the next start or tick. */
    void setClock (Clock newClock);

    /** Shows and runs the countdown of a run that started at `runStart`, before this view was
        built (the controls are rebuilt when the enhance editor closes). */
    void continueCountdown (juce::Time runStart);

    ProgressBar& getProgressBar();
    kestrane::Label& getCountdownLabel();
    Button& getCancelButton();

    /** One tick of the countdown; the timer calls it 60 times a second while it runs. */
    void timerCallback() override;

    void resized() override;

private:
    void autoGainChanged (PreampRole role) override;
    void startCountdown (juce::Time start);
    void showRemaining (double remainingSeconds);
    juce::Time now() const;
    static juce::String makeCountdownText (int seconds);

    Model model;
    PreampRole role;
    ProgressBar progressBar;
    kestrane::Label countdownLabel;
    PushButton cancelButton;
    juce::Time startTime;
    Clock clock;
    LookAndFeelView<LookAndFeelMethods> view { *this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AutoGainInProgress)
};
} // namespace orbisel
