#include "OrbiselRig.h"

using namespace orbiseltest;

TEST_CASE ("The emulated Orbisel finds the version an image carries", "[orbisel][emulator]")
{
    const auto versionOf = [] (const std::string& text)
    { return emulator::OrbiselDevice::findImageVersion ({text.begin(), text.end()}); };

    CHECK (versionOf (std::string ("\x01\x02version 1.1.1769.0\0rest", 26)) == "1769.0");
    CHECK (versionOf ("12.34.56.78") == "56.78");
    CHECK (versionOf ("build 2.0.0.1; was 1.1.1700.0") == "0.1");
    CHECK (versionOf ("1.2.3") == std::nullopt);
    CHECK (versionOf ("1.2.3.4.5") == std::nullopt);
    CHECK (versionOf ("1.2.3.4.") == std::nullopt);
    CHECK (versionOf ("..1.2.3.") == std::nullopt);
    CHECK (versionOf ("") == std::nullopt);
}

TEST_CASE ("A reset restarts the emulated Orbisel into the image it received, or its old firmware", "[orbisel][emulator]")
{
    emulator::OrbiselOptions options;
    options.firmwareVersion = "1700.0";
    OrbiselRig rig (options);
    REQUIRE (valueOf (rig->getFirmwareVersion()) == "1700.0");

    const auto restartAndReconnect = [&]
    {
        const auto restarts = rig.emulated->restarts();
        rig->removeListener (&rig.log);
        REQUIRE (eventually ([&]
                             { return rig.emulated->restarts() == restarts + 1 && rig.emu->control().pendingRestarts() == 0; }));
        rig.device.reset();
        rig.connect();
    };

    SECTION ("An image without a version leaves the firmware as it was")
    {
        valueOf (rig->updateFirmwareSegment ({"App_Upgrade"}, ada::FirmwareImage (4096, std::byte{0x5A})));
        restartAndReconnect();
        CHECK (valueOf (rig->getFirmwareVersion()) == "1700.0");
    }

    SECTION ("A complete image boots; an erased settings segment brings the factory settings")
    {
        const std::string text = "image 1.1.1769.0";
        ada::FirmwareImage image (166400, std::byte{0});
        std::transform (text.begin(), text.end(), image.begin() + 100, [] (char c)
                        { return static_cast<std::byte> (c); });

        valueOf (rig->setPreampGainForChannel (0, dB (55.0)));
        valueOf (rig->restoreFactoryDefaults());
        valueOf (rig->updateFirmwareSegment ({"App_Upgrade"}, image));
        restartAndReconnect();

        CHECK (valueOf (rig->getFirmwareVersion()) == "1769.0");
        CHECK (rig.emulated->factoryResets() == 1);
        CHECK (rig.emulated->firmwareBytesReceived() == image.size());
        CHECK (std::lround (valueOf (rig->getPreampGainForChannel (0)).getDecibels()) == 30);
    }
}
