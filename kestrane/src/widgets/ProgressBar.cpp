/*
 * Draws a horizontal progress bar with two stacked child components whose painting is routed back
 * to this class. A new value is stored and only the foreground is repainted; the width is worked
 * out from it at paint time.
 */
#include "kestrane/widgets/ProgressBar.h"

#include "kestrane/lookandfeel/LookAndFeel.h"

#include <cmath>

namespace kestrane
{
ProgressBar::ProgressBar()
{
    // The lambdas capture this, so the children must not paint after this object is gone.
    background.setPaintFunction ([this] (juce::Graphics& g) { paintBackground (g); });
    addAndMakeVisible (background);
    foreground.setPaintFunction ([this] (juce::Graphics& g) { paintForeground (g); });
    addAndMakeVisible (foreground);
}

ProgressBar::~ProgressBar() = default;

void ProgressBar::setProgress (float newProgress)
{
    // The value is kept as given, so getProgress can return one outside 0 to 1; only the drawing
    // limits it.
    progress = newProgress;
    foreground.repaint();
}

float ProgressBar::getProgress() const
{
    return progress;
}

void ProgressBar::resized()
{
    background.setBounds (getLocalBounds());
    foreground.setBounds (getLocalBounds());
}

std::unique_ptr<juce::AccessibilityHandler> ProgressBar::createAccessibilityHandler()
{
    return std::make_unique<juce::AccessibilityHandler> (*this, juce::AccessibilityRole::progressBar);
}

int ProgressBar::getFilledWidth (int width, float fraction)
{
    // NaN passes through jlimit, and converting it to int is undefined.
    if (std::isnan (fraction))
        return 0;

    // The cast drops the fraction: width 101 at 0.5 gives 50.5, so 50 pixels.
    return static_cast<int> (static_cast<float> (width) * juce::jlimit (0.0f, 1.0f, fraction));
}

void ProgressBar::paintBackground (juce::Graphics& g)
{
    g.fillAll (findColour (kestrane::LookAndFeel::progressBarBackgroundColourId, true));
}

void ProgressBar::paintForeground (juce::Graphics& g)
{
    const auto bounds = getLocalBounds();

    g.setColour (findColour (kestrane::LookAndFeel::progressBarForegroundColourId, true));
    g.fillRect (bounds.withWidth (getFilledWidth (bounds.getWidth(), progress)));

    g.setColour (findColour (kestrane::LookAndFeel::progressBarOutlineColourId, true));
    g.drawRect (bounds, 1);
}
} // namespace kestrane
