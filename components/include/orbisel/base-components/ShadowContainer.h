#pragma once

#include <orbisel/widgets/LookAndFeelView.h>

namespace orbisel
{
/** A container laid out by its parent by its visible content rectangle, which extends itself
    outwards into the margin its children's shadows need. */
class ShadowContainer : public juce::Component
{
public:
    class ShadowContainerLookAndFeelMethods
    {
    public:
        virtual ~ShadowContainerLookAndFeelMethods() = default;
        virtual juce::BorderSize<int> getShadowContainerInsets() = 0;
    };

    ShadowContainer();
    ~ShadowContainer() override;

    void resized() override;

protected:
    /** Lays the content out in `area`, the bounds the parent gave, in this container's coordinates. */
    virtual void layOutContent (juce::Rectangle<int> area) = 0;

private:
    juce::BorderSize<int> getInsets() const;

    bool isResizingItself = false;
    LookAndFeelView<ShadowContainerLookAndFeelMethods> view { *this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ShadowContainer)
};
} // namespace orbisel
