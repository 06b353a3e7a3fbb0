/*
 * Brings devices from the registry into the model, one at a time. The registry's callbacks post
 * attach and detach to the message thread, where the model and the device mediator are changed.
 * While one device is held, others that connect are ignored. Simulated devices enter through the
 * same registry and so take the same path as hardware.
 */
#include "orbisel/AdaMediator.h"

#include "orbisel/DeviceReads.h"
#include "orbisel/KeptSegmentContents.h"
#include "orbisel/OrbiselDevice.h"

namespace orbisel
{
const std::set<unsigned>& OrbiselDeviceSupport::getSupportedProductIds()
{
    static const std::set<unsigned> supportedProductIds { deviceConstants::orbiselOneProductId, deviceConstants::orbiselTwoProductId };
    return supportedProductIds;
}

bool OrbiselDeviceSupport::isProductSupported (unsigned productId)
{
    return getSupportedProductIds().count (productId) != 0;
}

bool AdaMediator::matchesSerialNumber::operator() (const ada::Device& device) const
{
    // A copy: the handle's operations are not const.
    auto handle = device;
    // A device whose serial number cannot be read matches nothing.
    const auto serial = waitFor (handle.getSerialNumber());
    return serial && *serial == serialNumber;
}

// Installs its own keeper and holds the one it replaced, which the destructor puts back.
AdaMediator::SegmentKeeperInUse::SegmentKeeperInUse()
    : before (tavik::useSegmentKeeper (std::make_shared<KeptSegmentContents>()))
{
}

AdaMediator::SegmentKeeperInUse::~SegmentKeeperInUse()
{
    tavik::useSegmentKeeper (before);
}

AdaMediator::AdaMediator()
    : registry (ada::Ada::create (std::make_unique<OrbiselDeviceSupport>()))
{
    registry->addListener (this);
}

AdaMediator::~AdaMediator()
{
    // Listening ends first, so that no new calls are posted; releasing the token then makes those
    // already queued do nothing.
    registry->removeListener (this);
    alive.reset();
}

void AdaMediator::setModel (const Model& modelToUse)
{
    model = modelToUse;
    deviceMediator.setModel (modelToUse);
}

void AdaMediator::connectVirtualDevice (const VirtualDeviceConfig& config)
{
    auto device = std::make_unique<VirtualDevice> (config);
    // Read before the move below, which leaves `device` empty.
    const auto serialNumber = device->getSerialNumberText();

    registry->addDevice (std::move (device));

    // Neither the device found nor a time-out is reported: the caller looks at the Model.
    [[maybe_unused]] const auto found = registry->waitForDevice (matchesSerialNumber { serialNumber }, virtualDeviceTimeoutSeconds);
}

void AdaMediator::disconnectVirtualDevice()
{
    // Hardware stays attached: only a virtual current device is taken out of the registry.
    if (auto* current = getCurrentDevice(); current != nullptr && current->isVirtual())
        registry->removeDevice (*current);
}

void AdaMediator::deviceConnected (const ada::Device& device)
{
    auto handle = device;
    const auto productId = waitFor (handle.getProductId());

    // A failed read is checked as product 0 rather than dereferenced.
    if (! OrbiselDeviceSupport().isProductSupported (productId ? *productId : 0))
        return;

    // The weak token does not keep itself alive, so the queued call can tell whether the mediator
    // still exists before it touches `this`. The handle is captured by value because the call runs
    // after this function has returned.
    juce::MessageManager::callAsync ([this, token = std::weak_ptr<bool> (alive), handle] {
        if (! token.expired())
            attach (handle);
    });
}

void AdaMediator::deviceDisconnected (const ada::Device& device)
{
    juce::MessageManager::callAsync ([this, token = std::weak_ptr<bool> (alive), handle = device] {
        if (! token.expired())
            detach (handle);
    });
}

void AdaMediator::attach (const ada::Device& device)
{
    if (model.hasDevice())
        return;

    const OrbiselDevice orbiselDevice (device);
    deviceMediator.setDevice (orbiselDevice);
}

void AdaMediator::detach (const ada::Device& device)
{
    if (! model.hasDevice())
        return;

    const auto* current = deviceMediator.getDevice();

    // A device that attach ignored can leave too; only the departure of the current one may clear
    // the model.
    if (current == nullptr || ! (*current == device))
        return;

    model.removeDevice();
    deviceMediator.dropDevice();
}
} // namespace orbisel
