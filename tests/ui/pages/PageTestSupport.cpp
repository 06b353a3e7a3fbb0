/*
 * Builds fixed device descriptions and puts them into a Model, so that page tests can start from a
 * known device. Attaching a device relies on the specification builder, while the language scope
 * writes to the value tree of the Model it refers to, which must therefore outlive it.
 */
#include "PageTestSupport.h"

#include <orbisel/ModelConstants.h>

namespace pagetest
{
using orbisel::MixerChannelRole;
using orbisel::PreampRole;

orbisel::DeviceSpecification makeSpecification (std::int32_t productId)
{
    orbisel::DeviceSpecification spec;
    spec.identity.serialNumber = "P123";
    spec.identity.productId = productId;
    spec.identity.firmwareVersion = "1769.0";
    spec.identity.driverVersion = juce::String ("4.2");
    spec.identity.firmwareIsEncrypted = true;

    // Every id other than orbiselTwo, even an unknown one, takes the single-preamp branch.
    if (productId == orbiselTwo)
    {
        spec.preamps = { PreampRole::host, PreampRole::guest };
        spec.meterChannelCounts = { { MixerChannelRole::host, 1 }, { MixerChannelRole::guest, 1 }, { MixerChannelRole::aux, 2 }, { MixerChannelRole::bluetooth, 2 }, { MixerChannelRole::loopback1, 2 }, { MixerChannelRole::loopback2, 2 }, { MixerChannelRole::showMix, 2 } };
    }
    else
    {
        spec.preamps = { PreampRole::host };
        spec.meterChannelCounts = { { MixerChannelRole::host, 1 },
                                    { MixerChannelRole::aux, 1 },
                                    { MixerChannelRole::loopback1, 2 },
                                    { MixerChannelRole::loopback2, 2 },
                                    { MixerChannelRole::showMix, 2 } };
    }

    // Taking the roles from the map keeps both members in step: seven channels for orbiselTwo,
    // five otherwise.
    for (const auto& [role, count] : spec.meterChannelCounts)
        spec.mixerChannels.insert (role);

    return spec;
}

void attachDevice (orbisel::Model& model, std::int32_t productId)
{
    const auto spec = makeSpecification (productId);
    model.addDevice (spec.identity);
    model.setDeviceSpecification (spec);
}

ScopedLanguage::ScopedLanguage (orbisel::Model& modelToUse, orbisel::Language language)
    : model (modelToUse)
{
    // The localisation member already exists when this body runs; the null undo manager makes the
    // change not undoable.
    model.getValueTree().setProperty (orbisel::applicationTreeConstant::language, static_cast<int> (language), nullptr);
}

ScopedLanguage::~ScopedLanguage()
{
    // Runs before localisation is destroyed, and sets English whatever the language was before.
    model.getValueTree().setProperty (orbisel::applicationTreeConstant::language, static_cast<int> (orbisel::Language::english), nullptr);
}

juce::uint32 frozenClock()
{
    return 100000;
}

juce::String accessibleTitle (juce::Component& component)
{
    auto* handler = component.getAccessibilityHandler();
    // A missing handler and an empty title give the same result.
    return handler != nullptr ? handler->getTitle() : juce::String();
}
} // namespace pagetest
