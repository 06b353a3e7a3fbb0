#include "Tressel3rdGenTestSupport.h"

#include "ada/StrategyNames.h"
#include "ada/strategies/tressel3/Tressel3rdGenSchema.h"

#include <functional>

using namespace tressel3test;
using ada::ChannelId;
using ada::InputType;
using emulator::Tressel3rdGenDevice;

namespace
{
// App-space offsets of the described model.
constexpr std::size_t msdByte = 4, persistByte = 5, phantomByte = 6, monitorByte = 7, instrumentByte = 8, airByte = 9, halosByte = 26;

template <typename T>
std::string errorOf (const ada::Result<T>& result)
{
    return result.has_value() ? std::string ("(no error)") : std::string (result.error().what());
}
} // namespace

TEST_CASE ("3rd generation: identity, channels, sample rates, routes and meters of the described model")
{
    StrategyFixture f;
    auto& s = *f.strategy;

    CHECK (s.getProductId() == 0x8210u);
    CHECK (s.getProductName() == std::string (ada::tressel3::describedProductName));
    CHECK (s.getSerialNumber() == "EMU" + std::to_string (f.device().serialNumber()));
    CHECK (s.getFirmwareVersion() == std::to_string (Tressel3rdGenDevice::firmwareBuild));
    CHECK (s.getChannelCount() == 2);
    CHECK (s.getInputs()->size() == 2);
    CHECK (s.getOutputs()->size() == 2);
    CHECK (s.getAvailableSampleRates()->size() == 6);
    CHECK (s.getSampleRate() == utils::Hertz { 48000 });
    CHECK (s.getMetadata()->isObject());

    // Pins of the host's channel are none of the strategy's channels.
    const std::vector<ada::Routing> routes {
        { ChannelId { 0 }, ChannelId { 0 } },
        { ChannelId { 1 }, ChannelId { 1 } },
        { ChannelId {}, ChannelId { 0 } },
        { ChannelId { 0 }, ChannelId {} },
    };
    CHECK (s.getRoutings() == routes);

    const auto meters = s.getMeterLevels();
    REQUIRE (meters.has_value());
    REQUIRE (meters->size() == Tressel3rdGenDevice::meterCount);
    for (std::size_t i = 0; i < meters->size(); ++i)
    {
        CHECK ((*meters)[i].source == routes[i].source);
        CHECK ((*meters)[i].destination == routes[i].destination);
        CHECK ((*meters)[i].level.getGain() >= 0.0f);
        CHECK ((*meters)[i].level.getGain() <= 1.0f);
    }

    CHECK (s.getMeterRate() == 30.0);
}

TEST_CASE ("3rd generation: meters are polled only when the device has some")
{
    TempDeviceDir dir;
    emulator::Emulator emu (modelOptions ("tressel3-0x8210"));
    auto settings = Tressel3rdGenDevice::defaultSettings (0x8210, 77);
    settings.peaks.count = 0;
    emu.control().removeDevice (emu.control().deviceIds().front());
    emu.addDevice (std::make_shared<Tressel3rdGenDevice> (settings));

    KeepingDelegate delegate;
    auto system = Pal::System::createSystem (&delegate);
    REQUIRE (eventually ([&] { return delegate.first() != nullptr; }));
    tavik::PalDeviceProxy proxy (delegate.first());
    ada::Tressel3rdGenTavikDeviceStrategy strategy (proxy, nullptr);

    CHECK_FALSE (strategy.getMeterRate().has_value());
    CHECK (strategy.getMeterLevels()->empty());
}

