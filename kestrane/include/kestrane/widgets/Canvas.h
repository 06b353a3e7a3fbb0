#pragma once

#include "kestrane/widgets/DimmableComponent.h"

#include <functional>

namespace kestrane
{
/** An empty surface that paints through a function supplied by its owner. Invisible to
    assistive technology and transparent to the mouse. */
class Canvas : public DimmableComponent
{
public:
    using PaintFunction = std::function<void (juce::Graphics&)>;

    Canvas();
    ~Canvas() override;

    /** Installs the painting and repaints. */
    void setPaintFunction (PaintFunction function);

    void paint (juce::Graphics& g) override;

private:
    PaintFunction paintFunction;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Canvas)
};
} // namespace kestrane
