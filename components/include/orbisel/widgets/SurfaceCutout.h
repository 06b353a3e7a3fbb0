#pragma once

#include "orbisel/widgets/ShadowComponent.h"

#include <kestrane/widgets/Canvas.h>

namespace orbisel
{
/** An inset surface: a painted face with an inner shadow over it. */
class SurfaceCutout : public juce::Component
{
public:
    class LookAndFeelMethods
    {
    public:
        virtual ~LookAndFeelMethods() = default;
        virtual void drawSurfaceCutout (juce::Graphics&, SurfaceCutout&) = 0;
    };

    /** The cut-out's own colour of its shadow. */
    static constexpr int shadowColourId = 6;

    SurfaceCutout();
    ~SurfaceCutout() override;

    void setCornerRadius (float newRadius);
    float getCornerRadius() const;

    void resized() override;

private:
    void rebuildShadow();

    kestrane::Canvas surface;
    InnerShadowComponent innerShadow { surface };
    float cornerRadius = 0.0f;
    LookAndFeelView<LookAndFeelMethods> view { *this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SurfaceCutout)
};
} // namespace orbisel
