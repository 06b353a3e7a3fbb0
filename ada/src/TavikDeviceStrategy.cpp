#include "ada/TavikDeviceStrategy.h"

#include "ada/SingleProcessorDeviceStrategy.h"
#include "ada/StrategyNames.h"
#include "ada/TavikDevice.h"
#include "tavik/FirmwareSegment.h"

#include <Pal/Device.h>

#include <algorithm>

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

std::optional<bool> TavikDeviceStrategy::settingsErasedSinceParked()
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
        segments.push_back (FirmwareSegment { device->getSegmentName (index) });

    return segments;
}

Result<void> SingleProcessorDeviceStrategy::updateFirmwareSegment (FirmwareSegment segment, const FirmwareImage& image)
{
    std::vector<std::uint8_t> bytes (image.size());
    std::transform (image.begin(), image.end(), bytes.begin(), [] (std::byte b) { return static_cast<std::uint8_t> (b); });

    auto result = tavik::FirmwareSegment (device, segment.name).update (bytes);

    // Only an image that was written whole is worth restarting into: a reset after a failed
    // write would boot whatever the erase left behind.
    if (result && segment.name == segments::appUpgrade)
    {
        // The settings go only now, with the new firmware in place and the restart next: a
        // device whose update fails keeps them. Without them erased the new firmware would
        // start on settings it cannot read, so no restart then.
        if (segment.factoryResetBeforeRestart)
        {
            const auto tell = [&segment] (FactoryResetStep step) {
                if (segment.factoryResetSteps != nullptr && *segment.factoryResetSteps)
                    (*segment.factoryResetSteps) (step);
            };

            tell (FactoryResetStep::begun);
            result = restoreFactoryDefaults();

            if (result)
                tell (FactoryResetStep::settingsErased);
        }

        if (result)
        {
            try
            {
                device->reset();
            }
            catch (...)
            {
                return tl::unexpected<Error> (Error { std::current_exception() });
            }
        }
    }

    if (result)
        raise (&DeviceListener::firmwareSegmentUpdated, segment);
    else
        raise (&DeviceListener::firmwareSegmentUpdateFailed, segment, result.error());

    return result;
}
} // namespace ada
