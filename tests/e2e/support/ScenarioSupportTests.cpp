// The scenarios' own fixtures, checked apart from the catalogue so that the program's list of
// scenarios holds the catalogue and nothing else.

#include <test/Accessibility.h>
#include <test/CheckedVector.h>
#include <test/ComponentFixture.h>
#include <test/MockModelListener.h>
#include <test/StubComponents.h>
#include <test/StubDevices.h>
#include <test/TextForms.h>

#include <MessageLoop.h>

#include <orbisel/AutoGainTarget.h>
#include <orbisel/EnhancePresets.h>
#include <orbisel/widgets/Button.h>
#include <utils/Bounded.h>

#include <catch2/catch.hpp>

namespace
{
// True when at least one of the listed callbacks has been received. A flag added to the mock has
// to be added here too, or the checks for "no flag" will not notice it.
bool anyFlag (const test::MockModelListener& l)
{
    return l.receivedDeviceSpecificationChangedCallback || l.receivedDeviceRemovedCallback || l.receivedDeviceUpdateStartedCallback
           || l.receivedSettingsPanelVisibilityCallback || l.receivedMixerGainCallback || l.receivedMixerMuteCallback
           || l.receivedPreampGainCallback || l.receivedAutoGainCallback || l.receivedPreampEnhanceCallback || l.receivedEnhancePresetCallback
           || l.receivedPreampMuteCallback || l.receivedPhantomPowerCallback || l.receivedEnhanceEditPanelVisibilityCallback
           || l.receivedSpeakerMuteCallback || l.receivedMeterClipIndicatorsClearedCallback;
}
} // namespace

TEST_CASE ("A mock model listener starts with every flag false, and a device being added sets none")
{
    test::MockModelListener listener;
    CHECK_FALSE (anyFlag (listener));

    orbisel::Model model;
    model.addListener (&listener);
    // Adding a device is checked apart from setting its specification: only the second of these
    // two steps is expected to raise a flag.
    model.addDevice (test::makeStubOrbiselOneIdentity());
    CHECK_FALSE (anyFlag (listener));

    model.setDeviceSpecification (test::makeStubOrbiselOneSpecification());
    CHECK (listener.receivedDeviceSpecificationChangedCallback);
    model.removeDevice();
    CHECK (listener.receivedDeviceRemovedCallback);
    // The model was given the listener's address, so the listener is taken out again before the
    // end of the scope.
    model.removeListener (&listener);
}

TEST_CASE ("The stub devices describe the two models")
{
    const auto one = test::makeStubOrbiselOneSpecification();
    const auto two = test::makeStubOrbiselTwoSpecification();
    using orbisel::MixerChannelRole;

    CHECK (one.identity == test::makeStubOrbiselOneIdentity());
    CHECK (one.identity.serialNumber == "StubOrbiselOne");
    CHECK (one.identity.productId == 0x8216);
    CHECK (two.identity.serialNumber == "StubOrbiselTwo");
    CHECK (two.identity.productId == 0x8217);

    // The versions and the two state flags are the same for both stubs; only the serial number and
    // product id checked above tell them apart.
    for (const auto* identity : { &one.identity, &two.identity })
    {
        CHECK (identity->firmwareVersion == "firmwareVersion");
        CHECK (identity->driverVersion == juce::String ("driverVersion"));
        CHECK (identity->firmwareIsEncrypted);
        CHECK_FALSE (identity->isInMsdMode);
    }

    CHECK (one.preamps == std::set<orbisel::PreampRole> { orbisel::PreampRole::host });
    CHECK (two.preamps == std::set<orbisel::PreampRole> { orbisel::PreampRole::host, orbisel::PreampRole::guest });
    CHECK (one.mixerChannels == std::set<MixerChannelRole> { MixerChannelRole::host, MixerChannelRole::loopback1, MixerChannelRole::loopback2, MixerChannelRole::aux, MixerChannelRole::showMix });
    // Two more than the five channels of the first model.
    CHECK (two.mixerChannels.size() == 7);

    const std::unordered_map<MixerChannelRole, std::int32_t> oneCounts { { MixerChannelRole::host, 1 }, { MixerChannelRole::loopback1, 2 }, { MixerChannelRole::loopback2, 2 }, { MixerChannelRole::aux, 2 }, { MixerChannelRole::showMix, 2 } };
    // Compares the whole map, so a missing role, an extra role or a wrong count each fail. The
    // host has one meter channel and the other four roles have two.
    CHECK (one.meterChannelCounts == oneCounts);
    CHECK (two.meterChannelCounts.at (MixerChannelRole::guest) == 1);
    CHECK (two.meterChannelCounts.at (MixerChannelRole::bluetooth) == 2);
}

TEST_CASE ("A stub identity needs an update until its firmware version is the application's")
{
    orbisel::Model model;
    auto identity = test::makeStubOrbiselOneIdentity();

    model.addDevice (identity);
    // The stub's firmware version is the plain text "firmwareVersion", which does not equal the
    // embedded version.
    CHECK (model.deviceNeedsUpdate());

    // The device is taken out and added again, so that the second check sees an identity that
    // differs from the first only in its firmware version.
    model.removeDevice();
    identity.firmwareVersion = orbisel::firmwareConstant::embeddedFirmwareVersion;
    model.addDevice (identity);
    CHECK_FALSE (model.deviceNeedsUpdate());
}

TEST_CASE ("Accessibility queries report no handler for a component without a window, and for one marked not accessible")
{
    juce::Component loose;
    loose.setTitle ("Own title");
    // JUCE creates accessibility handlers only for components inside a native window, so this one
    // has none however it is set up. The role query then answers "unspecified" instead of failing.
    CHECK_FALSE (test::componentIsAccessible (loose));
    CHECK (test::getComponentAccessibilityRole (loose) == juce::AccessibilityRole::unspecified);
    // The title is read even though there is no handler, so a title alone does not show that a
    // component is accessible.
    CHECK (test::componentHasTitle (loose));
    loose.setTitle ({});
    CHECK_FALSE (test::componentHasTitle (loose));

    juce::Component window;
    juce::TextButton pressable ("Press");
    auto* button = &pressable;
    juce::Component hidden;
    window.addAndMakeVisible (button);
    window.addAndMakeVisible (hidden);
    window.setBounds (0, 0, 100, 100);
    // Gives the parent a native window, and with it handlers for the children. All the checks up
    // to removeFromDesktop() depend on it.
    window.addToDesktop (0);

    CHECK (test::componentIsAccessible (*button));
    CHECK (test::getComponentAccessibilityRole (*button) == juce::AccessibilityRole::button);
    // No title was set on the button: its text serves as one.
    CHECK (test::componentHasTitle (*button));
    // A plain component has a handler whose role is "unspecified", the same answer as for no
    // handler at all. Only componentIsAccessible tells the two cases apart.
    CHECK (test::getComponentAccessibilityRole (hidden) == juce::AccessibilityRole::unspecified);
    CHECK (test::componentIsAccessible (hidden));

    hidden.setAccessible (false);
    CHECK_FALSE (test::componentIsAccessible (hidden));

    // Closes the native window while the parent and its children are all still alive.
    window.removeFromDesktop();
}

TEST_CASE ("Assertion messages print roles and target variants as numbers, levels and percentages in their stream form, other values as {?}")
{
    // The inner braces only name the value. What is printed is the number of the role and not its
    // name.
    CHECK (Catch::Detail::stringify (orbisel::PreampRole { orbisel::PreampRole::guest }) == "1");
    CHECK (Catch::Detail::stringify (orbisel::MixerChannelRole { orbisel::MixerChannelRole::showMix }) == "6");
    CHECK (Catch::Detail::stringify (utils::Level { 1.0f }) == "0dB (1)");
    // A level prints its decibels with the gain in brackets. A gain of 0 has no finite decibel
    // value and prints as -128dB, and a vector prints its elements in the same form.
    CHECK (Catch::Detail::stringify (std::vector<utils::Level> { utils::Level { 1.0f }, utils::Level { 0.0f } }) == "{ 0dB (1), -128dB (0) }");
    CHECK (Catch::Detail::stringify (juce::String ("Host")) == "Host");
    // create() returns an optional. Taken out of it, the percentage prints as 90.5, while the
    // optional itself, further down, prints as {?}.
    CHECK (Catch::Detail::stringify (*utils::Percentage::create (90.5f)) == "90.5");
    CHECK (Catch::Detail::stringify (orbisel::autoGain::Target::Variant::camera) == "2");
    // Values without a text form of their own.
    CHECK (Catch::Detail::stringify (utils::Percentage::create (90.0f)) == "{?}");
    // The target as a whole has no text form, although its variant, checked above, prints as a
    // number.
    CHECK (Catch::Detail::stringify (orbisel::autoGain::Target {}) == "{?}");
    CHECK (Catch::Detail::stringify (orbisel::enhance::CompressionAmount { *utils::Percentage::create (50.0f) }) == "{?}");
    CHECK (Catch::Detail::stringify (juce::Point<int> { 1, 2 }) == "{?}");
}

TEST_CASE ("A checked result fails the assertion that reads past its end, without reading")
{
    const test::CheckedVector<int> result ({ 7, 8 });
    CHECK (result[1] == 8);
    // Index 2 is the first one past the end of two elements. Because the access throws, Catch
    // fails the assertion it stands in and reports the index and the size.
    CHECK_THROWS_WITH (result[2], "element 2 asked of a result of 2");
}

namespace
{
/** A component that keeps the model handle its factory was given. */
struct ModelHolder : public juce::Component
{
    explicit ModelHolder (const orbisel::Model& modelToKeep)
        : model (modelToKeep)
    {
    }

    // Held by value: a copy of the handle refers to the same tree, which the test on shared models
    // relies on.
    orbisel::Model model;
};

// Goes by the type of the current default, so it is true for whichever instance of the
// application's look and feel is installed.
bool applicationLookAndFeelIsDefault()
{
    return dynamic_cast<orbisel::LookAndFeel*> (&juce::LookAndFeel::getDefaultLookAndFeel()) != nullptr;
}
} // namespace

TEST_CASE ("A component fixture puts its component on the desktop under the application's look and feel, for as long as it lives")
{
    {
        // The inner block ends the fixture's life, so the checks after it see what its destructor
        // leaves behind.
        test::ComponentFixture<test::StubPanel> fixture;
        REQUIRE (fixture.component != nullptr);
        CHECK (fixture.component->isOnDesktop());
        // Compares addresses: the default has to be this fixture's own object, not just one of the
        // same type.
        CHECK (&juce::LookAndFeel::getDefaultLookAndFeel() == &fixture.lookAndFeel);

        // Handlers exist inside the fixture, except for a component marked not accessible.
        auto* headerButton = fixture.component->getHeaderButton();
        // Also fails for a null pointer, which matters because the lines below dereference the
        // button.
        REQUIRE (dynamic_cast<orbisel::PushButton*> (headerButton) != nullptr);
        CHECK (test::componentIsAccessible (*fixture.component));
        CHECK (test::componentIsAccessible (*headerButton));
        headerButton->setAccessible (false);
        CHECK_FALSE (test::componentIsAccessible (*headerButton));
    }

    CHECK_FALSE (applicationLookAndFeelIsDefault());
    // The count covers the whole process, so a window left open by another test would show up here
    // too.
    CHECK (juce::Desktop::getInstance().getNumComponents() == 0);
}

TEST_CASE ("Component fixtures built on one model share its tree")
{
    // The factory may take the model by constant reference.
    test::ComponentFixture<ModelHolder> first ([] (const orbisel::Model& model) { return std::make_unique<ModelHolder> (model); });
    // Built on the first fixture's model, while the fixture after it is given none and so makes
    // its own. This factory takes the model by value, which has to work as well as the constant
    // reference above.
    test::ComponentFixture<ModelHolder> second (first.model, [] (orbisel::Model model) { return std::make_unique<ModelHolder> (model); });
    test::ComponentFixture<ModelHolder> apart ([] (orbisel::Model model) { return std::make_unique<ModelHolder> (model); });

    const juce::Identifier mark { "fixtureMark" };
    // Set only after all three fixtures are built. A tree that had been copied during construction
    // would not show the mark, so seeing it proves that the tree is shared.
    first.model.getValueTree().setProperty (mark, 7, nullptr);

    CHECK (second.component->model.getValueTree().getProperty (mark) == juce::var (7));
    CHECK (first.component->model.getValueTree().getProperty (mark) == juce::var (7));
    // The fixture with its own model must not see the mark; otherwise all fixtures would share one
    // tree and the checks above would prove nothing.
    CHECK_FALSE (apart.component->model.getValueTree().hasProperty (mark));
}

TEST_CASE ("A component fixture without a component fails at once, with nothing left on the desktop")
{
    using Fixture = test::ComponentFixture<juce::Component>;

    // An empty std::function throws this when it is called, so the missing factory shows up while
    // the fixture is being built.
    CHECK_THROWS_AS (Fixture (Fixture::Factory {}), std::bad_function_call);
    // Here the factory can be called but returns a null pointer, which the fixture reports with a
    // message of its own.
    CHECK_THROWS_WITH (Fixture ([] (orbisel::Model) { return std::unique_ptr<juce::Component> {}; }), "The component factory made no component");
    // Both constructions ended in an exception, so whatever they had set up by then, a window or
    // the default look and feel, has to be undone already.
    CHECK (juce::Desktop::getInstance().getNumComponents() == 0);
    CHECK_FALSE (applicationLookAndFeelIsDefault());
}
