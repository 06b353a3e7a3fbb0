#include "ada/TavikDeviceStrategy.h"

#include "ada/SingleProcessorDeviceStrategy.h"
#include "ada/TavikDevice.h"

#include <Pal/Device.h>

namespace ada
{
TavikDeviceStrategy::TavikDeviceStrategy (TavikDevice* ownerDevice)
    : owner (ownerDevice)
{
}

TavikDeviceStrategy::~TavikDeviceStrategy() = default;

std::optional<juce::var> TavikDeviceStrategy::getMetadata()
{
    return std::nullopt;
}

void TavikDeviceStrategy::initialise()
{
}

void TavikDeviceStrategy::onDeviceNotification (std::uint32_t)
{
}

void TavikDeviceStrategy::onSampleRateChanged()
{
}

std::optional<double> TavikDeviceStrategy::getMeterRate()
{
    return std::nullopt;
}

Device::Implementation* TavikDeviceStrategy::getEventTarget() const noexcept
{
    return owner;
}

SingleProcessorDeviceStrategy::SingleProcessorDeviceStrategy (Pal::Device& platformDevice, TavikDevice* ownerDevice)
    : TavikDeviceStrategy (ownerDevice)
    , device (&platformDevice)
{
}

Result<std::vector<FirmwareSegment>> SingleProcessorDeviceStrategy::getFirmwareSegments()
{
    std::vector<FirmwareSegment> segments;
    const auto count = device->getSegmentCount();

    for (unsigned index = 0; index < count; ++index)
        segments.push_back (FirmwareSegment{device->getSegmentName (index)});

    return segments;
}
} // namespace ada
