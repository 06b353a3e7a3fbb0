#pragma once

#include "orbisel/widgets/ShadowComponent.h"

#include <kestrane/widgets/ProgressBar.h>

namespace orbisel
{
/** The application's progress bar: painted by the look and feel, with an inner shadow over
    its track. */
class ProgressBar : public kestrane::ProgressBar
{
public:
    class LookAndFeelMethods
    {
    public:
        virtual ~LookAndFeelMethods() = default;
        virtual ShadowShape getProgressBarShadowShape (ProgressBar&) = 0;
        virtual void drawProgressBarBackground (juce::Graphics&, ProgressBar&) = 0;
        virtual void drawProgressBarForeground (juce::Graphics&, ProgressBar&) = 0;
    };

    ProgressBar();
    ~ProgressBar() override;

    void resized() override;

private:
    void updateShadow();

    InnerShadowComponent innerShadow { background };
    LookAndFeelView<LookAndFeelMethods> view { *this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ProgressBar)
};
} // namespace orbisel
