/*
 * Sets a component's alpha from its enabled state, and again when the look and feel changes;
 * without a kestrane::LookAndFeel, or with dimming off, alpha stays untouched.
 */
#include "kestrane/widgets/DimmableComponent.h"

#include "kestrane/lookandfeel/LookAndFeel.h"

namespace kestrane
{
void DimmableComponent::lookAndFeelChanged()
{
    enablementChanged();
}

void DimmableComponent::enablementChanged()
{
    auto* lookAndFeel = dynamic_cast<kestrane::LookAndFeel*> (&getLookAndFeel());

    if (lookAndFeel == nullptr || ! dimsWhenDisabled)
        return;

    setAlpha (isEnabled() ? 1.0f : lookAndFeel->getDimmedAlpha());
}
} // namespace kestrane
