#include "PalFixture.h"

#include <catch2/catch.hpp>

TEST_CASE_METHOD (PalFixture, "Memory segments: layout, write with verify, read, CRC and serial number")
{
    REQUIRE_NOTHROW (root.open());
    auto device = firstDevice();
    auto delegate = system.delegateOf (device->deviceId());

    CHECK (device->isNvmSupported());
    CHECK (device->getSegmentCount() == 3);
    CHECK (device->getNvmSize() == 4096 + 8192 + 65536);
    CHECK (device->findSegment ("App_Settings") == 1);
    CHECK (device->findSegment ("app_settings") == 0xFFFFFFFF);
    CHECK (device->getSegmentSize (2) == 65536);

    std::vector<std::uint8_t> data (2500);
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<std::uint8_t> (i * 7);

    control().clearCommandLog();
    delegate->clear();
    device->writeSegment (1, data.data(), static_cast<unsigned> (data.size()), true);
    const auto writes = commandsOf (Pal::CommandCategory::Nvm, 4);
    REQUIRE (writes.size() == 3);
    CHECK (writes[2].payload.size() == 12 + 476);
    CHECK (delegate->events() == std::vector<std::string> { "progress:1:0", "progress:1:0", "progress:1:40", "progress:1:80", "progress:1:100", "progress:3:0", "progress:3:40", "progress:3:80", "progress:3:100", "progress:3:100" });

    std::vector<std::uint8_t> back;
    CHECK (device->readSegment (back, 1, 2500) == 2500);
    CHECK (back == data);

    // The whole memory, in requests that carry index 0xFFFFFFFF.
    control().clearCommandLog();
    CHECK (device->readSegment (back, 0xFFFFFFFF, 100) == device->getNvmSize());
    const auto reads = commandsOf (Pal::CommandCategory::Nvm, 5);
    CHECK (reads.size() == (device->getNvmSize() + 1023) / 1024);
    CHECK (Pal::wire::read<std::uint32_t> (reads[0].payload.data()) == 0xFFFFFFFF);

    CHECK (device->getSerialNumber() == "EMU" + std::to_string (control().device (device->deviceId())->serialNumber()));
}

TEST_CASE_METHOD (PalFixture, "Erasing reports the device's progress")
{
    REQUIRE_NOTHROW (root.open());
    auto device = firstDevice();
    auto delegate = system.delegateOf (device->deviceId());
    delegate->clear();
    device->eraseSegment (1);
    CHECK (delegate->events() == std::vector<std::string> { "progress:0:0", "progress:0:0", "progress:0:49", "progress:0:99", "progress:0:100" });
}

TEST_CASE ("A segment name that fills its 16 bytes is cut to 15 characters")
{
    PalFixture f (0);
    auto settings = emulator::EmulatedDevice::plainSettings (0x8200, 7);
    settings.segments.push_back ({ "ABCDEFGHIJKLMNOP", 16, {} });
    f.emu.addDevice (std::make_shared<emulator::EmulatedDevice> (settings));
    REQUIRE_NOTHROW (f.root.open());
    auto device = f.firstDevice();
    CHECK (device->getSegmentName (3) == "ABCDEFGHIJKLMNO");
    CHECK (device->findSegment ("ABCDEFGHIJKLMNO") == 3);
    CHECK_THROWS_AS (device->getSegmentName (4), std::out_of_range);
}
