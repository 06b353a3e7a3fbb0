#include "Tressel3rdGenTestSupport.h"

using namespace tressel3test;
using emulator::Tressel3rdGenDevice;

namespace
{
constexpr std::size_t phantomByte = 6, monitorByte = 7, instrumentByte = 8, airByte = 9;
}

TEST_CASE ("3rd generation end to end: meters are polled and reported")
{
    DeviceFixture f;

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
    CHECK (f.device->getInputs().get()->empty());
    CHECK_FALSE (f.device->setMsdMode (true).get().has_value());
    CHECK_FALSE (f.device->setAirForChannel (0, true).get().has_value());
}
