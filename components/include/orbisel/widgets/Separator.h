/*
 * Declares a line component that leaves its drawing to the look and feel, reached through `view`.
 */
#pragma once

#include "orbisel/widgets/LookAndFeelView.h"

namespace orbisel
{
/** A separator line, drawn in its colour id `lineColourId`. */
class Separator : public juce::Component
{
public:
    class LookAndFeelMethods
    {
    public:
        virtual ~LookAndFeelMethods() = default;
        virtual void drawSeparator (juce::Graphics&, Separator&) = 0;
    };

    static constexpr int lineColourId = 23;

    Separator();
    ~Separator() override;

    void paint (juce::Graphics& g) override;

private:
    // Null methods until a look and feel implementing the interface is found, so check before
    // drawing.
    LookAndFeelView<LookAndFeelMethods> view { *this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Separator)
};
} // namespace orbisel
