#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace kestrane
{
/** Base of the in-house label and canvas: when disabled (itself or through an ancestor) it
    takes the dimmed alpha of its `kestrane::LookAndFeel`. Under any other look and feel it
    leaves its alpha alone. */
class DimmableComponent : public juce::Component
{
public:
    void lookAndFeelChanged() override;
    void enablementChanged() override;

protected:
    DimmableComponent() = default;

private:
    bool dimsWhenDisabled = true;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DimmableComponent)
};
} // namespace kestrane
