#include "kestrane/data/ValueTreeProperty.h"

namespace kestrane
{
ValueTreePropertyBase::ValueTreePropertyBase (juce::ValueTree nodeToUse, juce::Identifier nameToUse)
    : node (std::move (nodeToUse))
    , name (std::move (nameToUse))
{
    node.addListener (this);
}

ValueTreePropertyBase::~ValueTreePropertyBase()
{
    node.removeListener (this);
}

void ValueTreePropertyBase::remove()
{
    node.removeProperty (name, nullptr);
}

void ValueTreePropertyBase::rebind (juce::ValueTree newNode)
{
    node.removeListener (this);
    node = std::move (newNode);
    node.addListener (this);
}

void ValueTreePropertyBase::valueTreePropertyChanged (juce::ValueTree& changedNode, const juce::Identifier& changedName)
{
    // ValueTree equality is identity of the shared node: a copy elsewhere with equal content
    // does not count.
    if (changedNode != node || changedName != name)
        return;

    // A copy, so the callback may replace or clear itself while it runs.
    if (auto callback = onChange)
        callback();
}
} // namespace kestrane
