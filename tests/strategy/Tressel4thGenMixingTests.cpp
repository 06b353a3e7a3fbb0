/*
 * Checks the mixer, output-level and hardware-control helpers as plain functions, with no device
 * or emulator. The mixer functions take a list of input states and return either gains or a
 * changed copy wrapped in an optional, so the tests chain results from one call into the next.
 * HardwareControlTracker is the exception: it remembers earlier reports, and the order of calls
 * within a section decides what counts as a change.
 */
#include "ada/strategies/tressel4/Tressel4thGenMixing.h"

#include <catch2/catch.hpp>

#include <cmath>

using namespace ada;

namespace
{
// Sets level and pan and leaves the mute and solo fields at their defaults.
MixerInputState at (float levelDb, float pan = 0.0f)
{
    MixerInputState s;
    s.levelDb = levelDb;
    s.pan = pan;
    return s;
}

std::vector<int> effectiveMutes (const MixState& states)
{
    std::vector<int> result;
    for (const auto& s : states)
        result.push_back (s.effectiveMute);
    return result;
}
} // namespace

TEST_CASE ("The mixer's pan law", "[tressel4][mixer]")
{
    struct Case
    {
        MixerInputState state;
        float left, right;
    };

    // The linear gain of -128 dB: 10^(-128/20) = 10^-6.4, about 4e-7.
    const float tiny = std::pow (10.0f, -6.4f);
    // Just the effective mute is set, which shows that the gain law goes by it and not by the
    // input's own mute.
    auto muted = at (0.0f);
    muted.effectiveMute = 1;

    // GENERATE_COPY is needed because the rows use the locals tiny and muted. A centred input gets
    // 0.7071 on both sides; at -6 dB that is multiplied by 0.5012, giving about 0.354.
    const auto c = GENERATE_COPY (values<Case> ({
        { at (0.0f, 0.0f), 0.70710678f, 0.70710678f },
        { at (0.0f, 1.0f), 0.0f, 1.0f },
        { at (0.0f, -1.0f), 1.0f, 0.0f },
        { at (0.0f, 2.0f), 0.0f, 1.0f }, // clamped
        { at (-6.0f, 0.0f), 0.70710678f * 0.50118723f, 0.70710678f * 0.50118723f },
        { at (-128.0f, 1.0f), 0.0f, tiny }, // -128 dB is still a (tiny) gain in the law
        { at (-129.0f, 0.0f), 0.0f, 0.0f },
        { muted, 0.0f, 0.0f },
    }));

    const auto gains = tressel4::mixerGainLaw ({ c.state });
    REQUIRE (gains.size() == 1);
    CHECK (gains[0].first == Approx (c.left).margin (1e-6));
    // The right side needs the tighter margin: tiny is about 4e-7 and would pass as zero under the
    // left side's 1e-6.
    CHECK (gains[0].second == Approx (c.right).margin (1e-9));
}

TEST_CASE ("Mixer input states convert to and from the device's form", "[tressel4][mixer]")
{
    SECTION ("stored pans read as two decimals from -1 to 1")
    {
        // The two halves have different ends, 127 on the right and -128 on the left, which is why
        // 64 reads as 0.51 but -64 as exactly -0.5.
        const auto [stored, pan] = GENERATE (table<int, float> ({ { 127, 1.0f }, { 0, 0.0f }, { -128, -1.0f }, { 64, 0.51f }, { -64, -0.5f } }));
        // The var made from this pointer shares ownership by reference count, so nothing here
        // deletes it.
        auto* object = new juce::DynamicObject();
        object->setProperty ("pan", stored);
        CHECK (mixerInputStateFromVar (juce::var (object)).pan == Approx (pan).margin (1e-6));
    }

    SECTION ("pans are written back as the device holds them")
    {
        const auto [pan, stored] = GENERATE (table<float, double> ({ { 0.0f, 0.0 }, { 1.0f, 127.0 }, { -1.0f, -128.0 } }));
        CHECK ((double) mixerInputStateToVar (at (0.0f, pan))["pan"] == Approx (stored));
    }

    SECTION ("a whole state survives the round trip; missing fields are silence, centred, unmuted")
    {
        // The comparison is exact, so the pan is one that survives storage: 1.0 is written as 127
        // and read back as 1.0.
        MixerInputState state { -12.0f, 1.0f, 1, 0, 1 };
        CHECK (mixerInputStateFromVar (mixerInputStateToVar (state)) == state);
        CHECK (mixerInputStateFromVar (juce::var (new juce::DynamicObject())) == MixerInputState {});
    }
}

TEST_CASE ("Solo and mute keep every input's effective mute", "[tressel4][mixer]")
{
    // The setters leave their argument alone and return a new state, so a later step may start
    // from any earlier one. The second solo below starts from muted, where input 0 still has its
    // own mute.
    const MixState three (3);

    auto soloed = setMixerInputSolo (three, 1, 1);
    REQUIRE (soloed);
    CHECK (effectiveMutes (*soloed) == std::vector<int> { 1, 0, 1 });

    // Muting an input while another is soloed silences it; unmuting leaves it silent.
    auto muted = setMixerInputMute (*soloed, 0, 1);
    REQUIRE (muted);
    CHECK (effectiveMutes (*muted) == std::vector<int> { 1, 0, 1 });
    auto unmuted = setMixerInputMute (*muted, 0, 0);
    CHECK (effectiveMutes (*unmuted) == std::vector<int> { 1, 0, 1 });

    // A second solo: both soloed inputs play.
    auto both = setMixerInputSolo (*muted, 2, 1);
    CHECK (effectiveMutes (*both) == std::vector<int> { 1, 0, 0 });

    // No solo left: every input follows its own mute.
    auto none = setMixerInputSolo (*setMixerInputSolo (*both, 1, 0), 2, 0);
    CHECK (effectiveMutes (*none) == std::vector<int> { 1, 0, 0 });
    // Input 0 kept its own mute through both solos, and that is why it stays silent once they are
    // gone.
    CHECK ((*none)[0].mute == 1);

    SECTION ("an input outside the mix fails and changes nothing")
    {
        // Valid indices are 0 to 2 here; anything else returns an empty optional, also when it is
        // the second input of a pair.
        CHECK_FALSE (setMixerInputMute (three, 3, 1));
        CHECK_FALSE (setMixerInputSolo (three, -1, 1));
        CHECK_FALSE (tressel4::applyLinkedPairBalance (three, 0, 3));
    }
}

TEST_CASE ("A linked pair's pan is a balance", "[tressel4][mixer]")
{
    // sin(22.5 degrees) is about 0.3827, or -8.34 dB. Panning to one side attenuates the opposite
    // input and leaves the near one at its level; at the full 1.0 the far one gets -128 dB.
    const auto [pan, leftDb, rightDb] = GENERATE (table<float, float, float> ({
        { 0.5f, 20.0f * std::log10 (std::sin (0.25f * 1.5707963f)), 0.0f }, // about -8.3 dB on the left
        { -0.5f, 0.0f, 20.0f * std::log10 (std::sin (0.25f * 1.5707963f)) },
        { 0.0f, 0.0f, 0.0f },
        { 1.0f, -128.0f, 0.0f },
    }));

    // The second input's own pan of 0.3 has no effect: the balance comes from the first, and the
    // pair ends up hard left and hard right.
    const auto balanced = tressel4::applyLinkedPairBalance ({ at (0.0f, pan), at (0.0f, 0.3f) }, 0, 1);
    REQUIRE (balanced);
    CHECK ((*balanced)[0].pan == -1.0f);
    CHECK ((*balanced)[1].pan == 1.0f);
    CHECK ((*balanced)[0].levelDb == Approx (leftDb).margin (1e-3));
    CHECK ((*balanced)[1].levelDb == Approx (rightDb).margin (1e-3));
}

TEST_CASE ("The main output level is stored as whole decibels from -127 to 0", "[tressel4][settings]")
{
    // Halves go to the even number, so -6.5 is stored as -6 and -7.5 as -8. Values outside the
    // range are clamped: 3 becomes 0 and -200 becomes -127.
    const auto [decibels, stored] = GENERATE (table<double, int> ({ { 3.0, 0 }, { 0.0, 0 }, { -6.5, -6 }, { -7.5, -8 }, { -6.4, -6 }, { -200.0, -127 } }));
    CHECK (tressel4::outputVolumeFromLevel (utils::Level (utils::Decibels { decibels })) == stored);
    CHECK (tressel4::outputVolumeFromLevel (utils::Level (0.0f)) == -127);
    // A stored value below the range reads as silence, a gain of exactly zero.
    CHECK (tressel4::levelFromOutputVolume (-128).getGain() == 0.0f);
}

TEST_CASE ("Hardware controls raise events only for real changes", "[tressel4][controls]")
{
    // Catch2 runs the test case anew for each section, so every section starts with a fresh
    // tracker.
    tressel4::HardwareControlTracker tracker;

    SECTION ("button counters")
    {
        CHECK (tracker.countButtonPresses (3, 2) == std::vector<HardwareControlEvent> (2, ButtonClicked { 3 }));
        CHECK (tracker.countButtonPresses (3, 2).empty());
        CHECK (tracker.countButtonPresses (3, 1).empty()); // a drop keeps the higher count
        // The count kept was 2, not the 1 just reported, so 3 means one new press.
        CHECK (tracker.countButtonPresses (3, 3).size() == 1);
        CHECK (tracker.countButtonPresses (0, 1).size() == 1); // the counters start at zero

        // A counter that jumps is followed, with a burst of at most a few clicks.
        CHECK (tracker.countButtonPresses (3, 250).size() == (std::size_t) tressel4::HardwareControlTracker::maxPressesPerReport);
        // The tracker stored 250 even though it reported fewer clicks, so the next report counts
        // from there.
        CHECK (tracker.countButtonPresses (3, 251).size() == 1);
    }

    SECTION ("bounded knobs")
    {
        auto* report = new juce::DynamicObject();
        report->setProperty ("potId", 1);
        report->setProperty ("currentWiper", 100);
        const juce::var value (report);

        CHECK (tracker.readPotChange (value) == HardwareControlEvent { BoundedRotaryKnobPositionChanged { 1, 0, 4095, 100 } });
        CHECK_FALSE (tracker.readPotChange (value));
    }

    SECTION ("continuous knobs")
    {
        const auto report = [] (int polar, int arc, int wiper) {
            auto* object = new juce::DynamicObject();
            object->setProperty ("potId", 2);
            object->setProperty ("polar", polar);
            object->setProperty ("wiper1", wiper);
            object->setProperty ("wiper2", wiper + 1);
            object->setProperty ("arclength", arc);
            return juce::var (object);
        };

        const auto knob = tressel4::continuousPotFromVar (report (90, -5, 7));
        // The report gives degrees and the event radians: 90 becomes about 1.5708. The sign of the
        // arc length gives the direction.
        CHECK (knob.angle == Approx (1.5708f).margin (1e-4));
        CHECK (knob.direction == ContinuousRotaryKnobAngleChanged::turnedDown);
        CHECK (tressel4::continuousPotFromVar (report (90, 0, 7)).direction == ContinuousRotaryKnobAngleChanged::noMovement);
        CHECK (tressel4::continuousPotFromVar (report (90, 7, 7)).direction == ContinuousRotaryKnobAngleChanged::turnedUp);

        // The first report counts as a change. After that the angle alone decides: new wiper
        // values at 90 raise nothing, a move to 91 does.
        CHECK (tracker.readContinuousPotChange (report (90, 5, 7)));
        CHECK_FALSE (tracker.readContinuousPotChange (report (90, 5, 9))); // same angle, other wipers
        CHECK (tracker.readContinuousPotChange (report (91, 5, 9)));
    }
}
