#pragma once

#include "ada/TavikDeviceStrategy.h"

namespace Pal
{
class Device;
}

namespace ada
{
/** The base of the models with one processor: firmware images are the device's non-volatile
    memory segments. */
class SingleProcessorDeviceStrategy : public TavikDeviceStrategy
{
public:
    /** device: the owner's proxy, which must outlive the strategy. */
    SingleProcessorDeviceStrategy (Pal::Device& device, TavikDevice* owner);

    /** One entry per segment, in the device's order; no segments when the device does not
        answer. */
    Result<std::vector<FirmwareSegment>> getFirmwareSegments() override;

    /** Erases the segment, writes the image and verifies it; a new "App_Upgrade" image is
        then started with a device reset, after the factory reset the segment asks for (whose
        failure ends the operation without a reset). The outcome is also raised as an event,
        except when the reset itself fails. */
    Result<void> updateFirmwareSegment (FirmwareSegment segment, const FirmwareImage& image) override;

protected:
    Pal::Device& getDevice() const noexcept
    {
        return *device;
    }

private:
    Pal::Device* device;
};
} // namespace ada
