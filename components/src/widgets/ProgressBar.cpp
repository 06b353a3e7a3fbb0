#include "orbisel/widgets/ProgressBar.h"

namespace orbisel
{
ProgressBar::ProgressBar()
{
    background.setPaintFunction ([this] (juce::Graphics& g) {
        if (auto* methods = view.getMethods())
            methods->drawProgressBarBackground (g, *this);
    });
    foreground.setPaintFunction ([this] (juce::Graphics& g) {
        if (auto* methods = view.getMethods())
            methods->drawProgressBarForeground (g, *this);
    });
    // Laid out before its look and feel was found, it would otherwise stay without a shadow
    // until the next resize.
    view.onLookAndFeelChanged = [this] { updateShadow(); };
}

ProgressBar::~ProgressBar() = default;

void ProgressBar::resized()
{
    kestrane::ProgressBar::resized();
    updateShadow();
}

void ProgressBar::updateShadow()
{
    if (auto* methods = view.getMethods())
        innerShadow.applyShadowShape (methods->getProgressBarShadowShape (*this));
}
} // namespace orbisel
