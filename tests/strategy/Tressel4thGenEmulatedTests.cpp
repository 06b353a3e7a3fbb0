// The 4th-generation mixer, direct monitor, loopback, controls, settings and the coprocessor,
// against the emulated interface. 0x821B is the model with the coprocessor and no stereo
// pairs; as 0x8218 the same device has "USB 1 - 2" linked and three unlinked analogue inputs.

#include "Tressel4thGenEsp32Fixture.h"

#include <tavik/appspace/Schema.h>
#include <tavik/metadata/Metadata.h>

#include <catch2/catch.hpp>

#include <cstring>

using testing::Tressel4thGenEsp32Fixture;
using Device = emulator::Tressel4thGenEsp32Device;

namespace
{
// The channel ids below are also the mixer input indices passed to stored() and gain(). Mix 0
// feeds mixer outputs 0 and 1, and mix 1 feeds outputs 2 and 3.
constexpr ada::MixId directMix { 0 }, loopbackMix { 1 };
const ada::ChannelId analogue1 { 0 }, analogue2 { 1 }, analogue3 { 2 }, usb1 { 3 }, usb2 { 4 };

utils::Level dB (double decibels)
{
    return utils::Level (utils::Decibels { decibels });
}

// The result of create is dereferenced without a check, so pass only positions it accepts, such as
// the -1 to 1 used here.
ada::PanPosition pan (float value)
{
    return *ada::PanPosition::create (value);
}

// Waits for the result and fails the test with the error's own text if there is one. A setter
// wrapped in value() is therefore an assertion too, even where nothing is done with the result.
// For void results there is nothing to return.
template <typename T>
T value (ada::AsyncResult<T> result)
{
    const auto& r = result.get();
    if (! r)
        FAIL (r.error().what());
    if constexpr (! std::is_void_v<T>)
        return *r;
}

// The counterpart of value() for calls that should fail. A call that succeeds gives "no error",
// which then shows up in the failed comparison.
template <typename T>
std::string errorOf (ada::AsyncResult<T> result)
{
    const auto& r = result.get();
    return r ? std::string ("no error") : std::string (r.error().what());
}

double decibelsOf (const utils::Level& level)
{
    return level.getDecibels();
}

/** The stored state of one mixer input: {levelDb, pan, mute, solo, effectiveMute}. */
std::array<int, 5> stored (Tressel4thGenEsp32Fixture& f, ada::MixId mix, int input)
{
    const auto bytes = f.appSpace();
    // The records lie mix after mix, with mixerInputs records in each. Input 3 of mix 1 is
    // therefore record mixerInputs + 3.
    const auto at = Device::mixerStateOffset + (static_cast<std::uint32_t> (mix.value) * Device::mixerInputs + static_cast<std::uint32_t> (input)) * Device::mixerInputStateSize;
    // Level and pan are signed bytes, so 0x80 reads as -128; the three flags are taken as they
    // are.
    return { static_cast<std::int8_t> (bytes[at]), static_cast<std::int8_t> (bytes[at + 1]), bytes[at + 2], bytes[at + 3], bytes[at + 4] };
}

/** Where a member starts in the emulated app space. */
std::uint32_t offsetOf (const std::string& member)
{
    for (const auto& layout : Device::appSpaceModel().members)
        if (layout.name == member)
            return layout.offset;
    FAIL ("no member " << member);
    // FAIL throws, so this line is there only to satisfy the return type.
    return 0;
}

// Joins two bytes with the low one first: 0x00 followed by 0x20 gives 0x2000, which is 8192.
std::uint16_t word (const std::vector<std::uint8_t>& bytes, std::uint32_t at)
{
    return static_cast<std::uint16_t> (bytes[at] | (bytes[at + 1] << 8));
}
} // namespace

// Later cases write to the emulator at the offsets of its own model, while the strategy finds
// members through the metadata. This case ties the two together; if they drifted apart, the others
// would fail in confusing ways.
TEST_CASE ("The emulated interface with a coprocessor lays out its app space as its metadata says", "[tressel4][emulated]")
{
    const auto model = Device::appSpaceModel();
    const auto decoded = tavik::metadata::decodeMetadataBlob (model.metadataVersion, juce::MemoryBlock (model.metadataBlob.data(), model.metadataBlob.size()));
    REQUIRE (decoded.error.isEmpty());

    const tavik::appspace::Schema schema (decoded.document);
    CHECK (schema.problems.empty());
    // Equal counts matter because the loop starts from the model's members and would not notice an
    // extra one in the metadata.
    CHECK (schema.members.size() == model.members.size());

    for (const auto& layout : model.members)
    {
        CAPTURE (layout.name);
        const auto member = schema.findMember (layout.name);
        REQUIRE (member);
        CHECK (member->range.begin == layout.offset);
        CHECK (member->range.end == layout.end());
        CHECK (member->notifyDevice == layout.notifyDevice);
        CHECK (member->notifyClient == layout.notifyClient);
        // The mask covers bits 21 to 28, so a member that notifies the client with any other bit
        // fails here.
        CHECK ((member->notifyClient & ~0x1FE00000u) == 0); // clear of the coprocessor's words
    }
}

TEST_CASE ("Mixer levels, pans, mutes and solos reach the hardware through the pan law", "[tressel4][emulated]")
{
    Tressel4thGenEsp32Fixture f;
    // A source that is not routed to the mixer is refused by the mixer calls, so the routing has
    // to come first.
    f.routeToMixer();

    const auto mixes = value (f.handle.getMixes());
    REQUIRE (mixes.size() == 2);
    CHECK (mixes[0].name == "Direct Monitor");
    CHECK (mixes[1].name == "Loopback");

    // The loopback mix sits on mixer outputs 2 and 3.
    value (f.handle.setMixerLevel (loopbackMix, analogue1, dB (0)));
    // The first argument of gain is the mixer output, the second the input. At 0 dB and centre,
    // each side gets the square root of one half, 0.7071, which keeps the total power constant.
    // The margin leaves room for coefficients held in steps of 1/8192.
    CHECK (f.gain (2, 0) == Approx (0.7071).margin (2e-4));
    CHECK (f.gain (3, 0) == Approx (0.7071).margin (2e-4));
    CHECK (stored (f, loopbackMix, 0) == std::array<int, 5> { 0, 0, 0, 0, 0 });

    SECTION ("pan 1 and 2 put everything on the right; pans round-trip")
    {
        value (f.handle.setMixerPan (loopbackMix, analogue1, pan (1.0f)));
        CHECK (f.gain (2, 0) == Approx (0.0).margin (2e-4));
        CHECK (f.gain (3, 0) == Approx (1.0).margin (2e-4));
        // Pan is kept in a signed byte whose right end is 127, so fractions lose a little on the
        // way. That is why the round trip below allows a hundredth.
        CHECK (stored (f, loopbackMix, 0)[1] == 127);

        for (const float p : { -1.0f, 0.0f, 0.5f, -0.25f, 1.0f })
        {
            value (f.handle.setMixerPan (loopbackMix, analogue2, pan (p)));
            CHECK (value (f.handle.getMixerPan (loopbackMix, analogue2)).getValue() == Approx (p).margin (0.01));
        }
    }

    SECTION ("-128 dB is stored as silence and reads back as gain 0")
    {
        // A gain of 0 has no finite decibel value, so the lowest value of the signed byte stands
        // for it and must read back as gain 0, not as a very quiet level.
        value (f.handle.setMixerLevel (loopbackMix, analogue1, utils::Level (0.0f)));
        CHECK (stored (f, loopbackMix, 0)[0] == -128);
        CHECK (value (f.handle.getMixerLevel (loopbackMix, analogue1)).getGain() == 0.0f);
        CHECK (f.gain (2, 0) == Approx (0.0).margin (2e-4));

        value (f.handle.setMixerLevel (loopbackMix, analogue1, dB (-6)));
        CHECK (decibelsOf (value (f.handle.getMixerLevel (loopbackMix, analogue1))) == Approx (-6.0).margin (1e-3));
        // -6 dB is a factor of 0.5012, and the centred pan multiplies it by 0.7071, giving about
        // 0.354 on each side.
        CHECK (f.gain (2, 0) == Approx (0.7071 * 0.5012).margin (2e-4));
    }

    SECTION ("solo and mute decide every input's effective mute")
    {
        // Analogue 1 is already at 0 dB. Raising the other inputs as well means that a gain of 0
        // later on can only come from muting.
        for (const auto c : { analogue2, analogue3, usb1, usb2 })
            value (f.handle.setMixerLevel (loopbackMix, c, dB (0)));

        const auto effective = [&f] {
            std::vector<bool> result;
            for (const auto c : { analogue1, analogue2, analogue3, usb1, usb2 })
                result.push_back (value (f.handle.getMixerEffectiveMute (loopbackMix, c)));
            return result;
        };

        // One solo silences the inputs that are not soloed, although none of them has its own mute
        // set.
        value (f.handle.setMixerSolo (loopbackMix, analogue2, true));
        CHECK (effective() == std::vector<bool> { true, false, true, true, true });
        CHECK (f.gain (2, 0) == 0.0f);
        CHECK (f.gain (2, 1) == Approx (0.7071).margin (2e-4));

        value (f.handle.setMixerMute (loopbackMix, analogue1, true));
        // Solos add up, so Analogue 2 and USB 1 are both heard now. Analogue 1 is silent twice
        // over, by its mute and by the solos of others.
        value (f.handle.setMixerSolo (loopbackMix, usb1, true));
        CHECK (effective() == std::vector<bool> { true, false, true, false, true });

        // Once the last solo is gone, each input's own mute decides again. Analogue 1 was muted
        // during the solo and has to stay silent.
        value (f.handle.setMixerSolo (loopbackMix, analogue2, false));
        value (f.handle.setMixerSolo (loopbackMix, usb1, false));
        CHECK (effective() == std::vector<bool> { true, false, false, false, false });
        CHECK (value (f.handle.getMixerMute (loopbackMix, analogue1)));
        CHECK_FALSE (value (f.handle.getMixerSolo (loopbackMix, usb1)));
        CHECK (f.gain (2, 0) == 0.0f);
        CHECK (f.gain (2, 2) == Approx (0.7071).margin (2e-4));
    }

    SECTION ("the strategy's own changes are reported as the device's are, input by input")
    {
        // Takes away the events of the preparation, so that the next list begins with the solo.
        f.events (0);
        value (f.handle.setMixerSolo (loopbackMix, analogue2, true));
        // The numbers are mix, input and new value. Inputs are gone through in order, so the solo
        // of input 1 comes between the effective mutes of inputs 0 and 2. Input 1 was audible and
        // stays so, hence no effectiveMute event for it.
        CHECK (f.events (5) == std::vector<std::string> { "effectiveMute 1 0 1", "solo 1 1 1", "effectiveMute 1 2 1", "effectiveMute 1 3 1", "effectiveMute 1 4 1" });

        value (f.handle.setMixerLevel (loopbackMix, analogue2, dB (-9)));
        value (f.handle.setMixerPan (loopbackMix, analogue2, pan (0.5f)));
        value (f.handle.setMixerMute (loopbackMix, analogue1, true));
        // Muting Analogue 1 gives no effectiveMute event, because the solo had silenced it
        // already.
        CHECK (f.events (3) == std::vector<std::string> { "level 1 1 -9", "pan 1 1 0.5", "mute 1 0 1" });

        // Mirrored into the loopback mix, the direct-monitor mix's changes show on both.
        value (f.handle.setLoopbackMirrorsDirectMonitorMix (true));
        f.events (0);
        value (f.handle.setMixerLevel (directMix, usb2, dB (-20)));
        const auto mirrored = f.events (2);
        // The two events are counted one by one, so the order in which the mixes report is left
        // open.
        CHECK (std::count (mirrored.begin(), mirrored.end(), "level 0 4 -20") == 1);
        CHECK (std::count (mirrored.begin(), mirrored.end(), "level 1 4 -20") == 1);
    }

    SECTION ("a mix the device refuses to store is left as it was")
    {
        value (f.handle.setMixerLevel (loopbackMix, analogue2, dB (-3)));
        // A copy of the whole app space, so that a partial write anywhere in it would show.
        const auto before = f.appSpace();
        f.emu.control().failCommands (0x800, 1, 5, 1); // the next app-space write
        CHECK (errorOf (f.handle.setMixerSolo (loopbackMix, analogue2, true)) != "no error");
        CHECK (f.appSpace() == before);
        // The strategy's own view must not run ahead of the device: after the refused write, the
        // getter still gives the old solo state.
        CHECK_FALSE (value (f.handle.getMixerSolo (loopbackMix, analogue2)));
    }

    SECTION ("addresses the mixer does not have fail before anything is written")
    {
        // The mixes are 0 and 1 and the sources 0 to 4, so 5 is unknown as either. The mix and the
        // source are refused with different messages, and the getter refuses the source just as
        // the setter does.
        const auto before = f.appSpace();
        CHECK (errorOf (f.handle.setMixerLevel (ada::MixId { 5 }, analogue1, dB (0))) == "Invalid MixId");
        CHECK (errorOf (f.handle.setMixerLevel (loopbackMix, ada::ChannelId { 5 }, dB (0))) == "Source not routed to mixer");
        CHECK (errorOf (f.handle.getMixerLevel (loopbackMix, ada::ChannelId { 5 })) == "Source not routed to mixer");
        CHECK (f.appSpace() == before);
    }
}

TEST_CASE ("A linked pair's pan balances its two inputs", "[tressel4][emulated]")
{
    Tressel4thGenEsp32Fixture f (0x8218);
    f.routeToMixer();

    // Setting either side of "USB 1 - 2" changes both inputs.
    value (f.handle.setMixerLevel (loopbackMix, usb2, dB (0)));
    // The level was set through USB 2 alone, yet both records, inputs 3 and 4, must hold it.
    CHECK (stored (f, loopbackMix, 3)[0] == 0);
    CHECK (stored (f, loopbackMix, 4)[0] == 0);

    // On a linked pair the left input stays on the left output and the right input on the right
    // one; the pan only turns one of them down. For 0.5 the left gain is cos 67.5 degrees =
    // 0.3827, the angle being (0.5 + 1) times 45 degrees. The right input keeps its full gain of
    // 1.
    value (f.handle.setMixerPan (loopbackMix, usb1, pan (0.5f)));
    CHECK (f.gain (2, 3) == Approx (0.3827).margin (3e-4)); // the left side turned down
    CHECK (f.gain (3, 3) == Approx (0.0).margin (2e-4));
    CHECK (f.gain (2, 4) == Approx (0.0).margin (2e-4));
    CHECK (f.gain (3, 4) == Approx (1.0).margin (2e-4));
}

TEST_CASE ("Direct monitoring pans unlinked inputs in pairs in the stereo mode", "[tressel4][emulated]")
{
    Tressel4thGenEsp32Fixture f (0x8218);
    f.routeToMixer();

    // Direct monitoring can be read in two ways: getDirectMonitor combines the switch with the
    // mode and can be Off, while getDirectMonitorMode gives the mode alone.
    value (f.handle.setDirectMonitor (ada::DirectMonitor::Stereo));
    CHECK (value (f.handle.getDirectMonitor()) == ada::DirectMonitor::Stereo);
    CHECK (value (f.handle.getDirectMonitorMode()) == ada::DirectMonitorMode::Stereo);

    // At 0 dB the gains checked below show nothing but the effect of the pan.
    for (const auto c : { analogue1, analogue2, analogue3 })
        value (f.handle.setMixerLevel (directMix, c, dB (0)));

    // Analogue 1 and 2 pair up; the odd third input stays centred.
    CHECK (value (f.handle.getMixerPan (directMix, analogue1)).getValue() == -1.0f);
    CHECK (value (f.handle.getMixerPan (directMix, analogue2)).getValue() == 1.0f);
    CHECK (value (f.handle.getMixerPan (directMix, analogue3)).getValue() == 0.0f);
    // An input panned hard to one side has the full gain of 1 there and nothing on the other side,
    // in contrast to 0.7071 on both sides for a centred one.
    CHECK (f.gain (0, 0) == Approx (1.0).margin (2e-4));
    CHECK (f.gain (1, 0) == Approx (0.0).margin (2e-4));
    CHECK (f.gain (1, 1) == Approx (1.0).margin (2e-4));
    CHECK (f.gain (0, 2) == Approx (0.7071).margin (2e-4));

    // Both modes' coefficients are kept ready (1.0 is 8192).
    const auto bytes = f.appSpace();
    CHECK (word (bytes, 152) == 8192);   // stereo: Analogue 1 left
    CHECK (word (bytes, 152 + 10) == 0); // stereo: Analogue 1 right
    // Centred is 0.70711 times 8192, or 5792.6, of which 5792 is stored. The mono set is filled in
    // although stereo is the mode in use.
    CHECK (word (bytes, 132) == 5792);   // mono: Analogue 1 left, centred
    CHECK (word (bytes, 132 + 10) == 5792);

    value (f.handle.setDirectMonitorMode (ada::DirectMonitorMode::Mono));
    CHECK (value (f.handle.getDirectMonitor()) == ada::DirectMonitor::Mono);
    // Changing the mode moves the pans as well: the pairing of the stereo mode is undone and the
    // inputs return to the centre.
    for (const auto c : { analogue1, analogue2, analogue3 })
        CHECK (value (f.handle.getMixerPan (directMix, c)).getValue() == 0.0f);

    value (f.handle.setDirectMonitorEnabled (false));
    CHECK_FALSE (value (f.handle.getDirectMonitorEnabled()));
    CHECK (value (f.handle.getDirectMonitorMode()) == ada::DirectMonitorMode::Mono); // remembered
    // Switching on again takes up the remembered mono mode, without the caller naming it.
    value (f.handle.setDirectMonitorEnabled (true));
    CHECK (value (f.handle.getDirectMonitor()) == ada::DirectMonitor::Mono);

    // An out-of-range request switches it off and keeps the remembered mode.
    value (f.handle.setDirectMonitor (static_cast<ada::DirectMonitor> (5)));
    CHECK (value (f.handle.getDirectMonitor()) == ada::DirectMonitor::Off);
    // 1 is Mono, the mode that was in use before the request for 5.
    CHECK (f.appSpace()[Device::previouslySelectedModeOffset] == 1);
}

TEST_CASE ("The loopback mix mirrors the direct-monitor mix or carries the playback channels", "[tressel4][emulated]")
{
    Tressel4thGenEsp32Fixture f (0x8218);
    f.routeToMixer();
    value (f.handle.setDirectMonitor (ada::DirectMonitor::Stereo));
    // The stereo mode has put Analogue 1 hard left. With -6 dB on top there is both a level and a
    // pan to find in the loopback mix.
    value (f.handle.setMixerLevel (directMix, analogue1, dB (-6)));
    f.log.take();

    // Switching on copies the present state at once, without waiting for the next change. Hard
    // left costs no centre loss, so output 2 gets the full 0.5012 of -6 dB.
    value (f.handle.setLoopbackMirrorsDirectMonitorMix (true));
    CHECK (value (f.handle.getLoopbackMirrorsDirectMonitorMix()));
    CHECK (stored (f, loopbackMix, 0)[0] == -6);
    CHECK (value (f.handle.getMixerPan (loopbackMix, analogue1)).getValue() == -1.0f);
    CHECK (f.gain (2, 0) == Approx (0.5012).margin (3e-4));

    // While mirroring, a direct-monitor change reaches the loopback mix too.
    value (f.handle.setMixerLevel (directMix, analogue2, dB (-12)));
    CHECK (stored (f, loopbackMix, 1)[0] == -12);
    // -12 dB is a factor of 0.2512. It shows on output 3, the right side of the loopback mix,
    // since the stereo mode pans Analogue 2 to the right.
    CHECK (f.gain (3, 1) == Approx (0.2512).margin (3e-4));

    // Switching off does not leave the copy behind: the analogue input falls silent, and the two
    // USB playback channels are brought to 0 dB, which is gain 1.
    value (f.handle.setLoopbackMirrorsDirectMonitorMix (false));
    CHECK_FALSE (value (f.handle.getLoopbackMirrorsDirectMonitorMix()));
    CHECK (value (f.handle.getMixerLevel (loopbackMix, analogue1)).getGain() == 0.0f);
    CHECK (value (f.handle.getMixerLevel (loopbackMix, usb1)).getGain() == Approx (1.0f));
    CHECK (value (f.handle.getMixerLevel (loopbackMix, usb2)).getGain() == Approx (1.0f));
    CHECK (f.gain (2, 0) == 0.0f);

    value (f.handle.setMixerLevel (directMix, analogue2, dB (0)));
    // The link is cut, so the new direct-monitor level stays out of the loopback mix, whose input
    // keeps the -128 for silence.
    CHECK (stored (f, loopbackMix, 1)[0] == -128);
}

TEST_CASE ("Changes made on the device become events", "[tressel4][emulated]")
{
    Tressel4thGenEsp32Fixture f;
    f.routeToMixer();
    // Discards the events raised by the routing, so each section starts from an empty list. Catch2
    // also runs the case afresh for every section, with a new device.
    f.events (0);

    SECTION ("buttons: one click per press, nothing for a repeat or a drop")
    {
        // The byte is a press counter for button 3, not a pressed state, so a jump from 0 to 2
        // stands for two clicks.
        f.model->changeAppSpace (Device::buttonPressCountersOffset + 3, { 2 });
        CHECK (f.events (2) == std::vector<std::string> { "button 3", "button 3" });
        f.model->changeAppSpace (Device::buttonPressCountersOffset + 3, { 1 });
        // The drop to 1 raises nothing and does not lower the mark that presses are counted from.
        // From the earlier 2 to 3 is one click, not two.
        f.model->changeAppSpace (Device::buttonPressCountersOffset + 3, { 3 });
        CHECK (f.events (1) == std::vector<std::string> { "button 3" });
    }

    SECTION ("knobs: only new positions and angles")
    {
        // Each report is awaited: reports made faster than the client reads them merge.
        const auto pot = [&f] (std::uint8_t knob, std::uint16_t wiper) { f.model->changeAppSpace (Device::singlePotDataOffset, { knob, 0, static_cast<std::uint8_t> (wiper), static_cast<std::uint8_t> (wiper >> 8) }); };
        // The helper puts the knob number in byte 0 and the wiper position in bytes 2 and 3, low
        // byte first.
        pot (1, 100);
        CHECK (f.events (1) == std::vector<std::string> { "knob 1 0 4095 100" });
        pot (2, 5);
        CHECK (f.events (1) == std::vector<std::string> { "knob 2 0 4095 5" });
        // Knob 2 has reported in between, yet 100 is still old news for knob 1. The last position
        // has to be remembered for each knob, not just for the latest report.
        pot (1, 100);
        pot (1, 101);
        CHECK (f.events (1) == std::vector<std::string> { "knob 1 0 4095 101" });

        // Fills one 12-byte record: the knob in byte 0, the angle from byte 2, the wiper in byte 4
        // and the arc from byte 8. Angle and arc are copied in the host's byte order.
        const auto wheel = [&f] (std::int16_t polar, std::uint8_t wiper, std::int16_t arc) {
            std::vector<std::uint8_t> bytes (12, 0);
            bytes[0] = 4;
            std::memcpy (&bytes[2], &polar, 2);
            bytes[4] = wiper;
            std::memcpy (&bytes[8], &arc, 2);
            f.model->changeAppSpace (Device::contPotDataOffset, bytes);
        };
        wheel (90, 1, 7);
        // The angle goes in as degrees and is printed in thousandths of a radian: 90 degrees is
        // 1.5708, shown as 1571, and -45 degrees becomes -785.
        CHECK (f.events (1) == std::vector<std::string> { "wheel 4 1571 1 0 1" });
        // The angle is the same as before, so nothing is reported, although the wiper and the arc
        // have changed.
        wheel (90, 2, -3);
        wheel (-45, 3, -3);
        CHECK (f.events (1) == std::vector<std::string> { "wheel 4 -785 3 0 0" });
    }

    SECTION ("settings and preamp controls")
    {
        // -128 means silence for the output volume too, and is reported as gain 0.
        f.model->changeAppSpace (Device::outputVolOffset, { static_cast<std::uint8_t> (-128) });
        // The second phantom byte belongs to channel 1, and its value 2 is reported as plain on.
        f.model->changeAppSpace (Device::enablePhantomPowerOffset + 1, { 2 });
        CHECK (f.events (2) == std::vector<std::string> { "outputLevel 0", "phantom 1 1" });
    }

    SECTION ("device-wide settings, one table")
    {
        // The values are chosen to differ from what a fresh device holds, since a switch that
        // stays the same would raise no event. Each row runs with its own fixture.
        const auto [member, stored, event] = GENERATE (table<std::string, std::uint8_t, std::string> ({
            { "inLowVoltageState", 1, "powerMode 1" },
            { "selectedInput", 2, "selectedInput 2" },
            { "videoCallModeEnabled", 1, "videoCall 1" },
            { "loopbackMirrorsDirectMonitorMix", 1, "mirrors 1" },
        }));
        CAPTURE (member);
        f.model->changeAppSpace (offsetOf (member), { stored });
        CHECK (f.events (1) == std::vector<std::string> { event });
    }

    SECTION ("mixer state changed by another client")
    {
        // Skips the mixerInputs records of the direct-monitor mix and one more, which leads to
        // input 1 of the loopback mix.
        const auto at = Device::mixerStateOffset + (Device::mixerInputs + 1) * Device::mixerInputStateSize;
        // One change covers level, pan and mute. The pan is written with the 0 it already had, so
        // only two events follow.
        f.model->changeAppSpace (at, { static_cast<std::uint8_t> (-6), 0, 1 });
        CHECK (f.events (2) == std::vector<std::string> { "level 1 1 -6", "mute 1 1 1" });
    }

    SECTION ("direct monitoring switched on the device")
    {
        // Without stereo pairs every input is unlinked: Analogue 3 pairs with USB 1, and USB 2
        // with the first mixer return. Storing the mode is itself a change of the mode, which
        // reports the pans once more.
        const std::vector<std::string> pans { "pan 0 0 -1", "pan 0 1 1", "pan 0 2 -1", "pan 0 3 1", "pan 0 4 -1" };
        auto expected = pans;
        expected.insert (expected.end(), pans.begin(), pans.end());
        // The pans come first, then the remembered mode, the switch and the combined value.
        expected.insert (expected.end(), { "directMonitorMode 2", "directMonitorEnabled 1", "directMonitor 2" });

        f.model->changeAppSpace (Device::directMonitoringOffset, { 2 });
        CHECK (f.events (expected.size()) == expected);
        // The device changed the monitoring byte alone; the remembered mode was stored by the
        // strategy in response.
        CHECK (f.appSpace()[Device::previouslySelectedModeOffset] == 2);
    }
}

TEST_CASE ("Device-wide settings", "[tressel4][emulated]")
{
    Tressel4thGenEsp32Fixture f;

    // The device keeps whole decibels from -127 to 0: 3 is cut to 0, -6.5 becomes -6, and -200
    // stops at -127, because -128 would mean silence.
    const auto [decibels, expected] = GENERATE (table<double, int> ({ { 3.0, 0 }, { -6.5, -6 }, { -200.0, -127 }, { -20.0, -20 } }));
    value (f.handle.setMainOutputLevel (dB (decibels)));
    CHECK (static_cast<std::int8_t> (f.appSpace()[Device::outputVolOffset]) == expected);
    // Reading back gives the stored value, not the requested one.
    CHECK (decibelsOf (value (f.handle.getMainOutputLevel())) == Approx (expected).margin (1e-3));

    CHECK (value (f.handle.getPowerMode()) == ada::PowerMode::Normal);
    value (f.handle.setVideoCallModeEnabled (true));
    CHECK (value (f.handle.getVideoCallModeEnabled()));
    value (f.handle.setStandaloneMode (true));
    CHECK (value (f.handle.getStandaloneMode()));
    CHECK_FALSE (value (f.handle.getMsdMode()));
}

TEST_CASE ("The coprocessor of a multi-processor model is updated as the segment \"ESP32\"", "[tressel4][emulated][esp32]")
{
    const auto productId = GENERATE (0x821Bu, 0x821Du);
    Tressel4thGenEsp32Fixture f (productId);

    std::vector<std::string> names;
    for (const auto& segment : value (f.handle.getFirmwareSegments()))
        names.push_back (segment.name);
    // The coprocessor comes last, after the three flash segments, and is listed like any other
    // segment.
    CHECK (names == std::vector<std::string> { "App_Env", "App_Settings", "App_Upgrade", "ESP32" });

    // The wrapped strategy keeps the coprocessor's version and loopback mirroring.
    const auto version = value (f.handle.getEsp32FirmwareVersion());
    CHECK (version.parts == std::array<std::uint16_t, 4> { 1, 2, 3, 0 });
    CHECK_FALSE (value (f.handle.getLoopbackMirrorsDirectMonitorMix()));

    // The qualified name selects the flash of the base class. This is a copy, kept to show later
    // that the update left the flash alone.
    const auto flash = f.model->emulator::EmulatedDevice::memory();
    ada::FirmwareImage image (2500);
    // The product is cut to one byte, so i = 9 gives 279, kept as 23. Neighbouring bytes differ,
    // which lets a lost or misplaced byte show in the comparison.
    for (std::size_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<std::byte> (i * 31);

    value (f.handle.updateFirmwareSegment ({ "ESP32" }, image));
    CHECK (f.events (1) == std::vector<std::string> { "updated ESP32" });

    const auto images = f.model->esp32Images();
    REQUIRE (images.size() == 1);
    CHECK (images[0].size() == image.size());
    CHECK (std::memcmp (images[0].data(), image.data(), image.size()) == 0);
    // The image must have gone to the coprocessor alone, without touching the main flash.
    CHECK (f.model->emulator::EmulatedDevice::memory() == flash);

    // Only the exact name goes to the coprocessor.
    CHECK_FALSE (f.handle.updateFirmwareSegment ({ "esp32" }, image).get());
    // Still the one start from the successful update, so the refused name never reached the
    // coprocessor.
    CHECK (f.model->esp32Starts() == 1);
}

TEST_CASE ("Features a 4th-generation device does not have are reported as such", "[tressel4][emulated]")
{
    // The solo interface has no direct-monitor, loopback or video-call members.
    Tressel4thGenEsp32Fixture f (0, "tressel-solo-4th");

    // The error names the app-space member that is absent, not the method called. Reading the mode
    // therefore names previouslySelectedDirectMonitorMode, while the switch and the combined value
    // name directMonitoring.
    CHECK (errorOf (f.handle.getDirectMonitor()) == "directMonitoring feature not supported on device");
    CHECK (errorOf (f.handle.setDirectMonitorEnabled (true)) == "directMonitoring feature not supported on device");
    CHECK (errorOf (f.handle.getDirectMonitorMode()) == "previouslySelectedDirectMonitorMode feature not supported on device");
    CHECK (errorOf (f.handle.setLoopbackMirrorsDirectMonitorMix (true)) == "loopbackMirrorsDirectMonitorMix feature not supported on device");
    CHECK (errorOf (f.handle.getVideoCallModeEnabled()) == "videoCallModeEnabled feature not supported on device");
}

TEST_CASE ("Direct-monitor values the strategy cannot use", "[tressel4][emulated]")
{
    Tressel4thGenEsp32Fixture f;
    f.events (0);

    // A mode the device should never hold raises nothing.
    f.model->changeAppSpace (Device::previouslySelectedModeOffset, { 3 });
    f.model->changeAppSpace (Device::outputVolOffset, { static_cast<std::uint8_t> (-10) });
    // The volume change is a marker that arrives after the bad mode: a list with this one entry
    // proves that the mode raised nothing. -10 dB is a gain of 0.316228.
    CHECK (f.events (1) == std::vector<std::string> { "outputLevel 0.316228" });

    // Neither member holds a mode.
    f.model->changeAppSpace (Device::previouslySelectedModeOffset, { 0 });
    // A change on the device reaches the strategy with a delay, so the getter is asked again until
    // it gives the expected error.
    CHECK (testing::eventually ([&f] { return errorOf (f.handle.getDirectMonitorMode()) == "Invalid value in app space field: previouslySelectedDirectMonitorMode"; }));

    f.model->changeAppSpace (Device::directMonitoringOffset, { 3 });
    CHECK (testing::eventually ([&f] { return errorOf (f.handle.getDirectMonitor()) == "Invalid value in app space field: directMonitoring"; }));
    // The switch reads as off for the unusable 3, whereas the combined value and the mode return
    // errors.
    CHECK_FALSE (value (f.handle.getDirectMonitorEnabled()));
    CHECK (errorOf (f.handle.getDirectMonitorMode()) == "Invalid value in app space field: previouslySelectedDirectMonitorMode");
}
