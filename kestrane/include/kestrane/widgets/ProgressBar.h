#pragma once

#include "kestrane/widgets/Canvas.h"

namespace kestrane
{
/** A bar of two canvases: the background, and in front of it the fill with an outline round
    the whole bar. Derived bars may replace either paint function. */
class ProgressBar : public juce::Component
{
public:
    ProgressBar();
    ~ProgressBar() override;

    /** The fraction done; stored as given, clamped only when painted. */
    void setProgress (float newProgress);
    float getProgress() const;

    void resized() override;
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

    /** Width of the fill for `progress` over `width` pixels: the clamped fraction, truncated;
        nothing for a progress that is not a number. */
    static int getFilledWidth (int width, float progress);

protected:
    Canvas background;
    Canvas foreground;

private:
    void paintBackground (juce::Graphics& g);
    void paintForeground (juce::Graphics& g);

    float progress = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ProgressBar)
};
} // namespace kestrane
