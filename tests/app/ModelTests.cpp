/*
 * Checks Model from two sides: through its setters and getters, and through the juce::ValueTree
 * beneath them, which the tests read to pin down the stored form and edit to plant values the
 * setters would not write. Cases that need preamp, mixer or meter nodes call attachDevice first,
 * because those nodes come from the specification. A ValueTree is a handle to shared data, so an
 * edit through one reaches the model at once. Models are local to their test case, and Catch
 * reruns the body for each SECTION or generated row, so no state carries over. The last case
 * covers the tree builders' director on its own.
 */
#include "ModelTestSupport.h"

#include <orbisel/ValueTreeBuilder.h>

#include <catch2/catch.hpp>

#include <cmath>
#include <limits>

using namespace orbisel;
using namespace orbisel::test;

namespace
{
// getChildWithName returns the first match, so with two device nodes this is the older one.
// Without a device the result is an invalid tree, on which reads give void and which has no
// children to loop over.
juce::ValueTree deviceNode (const Model& model)
{
    return model.getValueTree().getChildWithName (deviceTreeConstant::deviceTreeType);
}

// Searches by the stored "index" property and not by child position, so it still finds a node
// after the children have been moved. When nothing matches, the caller gets an invalid tree.
juce::ValueTree roleNode (const Model& model, const juce::Identifier& type, int index)
{
    for (const auto& child : deviceNode (model))
        if (child.hasType (type) && static_cast<int> (child.getProperty ("index")) == index)
            return child;

    return {};
}
} // namespace

TEST_CASE ("A new model has no device and default values")
{
    Model model;
    // This handle shares the model's root node, so the child count at the end of the case sees
    // what the setters did in between.
    const auto tree = model.getValueTree();

    CHECK (tree.hasType ("Model"));
    REQUIRE (tree.getNumChildren() == 2);
    CHECK (tree.getChild (0).hasType ("Window"));
    CHECK (tree.getChild (1).hasType ("Preferences"));
    // The type is checked because a juce::var holding the int 0 would also convert to false.
    CHECK (tree.getChild (0).getProperty ("settingsIsVisible").isBool());
    CHECK (tree.isEquivalentTo (ApplicationTreeBuilder {}.build()));

    CHECK_FALSE (model.hasDevice());
    CHECK_FALSE (model.deviceSpecificationKnown());
    // With no device to read from, the gain falls back to unity, not to silence.
    CHECK (model.getPreampGainLevel (PreampRole::host).getGain() == 1.0f);
    CHECK_FALSE (model.isPreampMuted (PreampRole::host));
    CHECK (model.getColourScheme() == 0);
    CHECK (model.getLanguage() == Language::english);
    CHECK_FALSE (model.isDeviceUpdateInProgress());
    CHECK_FALSE (model.deviceNeedsUpdate());
    CHECK (model.getPreampRoles().empty());
    CHECK (model.getAutoGainTarget() == autoGain::Target::defaultTarget);
    CHECK (model.getDeviceType() == deviceConstants::DeviceType::orbiselOne);
    CHECK_FALSE (model.getEnhancePresetModel (PreampRole::host, 0).has_value());
    CHECK (model.getMeterLevels (MixerChannelRole::guest).empty());

    // Device setters without a device create nothing.
    model.setPreampMuted (PreampRole::host, true);
    model.setSpeakersMuted (true);
    model.setAutoGainTarget (autoGain::Target::camera);
    CHECK (tree.getNumChildren() == 2);
}

TEST_CASE ("Language reads as English unless it is an int naming a language")
{
    Model model;
    auto tree = model.getValueTree();

    // Written straight into the tree, because a var of the wrong type or out of range is what this
    // case is about.
    tree.setProperty ("language", 6, nullptr);
    CHECK (model.getLanguage() == Language::french);

    // The text "6" and the double 6.0 would both convert to 6, the value that just read as French,
    // yet they are rejected for their type. 99 and -1 have the right type but name no language.
    for (const auto& stored : { juce::var ("6"), juce::var (6.0), juce::var (99), juce::var (-1) })
    {
        tree.setProperty ("language", stored, nullptr);
        CHECK (model.getLanguage() == Language::english);
    }
}

TEST_CASE ("Gains are stored in decibels with -128 dB as silence")
{
    Model model;
    attachDevice (model);
    // Index 1 is the guest preamp, the one the setter below writes to. The handle stays valid
    // because changing a property does not replace the node.
    const auto preamp = roleNode (model, "Preamp", 1);

    struct Row
    {
        float gain;
        double storedDb;
        float readGain;
    };

    // About 4.03e-7, since -127.9 / 20 is -6.395. It lies just inside the range, so it must
    // survive as itself and not be rounded down to silence.
    const auto justAboveFloor = static_cast<float> (std::pow (10.0, -127.9 / 20.0));

    // The test body runs again from the top for each row; the _COPY form is needed because a row
    // uses the local justAboveFloor. A gain of 1.0e-7 is -140 dB and is raised to the -128 floor,
    // while zero, negative gains and NaN have no usable logarithm and land there too. 0.5 gives 20
    // * log10 (0.5) = -6.0206.
    const auto row = GENERATE_COPY (Row { 0.0f, -128.0, 0.0f },
                                    Row { 1.0e-7f, -128.0, 0.0f },
                                    Row { -0.5f, -128.0, 0.0f },
                                    Row { std::numeric_limits<float>::quiet_NaN(), -128.0, 0.0f },
                                    Row { 1.0f, 0.0, 1.0f },
                                    Row { justAboveFloor, -127.9, justAboveFloor },
                                    Row { 0.5f, -6.0206, 0.5f },
                                    Row { 2.0f, 6.0206, 2.0f });

    INFO ("gain " << row.gain);
    model.setPreampGainLevel (PreampRole::guest, utils::Level { row.gain });

    const auto stored = preamp.getProperty ("gainDb");
    CHECK (stored.isDouble());
    CHECK (static_cast<double> (stored) == Approx (row.storedDb).margin (1.0e-4));
    // Approx would accept a value a hair below -128, so the floor is checked separately as a hard
    // limit.
    CHECK (static_cast<double> (stored) >= -128.0);

    const auto readBack = model.getPreampGainLevel (PreampRole::guest).getGain();

    // Silence and unity must come back exactly. Other gains pass through a logarithm and a power,
    // so they are allowed a few float epsilons of rounding.
    if (row.readGain == 0.0f || row.readGain == 1.0f)
        CHECK (readBack == row.readGain);
    else
        CHECK (readBack == Approx (row.readGain).epsilon (4 * std::numeric_limits<float>::epsilon()));

    // The mixer channels use the same rule.
    model.setMixerGainLevel (MixerChannelRole::aux, utils::Level { row.gain });
    // Exact equality is fair here even for rounded gains, since the same conversion of the same
    // input gives the same float.
    CHECK (model.getMixerGainLevel (MixerChannelRole::aux).getGain() == readBack);
}

TEST_CASE ("Each auto-gain target reads back as itself")
{
    Model model;
    attachDevice (model);

    CHECK (model.getAutoGainTarget() == autoGain::Target::defaultTarget);
    // The target is stored as its level in decibels, not as an index, so the default appears as
    // -18.
    CHECK (static_cast<double> (deviceNode (model).getProperty ("autoGainTarget")) == -18.0);

    for (int i = 0; i < autoGain::Target::getCount(); ++i)
    {
        const auto target = *autoGain::Target::fromIndex (i);
        model.setAutoGainTarget (target);
        CHECK (model.getAutoGainTarget() == target);
    }

    // With the property gone, a plain conversion would give 0 dB. The getter has to fall back to
    // the default target instead.
    deviceNode (model).removeProperty ("autoGainTarget", nullptr);
    CHECK (model.getAutoGainTarget() == autoGain::Target::defaultTarget);

    // A raw variant that names no target throws and does not end up stored as a level.
    CHECK_THROWS_AS (model.setAutoGainTarget (static_cast<autoGain::Target::Variant> (3)), std::out_of_range);
}

TEST_CASE ("Meter levels round trip as a JSON array of gains")
{
    Model model;
    attachDevice (model);

    // Built as silence, one element per channel.
    CHECK (model.getMeterLevels (MixerChannelRole::bluetooth) == std::vector { utils::Level { 0.0f }, utils::Level { 0.0f } });
    CHECK (model.getMeterChannelLayout (MixerChannelRole::bluetooth) == MeterChannelLayout::stereo);
    CHECK (model.getMeterChannelLayout (MixerChannelRole::guest) == MeterChannelLayout::mono);

    // 0.123456789f has no short decimal form, so the exact comparison below fails if the JSON text
    // is written with too few digits.
    const std::vector levels { utils::Level { 0.5f }, utils::Level { 0.123456789f } };
    model.setMeterLevels (MixerChannelRole::bluetooth, levels);
    CHECK (model.getMeterLevels (MixerChannelRole::bluetooth) == levels);
    // Index 5 is the Bluetooth meter. The array has to stay on one line, whereas JUCE's default
    // JSON layout may spread over several.
    CHECK_FALSE (roleNode (model, "Meter", 5).getProperty ("levels").toString().containsChar ('\n'));

    // The guest preamp reads its mixer channel's meter.
    model.setMeterLevels (MixerChannelRole::guest, { utils::Level { 0.25f } });
    CHECK (model.getMeterLevels (PreampRole::guest) == std::vector { utils::Level { 0.25f } });

    SECTION ("every gain reads back exactly, one that is not a number as silence")
    {
        // The fixed seed makes the 200 extra gains the same on each run, so a failure can be
        // repeated.
        juce::Random random (32);
        // Besides ordinary values, the list holds the limits of float: the smallest normal number,
        // the smallest denormal and the largest finite value. A detour through decibels or
        // shortened decimals would lose some of them.
        std::vector<float> gains { 0.0f, 1.0f, 0.1f, 1.0f / 3.0f, 1e-7f, 1.17549435e-38f, 1.4e-45f, 3.4028235e38f, 123456.789f };

        for (int i = 0; i < 200; ++i)
            gains.push_back (random.nextFloat() * (random.nextBool() ? 1.0f : 1e-4f));

        for (const auto gain : gains)
        {
            CAPTURE (gain);
            model.setMeterLevels (MixerChannelRole::guest, { utils::Level { gain } });
            const auto read = model.getMeterLevels (MixerChannelRole::guest);
            REQUIRE (read.size() == 1);
            CHECK (read[0].getGain() == gain);
        }

        // JSON has no number for NaN or infinity. Both elements must still be there on reading, as
        // silence, so that the channel count stays at two.
        model.setMeterLevels (MixerChannelRole::bluetooth, { utils::Level { std::numeric_limits<float>::quiet_NaN() }, utils::Level { std::numeric_limits<float>::infinity() } });
        CHECK (model.getMeterLevels (MixerChannelRole::bluetooth) == std::vector { utils::Level { 0.0f }, utils::Level { 0.0f } });
    }

    SECTION ("three channels or none are not stereo")
    {
        // The layout follows the number of stored levels: exactly two is stereo, and three or none
        // falls back to mono. The specification's channel count does not hold it at stereo once
        // other levels are written.
        model.setMeterLevels (MixerChannelRole::bluetooth, { levels[0], levels[0], levels[0] });
        CHECK (model.getMeterChannelLayout (MixerChannelRole::bluetooth) == MeterChannelLayout::mono);
        model.setMeterLevels (MixerChannelRole::bluetooth, {});
        CHECK (model.getMeterChannelLayout (MixerChannelRole::bluetooth) == MeterChannelLayout::mono);
    }

    SECTION ("text that is not an array reads as no levels")
    {
        // These go around the setter to plant text it would not produce, among them an object, an
        // array cut short and a bare number. The getter must give an empty list for them and not a
        // partial one.
        for (const auto* text : { "", "{\"a\": 1}", "[0.5", "0.5" })
        {
            roleNode (model, "Meter", 5).setProperty ("levels", text, nullptr);
            CHECK (model.getMeterLevels (MixerChannelRole::bluetooth).empty());
        }
    }

    SECTION ("a channel without a meter has none")
    {
        // makeSpecification gives aux a mixer channel but no meter, so the write finds no node to
        // go to and must not create one.
        model.setMeterLevels (MixerChannelRole::aux, levels);
        CHECK (model.getMeterLevels (MixerChannelRole::aux).empty());
        CHECK (model.getMeterChannelLayout (MixerChannelRole::aux) == MeterChannelLayout::mono);
    }
}

TEST_CASE ("Update decisions follow encryption, firmware version and mass-storage mode")
{
    struct Row
    {
        bool encrypted;
        const char* version;
        bool msd;
        bool outdated;
        bool needsUpdate;
    };

    const auto row = GENERATE (Row { true, "1.2.3.4", false, true, true },
                               Row { true, "1.1.1769.0", false, false, false },
                               Row { true, "1769.0", false, false, false }, // matched from the end
                               Row { true, "", false, false, false },
                               Row { true, "1.1.1769.0", true, false, true },
                               Row { true, "1.2.3.4", true, true, true },
                               Row { false, "1.2.3.4", false, false, false },
                               Row { false, "1.2.3.4", true, false, true },
                               Row { false, "", true, false, true });

    INFO ("encrypted " << row.encrypted << ", version \"" << row.version << "\", MSD " << row.msd);

    DeviceIdentity identity;
    identity.productId = 0x8216;
    identity.firmwareIsEncrypted = row.encrypted;
    identity.firmwareVersion = row.version;
    identity.isInMsdMode = row.msd;

    Model model;
    // Only the identity is supplied, with no specification, so both decisions have to work as soon
    // as a device is added.
    model.addDevice (identity);
    CHECK (model.deviceFirmwareIsOutdated() == row.outdated);
    CHECK (model.deviceNeedsUpdate() == row.needsUpdate);
}

TEST_CASE ("addDevice writes the identity; a second device node is allowed and ignored")
{
    Model model;

    DeviceIdentity identity;
    identity.productId = static_cast<std::int32_t> (0x8217);
    identity.firmwareVersion = "1.0";
    model.addDevice (identity);

    const auto node = deviceNode (model);
    // The 32-bit product id is widened when stored, so the property must be an int64 var and not a
    // plain int.
    CHECK (node.getProperty ("productId").isInt64());
    CHECK (model.getDeviceType() == deviceConstants::DeviceType::orbiselTwo);
    CHECK (model.getFirmwareVersion() == "1.0");
    CHECK_FALSE (model.getDriverVersion().has_value());
    CHECK_FALSE (model.deviceSpecificationKnown());

    identity.productId = 0x8216;
    // An optional holding an empty string is not the same as no value: the first device has no
    // driver version, this one has an empty one, and the checks further down tell the two apart.
    identity.driverVersion = juce::String();
    model.addDevice (identity);
    // Window, Preferences and two device nodes make four. The getters keep answering from the
    // first device.
    CHECK (model.getValueTree().getNumChildren() == 4);
    CHECK (model.getDeviceType() == deviceConstants::DeviceType::orbiselTwo);

    // Removes the first device node only, which makes the second the one that is read. Its type
    // equals the fallback used without a device, so it is the driver version check that proves the
    // second node is in use.
    model.removeDevice();
    CHECK (model.getDeviceType() == deviceConstants::DeviceType::orbiselOne);
    REQUIRE (model.getDriverVersion().has_value()); // present but empty
    CHECK (model.getDriverVersion()->isEmpty());

    model.removeDevice();
    CHECK_FALSE (model.hasDevice());
    // Calling it with no device left must simply do nothing.
    model.removeDevice();
}

TEST_CASE ("setDeviceSpecification rebuilds the device node and drops stale properties")
{
    Model model;
    attachDevice (model);

    REQUIRE (model.deviceSpecificationKnown());
    CHECK (model.getPreampRoles() == std::set<PreampRole> { PreampRole::host, PreampRole::guest });
    CHECK (model.getDriverVersion() == juce::String ("4.2"));

    const auto device = deviceNode (model);
    // Two preamps, seven mixer channels and two meters, in that order: positions 0 to 1, 2 to 8
    // and 9 to 10. The child checks below rely on this layout.
    REQUIRE (device.getNumChildren() == 2 + 7 + 2);
    CHECK (device.getChild (0).hasType ("Preamp"));
    CHECK (device.getChild (0).getNumChildren() == 4);
    CHECK (device.getChild (0).getChild (3).getNumProperties() == 1); // "index" alone
    CHECK (device.getChild (2).hasType ("MixerChannel"));
    CHECK (device.getChild (9).hasType ("Meter"));

    // These calls move values away from their defaults, so that the checks after the second
    // specification can tell a real reset from values that were never changed.
    model.setSpeakersMuted (true);
    model.setPreampMuted (PreampRole::host, true);
    model.setPreampGainLevel (PreampRole::host, utils::Level { 0.5f });
    model.setAutoGainTarget (autoGain::Target::camera);
    model.requestFactoryDefaults();
    // Kept so that the node can be compared by identity later. Comparing two ValueTrees with ==
    // asks whether they are the same node, not whether their contents match.
    const auto oldPreamp = roleNode (model, "Preamp", 0);

    Log log;
    RecordingListener listener { log };
    model.addListener (&listener);
    // Anything recorded while the listener was being added is left out of the comparison.
    log.clear();

    // Differs from the first specification in product id, preamps and driver version, so the
    // rebuild has to replace, drop and remove something.
    auto spec = makeSpecification (0x8216);
    spec.preamps = { PreampRole::host };
    spec.identity.driverVersion.reset();
    model.setDeviceSpecification (spec);

    CHECK_FALSE (model.speakersMuted());
    CHECK_FALSE (model.isFactoryDefaultRequested());
    CHECK_FALSE (model.isPreampMuted (PreampRole::host));
    CHECK (model.getPreampGainLevel (PreampRole::host).getGain() == 1.0f);
    CHECK (model.getAutoGainTarget() == autoGain::Target::defaultTarget);
    CHECK_FALSE (model.getDriverVersion().has_value());
    CHECK (model.getDeviceType() == deviceConstants::DeviceType::orbiselOne);
    CHECK (model.getPreampRoles() == std::set<PreampRole> { PreampRole::host });
    // Equal index but another node: the preamp was built anew, so handles taken before a new
    // specification no longer belong to the model's tree.
    CHECK (roleNode (model, "Preamp", 0) != oldPreamp);
    CHECK (model.deviceSpecificationKnown());
    CHECK (model.isDeviceUpdateInProgress()); // a root property, untouched

    // Stale properties go (each one notifying); the flag goes and comes back; the new role nodes
    // themselves say nothing.
    std::sort (log.begin(), log.end());
    // Sorting leaves the order of callbacks open but still checks how often each one came. The
    // host preamp's mute and gain went back to default too, yet without a callback, because their
    // node was replaced and not edited.
    CHECK (log == Log { "autoGainTargetChanged", "deviceSpecificationChanged", "deviceSpecificationChanged", "speakerMuteChanged" });

    // The listener is declared after the model and so is destroyed first; without this call the
    // model would be left holding a dangling pointer.
    model.removeListener (&listener);
}

TEST_CASE ("requestFactoryDefaults marks an update in progress, also without a device")
{
    Model model;
    // The update flag sits on the root and can be set without a device, while the factory-default
    // flag belongs to the device node and so stays false.
    model.requestFactoryDefaults();
    CHECK (model.isDeviceUpdateInProgress());
    CHECK_FALSE (model.isFactoryDefaultRequested());

    // Ends the update begun above, so that the last check sees the flag set by the second request
    // and not one left over from the first.
    model.finishDeviceUpdate();
    attachDevice (model);
    model.requestFactoryDefaults();
    CHECK (model.isFactoryDefaultRequested());
    CHECK (model.isDeviceUpdateInProgress());
}

TEST_CASE ("Per-preamp values, the exit status and the preset views")
{
    Model model;
    attachDevice (model);

    model.startAutoGain (PreampRole::guest);
    CHECK (model.isAutoGainInProgress (PreampRole::guest));
    CHECK_FALSE (model.isAutoGainInProgress (PreampRole::host));

    // Stopping does two things: it ends the progress state and stores the outcome, which stays
    // readable afterwards.
    model.stopAutoGain (PreampRole::guest, AutoGainExitStatus::cancelled);
    CHECK_FALSE (model.isAutoGainInProgress (PreampRole::guest));
    CHECK (model.getAutoGainExitStatus (PreampRole::guest) == AutoGainExitStatus::cancelled);

    model.startAutoGain (PreampRole::guest); // keeps the last outcome
    CHECK (model.getAutoGainExitStatus (PreampRole::guest) == AutoGainExitStatus::cancelled);

    model.setEnhancePresetIndex (PreampRole::host, 3);
    CHECK (model.getEnhancePresetIndex (PreampRole::host) == 3);
    CHECK (model.getPreampName (PreampRole::guest) == "Guest");
    CHECK (model.getMixerChannelName (MixerChannelRole::loopback2) == "Loopback 2");

    const auto view = model.getEnhancePresetModel (PreampRole::guest, 2);
    REQUIRE (view.has_value());
    CHECK (view->getName() == "Warm");
    CHECK (view->getPreampRole() == PreampRole::guest);
    // A preamp has four preset nodes, 0 to 3, so index 4 is the first without a view.
    CHECK_FALSE (model.getEnhancePresetModel (PreampRole::guest, 4).has_value());

    // A preset node re-numbered to an index that names no factory preset gets no view.
    roleNode (model, "Preamp", 1).getChild (0).setProperty ("index", 9, nullptr);
    CHECK_FALSE (model.getEnhancePresetModel (PreampRole::guest, 9).has_value());
}

TEST_CASE ("Role nodes are found by their index, not their position")
{
    Model model;
    attachDevice (model);

    // A handle to the live node, so moving children here reorders the model's own tree.
    auto device = deviceNode (model);
    device.moveChild (1, 0, nullptr); // guest first now
    model.setPreampMuted (PreampRole::host, true);
    // The host node now sits second but keeps index 0. A lookup by position would have muted the
    // guest.
    CHECK (static_cast<bool> (device.getChild (1).getProperty ("isMuted")));
    CHECK_FALSE (model.isPreampMuted (PreampRole::guest));

    // A node whose index names no role counts as the first role.
    device.getChild (0).setProperty ("index", 7, nullptr);
    // Child 0 is the guest's node, which now reads as host. Two nodes therefore give the same
    // role, and the set merges them into one.
    CHECK (model.getPreampRoles() == std::set<PreampRole> { PreampRole::host });
}

TEST_CASE ("The analytics model is made over one Analytics node, on first request")
{
    using Consent = kestrane::analytics::Model::Consent;

    Model model;
    CHECK (model.getValueTree().getNumChildren() == 2);

    // The first request adds the node as a third child of the root, so this getter changes the
    // tree and repeated calls must not add more.
    auto first = model.getAnalyticsModel();
    CHECK (first.getTree().hasType ("Analytics"));
    CHECK (first.getTree().getParent() == model.getValueTree());
    CHECK (model.getValueTree().getNumChildren() == 3);

    // A second request shares the node, so an answer given through one view reads in the other.
    auto second = model.getAnalyticsModel();
    CHECK (second.getTree() == first.getTree());
    first.setConsent (Consent::granted);
    CHECK (second.getConsent() == Consent::granted);
    CHECK (model.getValueTree().getNumChildren() == 3);

    // The "Preferences" flags are not the consent the program acts on.
    CHECK_FALSE (static_cast<bool> (model.getValueTree().getChildWithName ("Preferences").getProperty ("userAnalyticsConsent")));
}

TEST_CASE ("The builder director holds one builder at a time")
{
    // Counts its own destruction in an int owned by the test, which shows when the director lets
    // go of a builder. The tree itself is borrowed from WindowTreeBuilder, so a "Window" result
    // proves this builder was used.
    struct CountingBuilder : ValueTreeBuilder
    {
        explicit CountingBuilder (int& deletionsToUse)
            : deletions (deletionsToUse)
        {
        }
        ~CountingBuilder() override
        {
            ++deletions;
        }
        juce::ValueTree build() override
        {
            return WindowTreeBuilder {}.build();
        }
        int& deletions;
    };

    // Declared before the director so that it outlives any builder the director still owns, whose
    // destructor writes to it.
    int deletions = 0;
    ValueTreeBuilder::Director director;
    // With no builder set, build() must return an invalid tree and not dereference a null pointer.
    CHECK_FALSE (director.build().isValid());

    director.setBuilder (std::make_unique<CountingBuilder> (deletions));
    CHECK (director.build().hasType ("Window"));

    // Setting a new builder destroys the old one straight away, so the count is 1 before build()
    // is called again.
    director.setBuilder (std::make_unique<PreferencesTreeBuilder>());
    CHECK (deletions == 1);

    const auto preferences = director.build();
    CHECK (preferences.hasType ("Preferences"));
    // The order in which the properties were added is part of what is checked, not just their
    // presence.
    CHECK (preferences.getPropertyName (0) == juce::Identifier ("userAnalyticsConsent"));
    CHECK (preferences.getPropertyName (1) == juce::Identifier ("userAnalyticsConsentKnown"));
}
