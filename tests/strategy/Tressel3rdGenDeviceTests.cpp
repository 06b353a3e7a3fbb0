/*
 * Plays the part of the front panel by changing bytes in the emulated app space, then checks the
 * result twice: as events at a listener and through the ada::Device getters. Each case builds its
 * own DeviceFixture, whose recorder is already attached. The recorder's take() hands over what has
 * arrived and empties the list, so a step's events must be taken before the next step. The later
 * cases write from the host side, wait for meters and open an id that has no layout.
 */
#include "Tressel3rdGenTestSupport.h"

using namespace tressel3test;
using emulator::Tressel3rdGenDevice;

namespace
{
// Offsets into the app space; the air and instrument bytes hold one bit per channel, the other two
// hold one value for the whole device.
constexpr std::size_t phantomByte = 6, monitorByte = 7, instrumentByte = 8, airByte = 9;
}

TEST_CASE ("3rd generation end to end: front-panel switches reach the listeners")
{
    DeviceFixture f;
    auto& device = f.emulated();

    SECTION ("air: every channel is reported with its bit")
    {
        // 2 is binary 10, so channel 0 is off and channel 1 is on. Channel 0 is reported although
        // its bit did not change.
        device.changeAppSpace (airByte, { 2 });
        CHECK (f.recorder.take (2) == std::vector<std::string> { "air:0:off", "air:1:on" });
        CHECK (f.device->getAirForChannel (1).get() == true);

        device.changeAppSpace (airByte, { 3 });
        CHECK (f.recorder.take (2) == std::vector<std::string> { "air:0:on", "air:1:on" });
    }

    SECTION ("instrument")
    {
        device.changeAppSpace (instrumentByte, { 1 });
        CHECK (f.recorder.take (2) == std::vector<std::string> { "input:0:instrument", "input:1:line" });
        CHECK (f.device->getInputTypeForChannel (0).get() == ada::InputType::Instrument);
    }

    SECTION ("phantom power: one switch, both channels")
    {
        device.changeAppSpace (phantomByte, { 1 });
        CHECK (f.recorder.take (2) == std::vector<std::string> { "phantom:0:on", "phantom:1:on" });
        device.changeAppSpace (phantomByte, { 0 });
        CHECK (f.recorder.take (2) == std::vector<std::string> { "phantom:0:off", "phantom:1:off" });
    }

    SECTION ("direct monitoring")
    {
        device.changeAppSpace (monitorByte, { 2 });
        CHECK (f.recorder.take (1) == std::vector<std::string> { "monitor:2" });
        CHECK (f.device->getDirectMonitor().get() == ada::DirectMonitor::Stereo);
    }

    SECTION ("a switch that did not change raises nothing")
    {
        // The air byte is already 0. The monitor change that follows is a marker: had the air
        // write raised events, they would stand beside "monitor:1" and break the comparison.
        device.changeAppSpace (airByte, { 0 });
        device.changeAppSpace (monitorByte, { 1 });
        CHECK (f.recorder.take (1) == std::vector<std::string> { "monitor:1" });
    }
}

TEST_CASE ("3rd generation end to end: the host's own writes are reported too")
{
    DeviceFixture f;

    REQUIRE (f.device->setAirForChannel (0, true).get());
    CHECK (f.recorder.take (2) == std::vector<std::string> { "air:0:on", "air:1:off" });

    REQUIRE (f.device->setInputTypeForChannel (1, ada::InputType::Instrument).get());
    CHECK (f.recorder.take (2) == std::vector<std::string> { "input:0:line", "input:1:instrument" });

    REQUIRE (f.device->setDirectMonitor (ada::DirectMonitor::Mono).get());
    CHECK (f.recorder.take (1) == std::vector<std::string> { "monitor:1" });
}

TEST_CASE ("3rd generation end to end: meters are polled and reported")
{
    DeviceFixture f;

    // Waiting for three reports shows that polling repeats.
    REQUIRE (eventually ([&] { return f.recorder.getMeterEvents() >= 3; }));
    const auto meters = f.recorder.getLastMeters();
    REQUIRE (meters.size() == Tressel3rdGenDevice::meterCount);
    CHECK (meters[0].source == ada::ChannelId { 0 });
    CHECK (meters[1].destination == ada::ChannelId { 1 });
}

TEST_CASE ("3rd generation end to end: an id without a known layout")
{
    DeviceFixture f ("tressel3-0x8213");

    CHECK (f.device->getProductId().get() == 0x8213u);
    CHECK_FALSE (f.device->getProductName().get().has_value());
    // The channel list succeeds and is empty, whereas the name and the setters hold errors.
    CHECK (f.device->getInputs().get()->empty());
    CHECK_FALSE (f.device->setMsdMode (true).get().has_value());
    CHECK_FALSE (f.device->setAirForChannel (0, true).get().has_value());
}
