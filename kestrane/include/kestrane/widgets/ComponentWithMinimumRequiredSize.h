#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace kestrane
{
/** A widget that can tell layouts its smallest usable size, in whole pixels. */
class ComponentWithMinimumRequiredSize : public juce::Component
{
public:
    virtual int getMinimumRequiredHeight() = 0;
    virtual int getMinimumRequiredWidth() = 0;
};
} // namespace kestrane
