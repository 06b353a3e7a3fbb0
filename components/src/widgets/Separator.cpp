#include "orbisel/widgets/Separator.h"

namespace orbisel
{
Separator::Separator() = default;

Separator::~Separator() = default;

void Separator::paint (juce::Graphics& g)
{
    if (auto* methods = view.getMethods())
        methods->drawSeparator (g, *this);
}
} // namespace orbisel
