/*
 * Tests which firmware images the emulated Orbisel accepts and what it runs after a restart. The
 * first case asks bootableVersion directly about the contents of a flash segment. The second sends
 * images through a connected device, waits for the emulated restart, connects again and reads the
 * version back.
 */
#include "OrbiselRig.h"

#include <testing/FirmwareImage.h>

using namespace orbiseltest;

TEST_CASE ("The emulated Orbisel boots only a whole image of its own model", "[orbisel][emulator]")
{
    // Lays the image at the start of a 256 KiB segment and leaves the rest at 0xFF, as in erased
    // flash. The image must not be longer than the segment, since the copy has no bound of its
    // own.
    const auto bytesOf = [] (const std::vector<std::byte>& image) {
        std::vector<std::uint8_t> segment (256 * 1024, 0xFF);
        std::transform (image.begin(), image.end(), segment.begin(), [] (std::byte b) { return static_cast<std::uint8_t> (b); });
        return segment;
    };
    const auto bootable = [&] (const std::vector<std::byte>& image, std::uint32_t productId = 0x8217) { return emulator::OrbiselDevice::bootableVersion (bytesOf (image), productId); };

    const auto good = testing::makeFirmwareImage (0x8217, 215296, "1.1.1769.0");
    // The reported version is the last two of the four numbers, so 1.1.1769.0 reads as 1769.0.
    CHECK (bootable (good) == "1769.0");
    CHECK (bootable (testing::makeFirmwareImage (0x8217, 215296, "2.0.12.3")) == "12.3");

    // Another model's, a version that is not four numbers, a damaged or cut-off one, nothing.
    CHECK (bootable (good, 0x8216) == std::nullopt);
    CHECK (bootable (testing::makeFirmwareImage (0x8217, 215296, "1.1769.0")) == std::nullopt);
    CHECK (bootable (testing::makeFirmwareImage (0x8217, 215296, "1.1.1769.x")) == std::nullopt);

    auto damaged = good;
    // One flipped bit in the middle leaves the size and version as they were, so the refusal has
    // to come from the contents.
    damaged[100000] ^= std::byte { 1 };
    CHECK (bootable (damaged) == std::nullopt);

    auto tooLong = good;
    tooLong[14] = std::byte { 0x10 }; // a size beyond the segment
    CHECK (bootable (tooLong) == std::nullopt);

    CHECK (bootable ({ good.begin(), good.begin() + 100000 }) == std::nullopt);
    CHECK (bootable ({}) == std::nullopt);
}

TEST_CASE ("A reset restarts the emulated Orbisel into the image it received, or its old firmware", "[orbisel][emulator]")
{
    emulator::OrbiselOptions options;
    options.firmwareVersion = "1700.0";
    OrbiselRig rig (options);
    REQUIRE (valueOf (rig->getFirmwareVersion()) == "1700.0");

    const auto restartAndReconnect = [&] {
        // Read before waiting, so that the condition asks for exactly one further restart. The old
        // device is released before connecting again, because the version must come from a new
        // connection.
        const auto restarts = rig.emulated->restarts();
        rig->removeListener (&rig.log);
        REQUIRE (eventually ([&] { return rig.emulated->restarts() == restarts + 1 && rig.emu->control().pendingRestarts() == 0; }));
        rig.device.reset();
        rig.connect();
    };

    SECTION ("An image for the other model leaves the firmware as it was")
    {
        // The restart is still awaited after this transfer: the wrong model shows only in the
        // version that comes back.
        valueOf (rig->updateFirmwareSegment ({ "App_Upgrade" }, testing::makeFirmwareImage (0x8216, 166400, "1.1.1769.0")));
        restartAndReconnect();
        CHECK (valueOf (rig->getFirmwareVersion()) == "1700.0");
    }

    SECTION ("A whole image of the model boots; an erased settings segment brings the factory settings")
    {
        const auto image = testing::makeFirmwareImage (0x8217, 215296, "1.1.1769.0");

        // A gain away from the factory value of 30 dB, so that the last check can tell a real
        // reset from settings that were kept.
        valueOf (rig->setPreampGainForChannel (0, dB (55.0)));
        valueOf (rig->restoreFactoryDefaults());
        valueOf (rig->updateFirmwareSegment ({ "App_Upgrade" }, image));
        restartAndReconnect();

        CHECK (valueOf (rig->getFirmwareVersion()) == "1769.0");
        CHECK (rig.emulated->factoryResets() == 1);
        CHECK (rig.emulated->firmwareBytesReceived() == image.size());
        CHECK (std::lround (valueOf (rig->getPreampGainForChannel (0)).getDecibels()) == 30);
    }
}
