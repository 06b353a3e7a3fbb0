/*
 * Checks rules that need no running device: mixer routes and levels, the answers given for a
 * device that has gone, compressor settings, the factory-reset decision and the supported product
 * ids. Inputs are literals, apart from one case that builds a device handle with nothing behind
 * it. Levels hold linear gain while many expectations are in decibels, so two small helpers
 * convert between the two. The cases share no state and can run in any order.
 */
#include "ModelTestSupport.h"

#include <orbisel/AdaMediator.h>
#include <orbisel/DeviceEnhancePresetMediator.h>
#include <orbisel/DeviceMediator.h>
#include <orbisel/OrbiselDevice.h>

#include <cmath>

using namespace orbisel;

namespace
{
// A gain of 1 gives 0 dB and 0.5 gives about -6.02 dB. Zero gain gives minus infinity, which no
// margin can match, so silence is compared as a Level instead.
double decibelsOf (utils::Level level)
{
    return 20.0 * std::log10 (static_cast<double> (level.getGain()));
}

// Inverse of decibelsOf: 6 dB becomes a gain of about 1.995 and -60 dB becomes 0.001. Silence has
// no finite decibel value, so the tests write it directly as a gain of 0.
utils::Level levelOf (double decibels)
{
    return utils::Level { static_cast<float> (std::pow (10.0, decibels / 20.0)) };
}

/** A handle whose device has gone: every operation answers "device disconnected". */
ada::Device goneDevice()
{
    // Locking an empty weak_ptr gives null, just as it does once the last owner of a real
    // implementation has let go.
    return ada::Device { std::weak_ptr<ada::Device::Implementation> {} };
}
} // namespace

TEST_CASE ("A mono source feeds each side of its mixes 3 dB down; a stereo one feeds its two channels unchanged")
{
    const auto one = makeMixerLayout (deviceConstants::orbiselOneProductId);
    const auto two = makeMixerLayout (deviceConstants::orbiselTwoProductId);

    const auto monoAux = getMixerLevels (one, MixerChannelRole::aux, utils::Level { 1.0f });
    REQUIRE (monoAux.size() == 4);

    const std::int32_t monoMixes[] = { 0, 1, 4, 5 };

    for (size_t i = 0; i < monoAux.size(); ++i)
    {
        CHECK (monoAux[i].route == MixerRoute { monoMixes[i], 1 });
        // -3 dB is a gain of about 0.7079. The margin is tight enough to tell it from 1/sqrt(2),
        // which would be -3.0103 dB.
        CHECK (decibelsOf (monoAux[i].level) == Approx (-3.0).margin (1e-4));
    }

    const auto stereoAux = getMixerLevels (two, MixerChannelRole::aux, utils::Level { 1.0f });
    REQUIRE (stereoAux.size() == 6);

    for (size_t i = 0; i < stereoAux.size(); ++i)
    {
        // The first numbers run 0, 1, 4, 5, 6, 7 and the second alternate between 2 and 3: i = 1
        // expects { 1, 3 } and i = 2 expects { 4, 2 }.
        CHECK (stereoAux[i].route == MixerRoute { std::int32_t (i / 2 == 0 ? i : i + 2), i % 2 == 0 ? 2 : 3 });
        CHECK (stereoAux[i].level == utils::Level { 1.0f });
    }

    // Silence stays silence; 3 dB below the floor is no gain either.
    CHECK (getMixerLevels (one, MixerChannelRole::host, utils::Level { 0.0f }).front().level == utils::Level { 0.0f });

    // The One's layout has no bluetooth role. The expected text is the Microsoft standard
    // library's message for a missing key in map::at, so this check depends on that library as
    // well as on the throw.
    CHECK_THROWS_WITH (getMixerLevels (one, MixerChannelRole::bluetooth, utils::Level { 1.0f }), "invalid map<K, T> key");
    // Without a product id there is no layout at all, whereas an unknown id still gets the One's.
    CHECK (makeMixerLayout (std::nullopt).empty());
}

TEST_CASE ("The mixer layouts of the two models")
{
    const auto two = makeMixerLayout (deviceConstants::orbiselTwoProductId);
    REQUIRE (two.size() == 7);
    CHECK (two.at (MixerChannelRole::showMix).routes == std::vector<MixerRoute> { { 8, 10 }, { 9, 11 } });
    CHECK (two.at (MixerChannelRole::bluetooth).channels == std::vector<std::int32_t> { 4, 5 });
    CHECK (two.at (MixerChannelRole::guest).routes.size() == 8);

    // Any readable id other than the Two's is laid out as a One.
    const auto other = makeMixerLayout (0x8210);
    REQUIRE (other.size() == 5);
    CHECK_FALSE (other.count (MixerChannelRole::guest));
    CHECK (other.at (MixerChannelRole::loopback2).routes.size() == 6);
}

TEST_CASE ("A device that has gone: the readers fall back, the filters count as written, no tables")
{
    const OrbiselDevice device (goneDevice());
    // The checks go through a copy, so they also show that a handle with no device behind it can
    // be copied and used.
    auto copy = device;

    CHECK (copy.getPreampRoles().empty());
    CHECK (copy.getMixerChannelRoles().empty());
    CHECK (copy.getMeterChannels().empty());
    CHECK (copy.filterParametersAreInitialised());
    // A role list can be empty, but a first source has no neutral value to fall back to, so this
    // reader throws.
    CHECK_THROWS_AS (copy.getFirstMixerSource (MixerChannelRole::host), std::out_of_range);

    const auto identity = readDeviceIdentity (copy);
    CHECK (identity.serialNumber.isEmpty());
    CHECK (identity.productId == 0);
    // This text is not interchangeable with an unreadable version: needsFactoryReset answers true
    // for "0.0" and false for nullopt when no reset was requested.
    CHECK (identity.firmwareVersion == "0.0");
    CHECK_FALSE (identity.driverVersion.has_value());
    CHECK (identity.firmwareIsEncrypted);
    CHECK_FALSE (identity.isInMsdMode);

    CHECK_FALSE (AdaMediator::matchesSerialNumber { "ORB1" }(goneDevice()));

    // The Orbisel preamps' range stands in for the one the device cannot give.
    const auto [minimum, maximum] = copy.getPreampGainRange (PreampRole::host);
    // A gain of 1 is 0 dB, so the fallback range runs from 0 to 70 dB.
    CHECK (minimum == utils::Level { 1.0f });
    CHECK (decibelsOf (maximum) == Approx (70.0).margin (1e-4));
}

TEST_CASE ("Compression as compressor settings, and back, at each automatic-gain target")
{
    using autoGain::Target;

    struct Row
    {
        float percent;
        Target target;
        double thresholdDb;
        double makeUpDb;
    };

    // Threshold and make-up gain grow linearly in decibels with the percentage. The target sets
    // only the threshold at 100 %: -30, -24 or -21 dB. So 75 % for the camera is 0.75 * -21 =
    // -15.75 dB, while the make-up gain is 0.75 * 5 = 3.75 dB for either target.
    const Row rows[] = {
        { 75.0f, Target::camera, -15.75, 3.75 },
        { 75.0f, Target::defaultTarget, -22.5, 3.75 },
        { 0.0f, Target::stream, 0.0, 0.0 },
        { 100.0f, Target::defaultTarget, -30.0, 5.0 },
        { 100.0f, Target::stream, -24.0, 5.0 },
        { 100.0f, Target::camera, -21.0, 5.0 },
    };

    for (const auto& row : rows)
    {
        CAPTURE (row.percent, row.target);
        const auto parameters = enhance::makeCompressorParameters (enhance::CompressionAmount { row.percent }, row.target);

        CHECK (parameters.role == 0);
        CHECK (parameters.enable);
        CHECK (decibelsOf (parameters.threshold) == Approx (row.thresholdDb).margin (1e-4));
        CHECK (parameters.ratio == 4.0f);
        CHECK (decibelsOf (parameters.width) == Approx (3.0).margin (1e-4));
        CHECK (parameters.attack == std::chrono::milliseconds (10));
        CHECK (parameters.release == std::chrono::milliseconds (30));
        CHECK (decibelsOf (parameters.makeUpGain) == Approx (row.makeUpDb).margin (1e-4));

        // The way back needs the same target: -15.75 dB is 75 % for the camera but would be 52.5 %
        // on the default target's scale.
        CHECK (enhance::compressionFromThreshold (parameters.threshold, row.target).getValue() == Approx (row.percent).margin (1e-3));
    }

    // Thresholds beyond either end read as the end; silence reads as full compression.
    CHECK (enhance::compressionFromThreshold (levelOf (6.0), Target::defaultTarget).getValue() == 0.0f);
    // Without the clamp, -60 dB over a full scale of -30 dB would come out as 200 %.
    CHECK (enhance::compressionFromThreshold (levelOf (-60.0), Target::defaultTarget).getValue() == 100.0f);
    CHECK (enhance::compressionFromThreshold (utils::Level { 0.0f }, Target::camera).getValue() == 100.0f);
}

TEST_CASE ("Which firmware versions get a factory reset with their update")
{
    struct Row
    {
        std::optional<std::string> version;
        bool requested;
        bool reset;
    };

    // The limit lies between 1754.9 and 1755.0, and a request gives a reset whatever the version.
    // "1700.0.1" and "01700.0" would fall below the limit if they were parsed leniently; being
    // rejected as versions, they cause no reset.
    const Row rows[] = {
        { "1754.9", false, true },
        { "0.0", false, true },
        { "1755.0", false, false },
        { "1769.0", false, false },
        { "1769.0", true, true },
        // Anything but two plain numbers is not judged by its number.
        { "1.2.3", false, false },
        { "1700.0.1", false, false },
        { "01700.0", false, false },
        { "1700", false, false },
        { "abc", true, true },
        { "99999999999999999999999.0", false, false },
        { std::nullopt, false, false },
        { std::nullopt, true, true },
    };

    for (const auto& row : rows)
    {
        // The placeholder is only for the failure message; the function under test receives the
        // empty optional itself.
        CAPTURE (row.version.value_or ("(unreadable)"), row.requested);
        CHECK (deviceUpdate::needsFactoryReset (row.version, row.requested) == row.reset);
    }
}

TEST_CASE ("Only the Orbisel One and Two are supported")
{
    OrbiselDeviceSupport support;
    CHECK (support.isProductSupported (0x8216));
    CHECK (support.isProductSupported (0x8217));
    // makeMixerLayout lays this id out as a One, so getting a layout does not mean that a product
    // is supported.
    CHECK_FALSE (support.isProductSupported (0x8210));
    CHECK_FALSE (support.isProductSupported (0));
}
