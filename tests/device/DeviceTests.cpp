/*
 * Checks the device handle against small in-memory implementations: its default answers, its
 * queuing on the worker, its identity and its ownership of listeners, and then the listener list
 * alone. BareDevice supplies only a worker, so its operations fall back to their defaults, while
 * RecordingDevice gives a few real answers and raises events. Each answer is turned into text,
 * which lets a whole interface be compared with one list of names. Events are delivered on the
 * worker, so a test must drain the queue before it reads what a RecordingListener holds.
 */
#include "ada/Device.h"

#include <catch2/catch.hpp>

#include <thread>

namespace
{
// The slot order of the device operations, written out by hand so that a typo or a slot out
// of place in the generated interface shows up against it.
const char* const operationNames[] = {
    "getProductId",
    "getProductName",
    "getSerialNumber",
    "getFirmwareVersion",
    "getEsp32FirmwareVersion",
    "getDriverVersion",
    "getInputs",
    "getInputLinks",
    "getOutputs",
    "getOutputLinks",
    "getMixes",
    "setSampleRate",
    "getSampleRate",
    "getAvailableSampleRates",
    "getClocks",
    "getClockSource",
    "setClockSource",
    "setInputTypeForChannel",
    "getInputTypeForChannel",
    "getAvailableInputTypesForChannel",
    "setLinkForChannel",
    "getLinkForChannel",
    "setAirForChannel",
    "getAirForChannel",
    "setAirModeForChannel",
    "getAirModeForChannel",
    "setClipSafeEnabledForChannel",
    "getClipSafeEnabledForChannel",
    "getClipSafeAttenuation",
    "setDynamicsParametersForChannel",
    "getDynamicsParametersForChannel",
    "setFilterParametersForChannel",
    "getFilterParametersForChannel",
    "setMixerLevel",
    "getMixerLevel",
    "setMixerPan",
    "getMixerPan",
    "setMixerMute",
    "getMixerMute",
    "setMixerSolo",
    "getMixerSolo",
    "getMixerEffectiveMute",
    "getMeterLevels",
    "startAutoGainForChannel",
    "cancelAutoGainForChannel",
    "isAutoGainInProgressForChannel",
    "getAutoGainResultForChannel",
    "setAutoGainTargetLevel",
    "getAutoGainTargetLevel",
    "setPreampMuteForChannel",
    "getPreampMuteForChannel",
    "setPreampGainForChannel",
    "getPreampGainForChannel",
    "getPreampGainRangeForChannel",
    "setDspForChannel",
    "getDspForChannel",
    "setDspPresetIndexForChannel",
    "getDspPresetIndexForChannel",
    "setRoutings",
    "getRoutings",
    "clearRoutings",
    "getFirmwareSegments",
    "updateFirmwareSegment",
    "getFirmwareIsEncrypted",
    "reset",
    "restoreFactoryDefaults",
    "setPhantomPowerForChannel",
    "getPhantomPowerForChannel",
    "setMainOutputLevel",
    "getMainOutputLevel",
    "setMainOutputMute",
    "getMainOutputMute",
    "setHeadphoneMute",
    "getHeadphoneMute",
    "setEnvironmentVariable",
    "getEnvironmentVariable",
    "getEnvironmentVariables",
    "setMsdMode",
    "getMsdMode",
    "setDirectMonitor",
    "getDirectMonitor",
    "setDirectMonitorEnabled",
    "getDirectMonitorEnabled",
    "setDirectMonitorMode",
    "getDirectMonitorMode",
    "setStandaloneMode",
    "getStandaloneMode",
    "setVideoCallModeEnabled",
    "getVideoCallModeEnabled",
    "setPhantomPowerPersist",
    "getPhantomPowerPersist",
    "setGainHaloColour",
    "getGainHaloColour",
    "getPowerMode",
    "getSelectedInput",
    "getLoopbackMirrorsDirectMonitorMix",
    "setLoopbackMirrorsDirectMonitorMix",
    "request",
};

// A missing or extra name stops the build here. A wrong order gets past this line and is caught by
// the tests that compare the answers slot by slot.
static_assert (std::size (operationNames) == ada::deviceOperationCount);

// An error gives its message, which for an operation left at its default is the operation's own
// name. A value becomes "<value>", which is no operation's name, so an operation that unexpectedly
// succeeds shows up as a mismatch.
template <typename T>
std::string answerText (const ada::Result<T>& result)
{
    return result.has_value() ? "<value>" : result.error().what();
}

// Waits for the queued answer, then leaves the text to the overload for a plain result.
template <typename T>
std::string answerText (ada::AsyncResult<T> result)
{
    return answerText (result.get());
}

/** Calls one operation with default-made arguments and returns the text of its answer. */
template <typename Device, typename Interface, typename Wrapped, typename... Args>
std::string answerOf (Device& device, Wrapped (Interface::*operation) (Args...))
{
    // Decay strips const and the reference from each parameter type, so a const utils::Level&
    // parameter is given a temporary utils::Level {}. The temporaries live to the end of the full
    // expression, and the answer has been collected by then.
    return answerText ((device.*operation) (std::decay_t<Args> {}...));
}

/** The answers of every operation, in slot order. */
template <template <typename> class Wrapper, typename Device>
std::vector<std::string> answersInSlotOrder (Device& device)
{
    std::vector<std::string> answers;
// The operation list expands this once for each operation and only the name is used. The pointer
// is taken from the interface, so an override in the device under test is what gets called.
#define ADA_TEST_ANSWER(handle, R, name, parameters, arguments) \
    answers.push_back (answerOf (device, &ada::DeviceInterface<Wrapper>::name));
    ADA_DEVICE_OPERATIONS (ADA_TEST_ANSWER)
#undef ADA_TEST_ANSWER
    return answers;
}

/** A device that implements nothing but its worker. */
struct BareDevice : ada::Device::Implementation
{
    utils::TaskSequencer& getTaskSequencer() override
    {
        return sequencer;
    }

    utils::TaskSequencer sequencer; // last, so it stops before anything else goes
};

/** Records what reaches it and raises events the way a strategy does. */
struct RecordingDevice : ada::Device::Implementation
{
    ada::Result<std::vector<ada::Mix>> getMixes() override
    {
        return std::vector<ada::Mix> { { ada::MixId { 0 }, "Show Mix", ada::ChannelId (0), ada::ChannelId (1) } };
    }

    ada::Result<void> setMixerLevel (ada::MixId mix, ada::ChannelId channel, const utils::Level& level) override
    {
        // The level goes out before the mute, and tests rely on that order. The mute event carries
        // true only for a gain of exactly 0, so 0.5 is reported as unmuted.
        raise (&ada::DeviceListener::mixerLevelChanged, mix, channel, level);
        raise (&ada::DeviceListener::mixerMuteChanged, mix, channel, level.getGain() == 0.0f);
        return {};
    }

    ada::Result<void> updateFirmwareSegment (ada::FirmwareSegment segment, const ada::FirmwareImage& image) override
    {
        // Kept before the check, so a refused empty image still replaces the one held from an
        // earlier call.
        lastImage = image;
        if (image.empty())
            return ada::makeError (ada::Exception ("empty image for " + segment.name));

        return {};
    }

    ada::Result<std::string> getSerialNumber() override
    {
        // Notes which thread carries out the operation. The test reads it only after get() has
        // returned, so the write is complete by then.
        workerThread = std::this_thread::get_id();
        return std::string ("S123");
    }

    ada::Result<std::any> request (const std::any& command) override
    {
        // The pointer form of any_cast gives null for another type instead of throwing. A string
        // "ping" is answered with "ping done", while an int such as 42 falls through to the throw.
        if (const auto* text = std::any_cast<std::string> (&command))
            return std::any (*text + " done");

        throw std::runtime_error ("unknown command");
    }

    utils::TaskSequencer& getTaskSequencer() override
    {
        return sequencer;
    }

    ada::FirmwareImage lastImage;
    std::thread::id workerThread;
    // Declared last and so destroyed first, while lastImage and workerThread, which queued calls
    // write to, still exist.
    utils::TaskSequencer sequencer;
};

struct RecordingListener : ada::DeviceListener
{
    void mixerLevelChanged (ada::MixId mix, ada::ChannelId, const utils::Level& level) override
    {
        // std::to_string prints six decimals, so mix 1 at a gain of 0.5 reads "level 1 0.500000".
        events.push_back ("level " + std::to_string (mix.value) + " " + std::to_string (level.getGain()));
    }

    void mixerMuteChanged (ada::MixId, ada::ChannelId, bool muted) override
    {
        events.push_back (muted ? "muted" : "unmuted");
    }

    std::vector<std::string> events; // written on the device's worker, read after a drain
};

// An operation's own answer does not show that the events it raised have been delivered too. Call
// this before reading a listener's events from the test thread.
void drain (ada::Device& device)
{
    // an operation queued behind everything else; its answer means the rest has run
    (void) device.getMixes().get();
}
} // namespace

TEST_CASE ("Every default answers NotImplemented with its operation's name, in slot order", "[device]")
{
    const std::vector<std::string> expected (std::begin (operationNames), std::end (operationNames));

    SECTION ("implementation base")
    {
        // The calls go straight to the implementation, so the answers are plain results and its
        // worker takes no part.
        BareDevice device;
        CHECK (answersInSlotOrder<ada::Result> (device) == expected);
    }

    SECTION ("through the handle, queued on the worker")
    {
        auto implementation = std::make_shared<BareDevice>();
        ada::Device device { implementation };
        // The names must be the same whether the handle queues an operation or answers it itself.
        CHECK (answersInSlotOrder<ada::AsyncResult> (device) == expected);
    }

    SECTION ("the asynchronous interface itself")
    {
        // Derives without overriding anything, so the answers are the interface's own defaults,
        // with no device or worker behind them.
        struct Nothing : ada::DeviceInterface<ada::AsyncResult>
        {
        } device;
        CHECK (answersInSlotOrder<ada::AsyncResult> (device) == expected);
    }
}

TEST_CASE ("A handle whose device has gone answers at once", "[device]")
{
    // The block below ends the only shared_ptr, so this is already expired when the handle is
    // built from it.
    std::weak_ptr<ada::Device::Implementation> expired;
    {
        auto implementation = std::make_shared<BareDevice>();
        expired = implementation;
    }

    ada::Device device { expired };
    // This is the number identityOf() gives for a null pointer, so a handle made after its device
    // has gone has the identity of no device at all.
    CHECK (device.getId() == 0xa8c7f832281a39c5ull);

    // the four operations the handle never queues keep their own default
    std::vector<std::string> expected (ada::deviceOperationCount, "device disconnected");
    // Finds each name's slot in the table and puts the name back there in place of the
    // disconnected text. Searching for a std::string makes the comparison go by content, where two
    // char pointers would be compared by address.
    for (auto name : { "setPhantomPowerPersist", "getPhantomPowerPersist", "setGainHaloColour", "getGainHaloColour" })
        expected[static_cast<size_t> (std::find (std::begin (operationNames), std::end (operationNames), std::string (name))
                                      - std::begin (operationNames))] = name;

    CHECK (answersInSlotOrder<ada::AsyncResult> (device) == expected);

    auto result = device.getMixes();
    // Checked before get(), which would wait and so hide an answer that came late.
    CHECK (result.isReady());
    CHECK (result.get().error().holds<ada::DeviceDisconnected>());

    RecordingListener listener;
    device.addListener (&listener); // returns at once, nothing to wait for
    device.removeListener (&listener);
}

TEST_CASE ("The handle queues each call with copies of its arguments on the device's worker", "[device]")
{
    auto implementation = std::make_shared<RecordingDevice>();
    ada::Device device { implementation };

    CHECK (device.getSerialNumber().get().value() == "S123");
    CHECK (implementation->workerThread != std::this_thread::get_id());
    // A default-made id stands for no thread. Without this check, a workerThread that was never
    // written would pass the line above as well.
    CHECK (implementation->workerThread != std::thread::id {});

    // Declared outside the block so that the image is not only cleared but destroyed before the
    // answer is collected. A queued call that held a reference instead of a copy would then read a
    // dead object.
    ada::AsyncResult<void> update;
    {
        ada::FirmwareImage image { std::byte { 1 }, std::byte { 2 } };
        update = device.updateFirmwareSegment (ada::FirmwareSegment { "App_Upgrade" }, image);
        image.clear(); // the queued call holds its own copy
    }
    CHECK (update.get().has_value());
    CHECK (implementation->lastImage == ada::FirmwareImage { std::byte { 1 }, std::byte { 2 } });

    // The braces make an empty image, which the device refuses with an error value; no exception
    // is involved on this path, unlike the last one below.
    const auto failed = device.updateFirmwareSegment (ada::FirmwareSegment { "ESP32" }, {}).get();
    CHECK (std::string (failed.error().what()) == "empty image for ESP32");

    // The argument has to be a std::string: a bare literal would be stored in the std::any as a
    // const char*, and the device's any_cast would not match it.
    CHECK (std::any_cast<std::string> (device.request (std::string ("ping")).get().value()) == "ping done");

    // an exception escaping an operation reaches the caller as an error, never as a throw
    const auto escaped = device.request (42).get();
    // Ends the test here if a value came back, as the next line asks for the error.
    REQUIRE_FALSE (escaped.has_value());
    CHECK (std::string (escaped.error().what()) == "unknown command");
}

TEST_CASE ("Handles compare by their device", "[device]")
{
    auto first = std::make_shared<BareDevice>();
    auto second = std::make_shared<BareDevice>();

    const ada::Device a { first }, alsoA { first }, b { second };
    const ada::Device copy = a;
    ada::Device moved = ada::Device { alsoA };

    CHECK (a == alsoA);
    CHECK (a == copy);
    CHECK (a == moved);
    CHECK (a != b);
    // The id follows from the implementation's address, so handles made separately for one device
    // agree without knowing of each other.
    CHECK (a.getId() == ada::Device::identityOf (first.get()));
    CHECK (ada::Device::identityOf (nullptr) == 0xa8c7f832281a39c5ull);
    // Equal handles must hash alike, or an unordered container could hold the same device twice.
    CHECK (std::hash<ada::Device> {}(a) == std::hash<ada::Device> {}(copy));
}

TEST_CASE ("Listeners belong to the handle that added them", "[device]")
{
    auto implementation = std::make_shared<RecordingDevice>();
    RecordingListener listener;
    ada::Device device { implementation };

    // Sets a level on mix 1, which raises one level and one mute event, and drains so that both
    // have arrived before the list is read. Clearing first means each call returns only its own
    // round: two events for one registration, four for two and none after removal.
    const auto raiseAndCollect = [&] {
        listener.events.clear();
        (void) device.setMixerLevel (ada::MixId { 1 }, ada::ChannelId (2), utils::Level (0.5f)).get();
        drain (device);
        return listener.events;
    };

    SECTION ("events arrive in the order raised, twice for a listener added twice, until removed")
    {
        implementation->raise (&ada::DeviceListener::mixerMuteChanged, ada::MixId {}, ada::ChannelId {}, true);
        device.addListener (&listener);
        drain (device);
        CHECK (listener.events.empty()); // raised before the registration: no replay

        CHECK (raiseAndCollect() == std::vector<std::string> { "level 1 0.500000", "unmuted" });

        device.addListener (&listener);
        // Each event goes to both registrations before the next event is handed out, so the two
        // levels come ahead of the two mutes.
        CHECK (raiseAndCollect()
               == std::vector<std::string> { "level 1 0.500000", "level 1 0.500000", "unmuted", "unmuted" });

        // One call undoes both registrations; were only one removed, the next round would still
        // bring two events.
        device.removeListener (&listener);
        CHECK (raiseAndCollect().empty());
        CHECK (implementation->listeners.isEmpty());

        RecordingListener never;
        device.removeListener (&never); // changes nothing
    }

    SECTION ("a copy's destruction leaves the source's listeners; the source's removes them")
    {
        // Held by pointer so that the test decides when the handle is destroyed. The listener is
        // added through this handle and not through device, which lives on and keeps raising
        // events.
        auto source = std::make_unique<ada::Device> (device);
        source->addListener (&listener);
        {
            const ada::Device copy = *source;
        }
        // Two events mean that one registration is still in place after the copy has gone.
        CHECK (raiseAndCollect().size() == 2);

        source.reset();
        CHECK (raiseAndCollect().empty());
    }

    SECTION ("a move takes the listeners along")
    {
        auto source = std::make_unique<ada::Device> (device);
        source->addListener (&listener);

        auto target = std::make_unique<ada::Device> (std::move (*source));
        // The moved-from handle goes first. Its destructor must find nothing left to remove, or
        // the next line would see no events.
        source.reset();
        CHECK (raiseAndCollect().size() == 2);

        target.reset();
        CHECK (raiseAndCollect().empty());
    }

    SECTION ("assigning over a handle removes the listeners it had added")
    {
        auto other = std::make_shared<BareDevice>();

        ada::Device target { device };
        target.addListener (&listener);
        target = ada::Device { other }; // move assignment
        // The level is still set on the first device, so an empty list shows that the listener was
        // withdrawn there, not that nothing was raised.
        CHECK (raiseAndCollect().empty());

        ada::Device second { device };
        second.addListener (&listener);
        const ada::Device replacement { other };
        second = replacement; // copy assignment
        CHECK (raiseAndCollect().empty());
        CHECK (implementation->listeners.isEmpty());
    }

    SECTION ("a listener may remove itself from inside its callback without hanging")
    {
        // The callback runs on the device's worker. A removal that waited there for the callback
        // under way to finish would be waiting for itself.
        struct SelfRemoving : ada::DeviceListener
        {
            void mixerMuteChanged (ada::MixId, ada::ChannelId, bool) override
            {
                ++calls;
                handle->removeListener (this);
            }

            ada::Device* handle = nullptr;
            int calls = 0;
        } selfRemoving;

        // Declared after selfRemoving and so destroyed before it, while the listener it may still
        // know exists.
        ada::Device own { device };
        // Set before the listener is added, as the callback uses the pointer without checking it.
        selfRemoving.handle = &own;
        own.addListener (&selfRemoving);

        raiseAndCollect();
        raiseAndCollect();
        // The first round counts one call and removes the listener; the second must leave the
        // count at 1.
        CHECK (selfRemoving.calls == 1);
        CHECK (implementation->listeners.isEmpty());
    }
}

TEST_CASE ("A listener list calls in order and removes every occurrence", "[device]")
{
    // Has no listener base class: the list needs only member functions to call. The two of them
    // cover an argument taken by value and one taken by reference.
    struct Counter
    {
        void byValue (std::string text)
        {
            seen.push_back (text);
        }
        void byReference (const std::string& text)
        {
            // The address is only compared, never followed, so it tells whether listeners were
            // given the same object.
            addresses.push_back (&text);
        }

        std::vector<std::string> seen;
        std::vector<const std::string*> addresses;
    };

    Counter a, b;
    utils::ListenerList<Counter> list;
    list.add (&a);
    list.add (&b);
    list.add (&a);

    const std::string text = "x";
    list.call (&Counter::byValue, text);
    list.call (&Counter::byReference, text);
    // The list holds a, b, a, so a single call gives a two strings and b one.
    CHECK (a.seen.size() == 2);
    CHECK (b.seen.size() == 1);
    CHECK (a.addresses[0] == b.addresses[0]); // one object for every listener

    list.remove (&a);
    CHECK (list.getListeners() == std::vector<Counter*> { &b });
    // Removing a listener that is no longer in the list changes nothing, so the size stays 1.
    list.remove (&a);
    CHECK (list.size() == 1);
}
