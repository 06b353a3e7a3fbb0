/*
 * Builds fixed device data for tests and feeds it to a model. Each specification starts from an
 * identity, names its preamps, and then takes its mixer channels through one helper, which records
 * every channel together with its meter width. Attaching a device uses that same specification for
 * both steps, so the identity the model sees first is the one inside the specification.
 */
#include "test/StubDevices.h"

namespace test
{
namespace
{
    using orbisel::MixerChannelRole;

    orbisel::DeviceIdentity makeIdentity (const juce::String& serialNumber, unsigned productId)
    {
        orbisel::DeviceIdentity identity;
        identity.serialNumber = serialNumber;
        // The ids lie above the signed 16-bit range (0x8216 is 33302), but they stay positive in
        // the 32-bit field.
        identity.productId = static_cast<std::int32_t> (productId);
        identity.firmwareVersion = "firmwareVersion";
        identity.driverVersion = juce::String ("driverVersion");
        identity.firmwareIsEncrypted = true;
        identity.isInMsdMode = false;
        return identity;
    }

    /** Every mixer channel of the set is stereo except the two preamps' channels. */
    void addMixerChannels (orbisel::DeviceSpecification& specification, std::initializer_list<MixerChannelRole> roles)
    {
        for (const auto role : roles)
        {
            specification.mixerChannels.insert (role);
            const auto mono = role == MixerChannelRole::host || role == MixerChannelRole::guest;
            // Each role gets its count in the same pass that inserts it, so no channel lacks a
            // meter width. For the One this gives 1 + 4 x 2 = 9 meter channels, for the Two 2 x 1
            // + 5 x 2 = 12.
            specification.meterChannelCounts[role] = mono ? 1 : 2;
        }
    }
} // namespace

orbisel::DeviceIdentity makeStubOrbiselOneIdentity()
{
    return makeIdentity ("StubOrbiselOne", orbisel::deviceConstants::orbiselOneProductId);
}

orbisel::DeviceSpecification makeStubOrbiselOneSpecification()
{
    orbisel::DeviceSpecification specification;
    specification.identity = makeStubOrbiselOneIdentity();
    specification.preamps = { orbisel::PreampRole::host };
    addMixerChannels (specification, { MixerChannelRole::host, MixerChannelRole::loopback1, MixerChannelRole::loopback2, MixerChannelRole::aux, MixerChannelRole::showMix });
    return specification;
}

orbisel::DeviceSpecification makeStubOrbiselTwoSpecification()
{
    orbisel::DeviceSpecification specification;
    specification.identity = makeIdentity ("StubOrbiselTwo", orbisel::deviceConstants::orbiselTwoProductId);
    specification.preamps = { orbisel::PreampRole::host, orbisel::PreampRole::guest };
    addMixerChannels (specification,
                      { MixerChannelRole::host,
                        MixerChannelRole::guest,
                        MixerChannelRole::loopback1,
                        MixerChannelRole::loopback2,
                        MixerChannelRole::aux,
                        MixerChannelRole::bluetooth,
                        MixerChannelRole::showMix });
    return specification;
}

void addDevice (orbisel::Model& model, const orbisel::DeviceSpecification& specification)
{
    model.addDevice (specification.identity);
    model.setDeviceSpecification (specification);
}
} // namespace test
