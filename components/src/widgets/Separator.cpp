#include "orbisel/widgets/Separator.h"

namespace orbisel
{
Separator::Separator()
{
    // A drawn line: assistive technology would announce it as an empty element.
    setAccessible (false);
}

Separator::~Separator() = default;

void Separator::paint (juce::Graphics& g)
{
    if (auto* methods = view.getMethods())
        methods->drawSeparator (g, *this);
}
} // namespace orbisel
