#include "orbisel/widgets/ProgressBar.h"

namespace orbisel
{
ProgressBar::ProgressBar()
{
    background.setPaintFunction ([this] (juce::Graphics& g)
                                 {
                                     if (auto* methods = view.getMethods())
                                         methods->drawProgressBarBackground (g, *this);
                                 });
    foreground.setPaintFunction ([this] (juce::Graphics& g)
                                 {
                                     if (auto* methods = view.getMethods())
                                         methods->drawProgressBarForeground (g, *this);
                                 });
}

ProgressBar::~ProgressBar() = default;

void ProgressBar::resized()
{
    kestrane::ProgressBar::resized();

    if (auto* methods = view.getMethods())
        innerShadow.applyShadowShape (methods->getProgressBarShadowShape (*this));
}
} // namespace orbisel
