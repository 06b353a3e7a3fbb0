/*
 * Records the callbacks that changes to a Model raise and compares them, in order, with expected
 * logs. A Model is a handle: copies share one value tree, but each handle calls only the listeners
 * added to it. A change therefore walks the handles in the order they joined the tree and, within
 * a handle, the listeners from newest to oldest. The later cases alter that walk while it runs by
 * removing, adding, destroying or moving its participants. Listeners are local objects, so they
 * are removed from handles that would outlive them, and the log is cleared after addListener
 * because that may replay the device specification.
 */
#include "ModelTestSupport.h"

#include <catch2/catch.hpp>

#include <memory>
#include <optional>
#include <type_traits>
#include <vector>

using namespace orbisel;
using namespace orbisel::test;

namespace
{
// Finds the node by its index property rather than by its position among the children. If there is
// none, the result is an invalid tree, and the loop simply does not run when there is no device.
juce::ValueTree preampNode (Model& model, int index)
{
    for (const auto& child : model.getValueTree().getChildWithName ("Device"))
        if (child.hasType ("Preamp") && static_cast<int> (child.getProperty ("index")) == index)
            return child;

    return {};
}

// One change and the callbacks it may raise. prepare runs before the listener is attached, so its
// own notifications never reach the log.
struct Row
{
    const char* description;
    std::function<void (Model&)> prepare;
    std::function<void (Model&)> change;
    // The complete sequence, so an extra callback fails as surely as a missing one. An empty log
    // means that the change raises nothing.
    Log expected;
    bool notifiesAgain = false; ///< the same change a second time notifies again
};

// Built once on the first call and kept for the whole run, so the returned reference stays valid
// while Catch re-enters the case for each row.
const std::vector<Row>& getRows()
{
    using PR = PreampRole;
    using MR = MixerChannelRole;
    const auto none = [] (Model&) {};

    // The number after a callback name is the role's index: host is 0 and guest 1, while aux is 4
    // and showMix 6 among the mixer channels. The last rows bypass the setters and write to the
    // tree itself. Replacing true with 1 notifies because the stored type differs, and isEnhanced
    // on the Window node is reported as role 0. Gain on that node is ignored.
    static const std::vector<Row> rows {
        { "host preamp gain", none, [] (Model& m) { m.setPreampGainLevel (PR::host, utils::Level { 0.5f }); }, { "preampGainChanged 0" } },
        { "guest preamp gain", none, [] (Model& m) { m.setPreampGainLevel (PR::guest, utils::Level { 0.5f }); }, { "preampGainChanged 1" } },
        { "mixer gain", none, [] (Model& m) { m.setMixerGainLevel (MR::aux, utils::Level { 0.5f }); }, { "mixerGainChanged 4" } },
        { "preamp mute", none, [] (Model& m) { m.setPreampMuted (PR::guest, true); }, { "preampMuteChanged 1" } },
        { "mixer mute", none, [] (Model& m) { m.setMixerMute (MR::showMix, true); }, { "mixerMuteChanged 6" } },
        { "phantom power", none, [] (Model& m) { m.setPhantomPowerEnabled (PR::host, true); }, { "phantomPowerChanged 0" } },
        { "enhance", none, [] (Model& m) { m.setPreampEnhanced (PR::guest, true); }, { "preampEnhanceChanged 1" } },
        { "enhance preset", none, [] (Model& m) { m.setEnhancePresetIndex (PR::guest, 2); }, { "enhancePresetChanged 1" } },
        { "enhance editor", none, [] (Model& m) { m.setEnhanceEditPanelVisible (PR::host, true); }, { "enhanceEditPanelVisibilityChanged 0" } },
        { "auto gain start", none, [] (Model& m) { m.startAutoGain (PR::host); }, { "autoGainChanged 0" } },
        { "auto gain stop: nothing for the exit status", [] (Model& m) { m.startAutoGain (PR::guest); }, [] (Model& m) { m.stopAutoGain (PR::guest, AutoGainExitStatus::failure); }, { "autoGainChanged 1" } },
        { "speakers", none, [] (Model& m) { m.setSpeakersMuted (true); }, { "speakerMuteChanged" } },
        { "headphones", none, [] (Model& m) { m.setHeadphonesMuted (true); }, { "headphonesMuteChanged" } },
        { "settings panel", none, [] (Model& m) { m.setSettingsPanelVisible (true); }, { "settingsPanelVisibilityChanged" } },
        { "colour scheme", none, [] (Model& m) { m.setColourScheme (2); }, { "colourSchemeChanged" } },
        { "auto-gain target", none, [] (Model& m) { m.setAutoGainTarget (autoGain::Target::stream); }, { "autoGainTargetChanged" } },
        { "update start", none, [] (Model& m) { m.startDeviceUpdate(); }, { "deviceUpdateStarted" } },
        { "update finish", [] (Model& m) { m.startDeviceUpdate(); }, [] (Model& m) { m.finishDeviceUpdate(); }, { "deviceUpdateFinished" } },
        { "factory defaults: nothing for the request flag", none, [] (Model& m) { m.requestFactoryDefaults(); }, { "deviceUpdateStarted" } },
        { "language", none, [] (Model& m) { m.getValueTree().setProperty ("language", 7, nullptr); }, { "languageChanged" } },
        { "clip indicators", none, [] (Model& m) { m.clearMeterClipIndicators(); }, { "meterClipIndicatorsCleared" }, true },
        { "feedback overdue", none, [] (Model& m) { m.getValueTree().setProperty ("userFeedbackIsOverdue", true, nullptr); }, {} },
        { "meter levels", none, [] (Model& m) { m.setMeterLevels (MR::guest, { utils::Level { 0.5f } }); }, {} },
        { "preset parameter", none, [] (Model& m) { m.getEnhancePresetModel (PR::host, 0)->setCompressionAmount (enhance::CompressionAmount { 10.0f }); }, {} },
        { "removed property", [] (Model& m) { m.setPreampMuted (PR::guest, true); }, [] (Model& m) { preampNode (m, 1).removeProperty ("isMuted", nullptr); }, { "preampMuteChanged 1" } },
        { "same value of another kind", [] (Model& m) { m.setPreampMuted (PR::host, true); }, [] (Model& m) { preampNode (m, 0).setProperty ("isMuted", 1, nullptr); }, { "preampMuteChanged 0" } },
        { "role flag on a node of another type", none, [] (Model& m) { m.getValueTree().getChildWithName ("Window").setProperty ("isEnhanced", true, nullptr); }, { "preampEnhanceChanged 0" } },
        { "gain on a node of another type", none, [] (Model& m) { m.getValueTree().getChildWithName ("Window").setProperty ("gainDb", -3.0, nullptr); }, {} },
        { "device removed", none, [] (Model& m) { m.removeDevice(); }, { "deviceRemoved" } },
        { "device added", none, [] (Model& m) { m.addDevice ({}); }, { "deviceAdded" }, true },
    };
    return rows;
}
} // namespace

TEST_CASE ("Which change raises which callback")
{
    const auto& rows = getRows();

    for (const auto& row : rows)
    {
        // Each row gets its own section with a new model, so no row sees what another one changed.
        DYNAMIC_SECTION (row.description)
        {
            Model model;
            attachDevice (model);
            row.prepare (model);

            Log log;
            RecordingListener listener { log };
            model.addListener (&listener);
            log.clear(); // the replay of a known specification

            row.change (model);
            CHECK (log == row.expected);

            // The same write again changes nothing, so nothing is told.
            log.clear();
            // Running the change twice separates callbacks raised by a difference from those
            // raised by the act itself, such as clearing the clip indicators, which are told every
            // time.
            row.change (model);
            CHECK (log == (row.notifiesAgain ? row.expected : Log {}));

            // The listener is declared after the model and so dies first; the model must not be
            // left holding its address.
            model.removeListener (&listener);
        }
    }
}

TEST_CASE ("Every copy of the model sees the changes; each calls only its own listeners")
{
    Model first;
    attachDevice (first);
    // The copy shares the tree with the first handle but starts without listeners.
    Model second { first };

    Log log;
    RecordingListener a { log, "a" }, b { log, "b" };
    first.addListener (&a);
    second.addListener (&b);
    log.clear();

    second.setPreampMuted (PreampRole::host, true);
    // Written through one handle and read through the other, which shows that the value lives in
    // the shared tree.
    CHECK (first.isPreampMuted (PreampRole::host));
    CHECK (log == Log { "a:preampMuteChanged 0", "b:preampMuteChanged 0" });

    // Assigned a new tree, a handle keeps its listeners and hears only the new tree.
    Model other;
    // From here on b follows the tree of the other model, although it was added before the
    // assignment and is not added again.
    second = other;
    log.clear();
    first.setPreampMuted (PreampRole::host, false);
    other.setColourScheme (1);
    // The mute change on the first tree reaches only a, and the colour change on the other tree
    // reaches only b.
    CHECK (log == Log { "a:preampMuteChanged 0", "b:colourSchemeChanged" });

    first.removeListener (&a);
    second.removeListener (&b);
}

TEST_CASE ("Listeners are called most recent first, handles in the order they registered")
{
    Model first;
    Model second { first };

    Log log;
    RecordingListener a { log, "a" }, b { log, "b" }, c { log, "c" }, d { log, "d" };
    second.addListener (&d); // the handles are already registered with the tree: first, then second
    first.addListener (&a);
    first.addListener (&b);
    first.addListener (&c);
    first.addListener (&b); // no second registration

    first.setColourScheme (2);
    // Within the first handle the newest comes first: c, b, a. Adding b again did not move it to
    // the front. The listener d was added before all of them but comes last, because its handle
    // joined the tree second.
    CHECK (log == Log { "c:colourSchemeChanged", "b:colourSchemeChanged", "a:colourSchemeChanged", "d:colourSchemeChanged" });

    for (auto* l : { &a, &b, &c })
        first.removeListener (l);

    second.removeListener (&d);
}

TEST_CASE ("Listeners may remove themselves or others during a callback")
{
    Model model;
    attachDevice (model);

    Log log;
    RecordingListener a { log, "a" }, b { log, "b" }, c { log, "c" }, late { log, "late" };
    model.addListener (&a);
    model.addListener (&b);
    model.addListener (&c);
    log.clear();

    SECTION ("a listener removes itself: the walk goes on without skipping or repeating")
    {
        // The hook runs after the listener has logged its call, so b still appears once in the log
        // before it is gone.
        b.onCall = [&] { model.removeListener (&b); };
        model.setPreampMuted (PreampRole::guest, true);
        CHECK (log == Log { "c:preampMuteChanged 1", "b:preampMuteChanged 1", "a:preampMuteChanged 1" });

        log.clear();
        model.setPreampMuted (PreampRole::guest, false);
        // The 1 is the guest's role index, not the mute state, so muting and unmuting log the same
        // text.
        CHECK (log == Log { "c:preampMuteChanged 1", "a:preampMuteChanged 1" });
    }

    SECTION ("a listener not yet called is skipped once removed")
    {
        // The newest listener c is called first, so a loses its registration before its turn
        // comes.
        c.onCall = [&] { model.removeListener (&a); };
        model.setSpeakersMuted (true);
        CHECK (log == Log { "c:speakerMuteChanged", "b:speakerMuteChanged" });

        log.clear();
        // The hook on c is still set and removes a a second time, which has no effect.
        model.setPreampMuted (PreampRole::host, true);
        CHECK (log == Log { "c:preampMuteChanged 0", "b:preampMuteChanged 0" });
    }

    SECTION ("the listener being called removes one already called")
    {
        // Removing an entry that the walk has already passed must not shift it: a still gets its
        // call, and exactly once.
        b.onCall = [&] { model.removeListener (&c); };
        model.setSpeakersMuted (true);
        CHECK (log == Log { "c:speakerMuteChanged", "b:speakerMuteChanged", "a:speakerMuteChanged" });
    }

    SECTION ("a listener added during a callback waits for the next change")
    {
        // The hook clears itself so that the second change does not add the listener again.
        c.onCall = [&] { model.addListener (&late); c.onCall = nullptr; };
        model.setSpeakersMuted (true);
        // The new listener gets the specification replay at once, in the middle of the walk, but
        // not the speaker change that is in progress.
        CHECK (log == Log { "c:speakerMuteChanged", "late:deviceSpecificationChanged", "b:speakerMuteChanged", "a:speakerMuteChanged" });

        log.clear();
        model.setSpeakersMuted (false);
        // Being the newest, the added listener now leads the walk.
        CHECK (log == Log { "late:speakerMuteChanged", "c:speakerMuteChanged", "b:speakerMuteChanged", "a:speakerMuteChanged" });
        model.removeListener (&late);
    }

    SECTION ("a write from a callback nests its own callbacks")
    {
        c.onCall = [&] {
            c.onCall = nullptr;
            model.removeListener (&a);
            model.setHeadphonesMuted (true);
        };
        model.setSpeakersMuted (true);
        // The write inside the callback finishes its whole notification, c and then b, before the
        // outer walk continues with b. As a was removed before the inner write, neither walk calls
        // it.
        CHECK (log == Log { "c:speakerMuteChanged", "c:headphonesMuteChanged", "b:headphonesMuteChanged", "b:speakerMuteChanged" });
    }

    for (auto* l : { &a, &b, &c })
        model.removeListener (l);
}

TEST_CASE ("A callback may destroy copies of the model, also the one calling it")
{
    // Components own their copy of the model and may be deleted by a change they are told of.
    Model model;
    // Heap copies, so that a callback can destroy them. The handles join the tree in the order
    // model, calling, later.
    auto calling = std::make_unique<Model> (model);
    auto later = std::make_unique<Model> (model);

    Log log;
    RecordingListener first { log, "first" }, second { log, "second" }, other { log, "other" }, owner { log, "owner" };
    calling->addListener (&first);
    calling->addListener (&second);
    later->addListener (&other);
    model.addListener (&owner);

    // This listener is the newest on its handle and runs first, while another one on the same
    // handle and the whole later handle are still waiting. Both copies are destroyed at that
    // point, so the walk may touch neither afterwards.
    second.onCall = [&] {
        later.reset();
        calling.reset();
    };

    model.setSpeakersMuted (true); // no device: nothing
    model.setColourScheme (1);
    // The owner's handle comes first, then the listener with the hook. The two that were still
    // waiting are never called.
    CHECK (log == Log { "owner:colourSchemeChanged", "second:colourSchemeChanged" });

    log.clear();
    model.setColourScheme (2);
    // The destroyed handles took their registrations with them, even though their listeners were
    // never removed and still exist.
    CHECK (log == Log { "owner:colourSchemeChanged" });

    model.removeListener (&owner);
}

TEST_CASE ("Moved handles keep their listeners and their turn")
{
    // On growth a vector copies elements whose move may throw, and a copied handle starts without
    // its listeners.
    static_assert (std::is_nothrow_move_constructible_v<Model>, "a growing vector would copy");
    static_assert (std::is_nothrow_move_assignable_v<Model>);

    Model model;
    Log log;
    RecordingListener owner { log, "owner" };
    // The handles keep the addresses of the listeners, so these are allocated singly and stay put
    // when this vector grows.
    std::vector<std::unique_ptr<RecordingListener>> listeners;
    std::vector<Model> handles;

    model.addListener (&owner);

    // Growing the vector moves the first handles: they must keep their turn.
    for (int i = 0; i < 3; ++i)
    {
        // Copies the model to make a new handle. When the vector has to grow, the handles already
        // in it are moved to new storage.
        handles.emplace_back (model);
        listeners.push_back (std::make_unique<RecordingListener> (log, std::to_string (i)));
        handles.back().addListener (listeners.back().get());
    }

    model.setColourScheme (1);
    CHECK (log == Log { "owner:colourSchemeChanged", "0:colourSchemeChanged", "1:colourSchemeChanged", "2:colourSchemeChanged" });

    SECTION ("erasing shifts the later handles by move assignment")
    {
        // Erasing the front assigns handle 1 to slot 0 and handle 2 to slot 1, then destroys the
        // last slot. The overwritten handle's listener drops out, and the others keep their order.
        handles.erase (handles.begin());
        // Removed only after its handle has let go of it. This also keeps both vectors parallel
        // for the clean-up loop at the end.
        listeners.erase (listeners.begin());
        log.clear();
        model.setColourScheme (2);
        CHECK (log == Log { "owner:colourSchemeChanged", "1:colourSchemeChanged", "2:colourSchemeChanged" });

        // A moved-from handle is a handle on the same tree without listeners.
        Model moved { std::move (handles.back()) };
        log.clear();
        // Writing through the moved-from handle still reaches the shared tree, and listener 2
        // hears it once, through its new handle.
        handles.back().setColourScheme (3);
        CHECK (moved.getColourScheme() == 3);
        CHECK (log == Log { "owner:colourSchemeChanged", "1:colourSchemeChanged", "2:colourSchemeChanged" });
        // The registration now belongs to the moved handle, so it has to be removed there; the
        // clean-up loop would no longer find it.
        moved.removeListener (listeners.back().get());
    }

    SECTION ("a handle moved during a notification finishes it from its new place")
    {
        RecordingListener second { log, "second" };
        // Newer than listener 1 on the same handle, so it runs first and leaves that one pending
        // when the handle moves.
        handles[1].addListener (&second);
        std::optional<Model> movedTo;
        second.onCall = [&] {
            // Moves on the first call only; the second change calls this hook again, when the
            // handle is already in its new place.
            if (! movedTo)
                movedTo.emplace (std::move (handles[1]));
        };

        log.clear();
        model.setColourScheme (2);
        // The pending listener 1 is called from the new handle, after the hook and before listener
        // 2, so moving costs the handle neither a call nor its turn.
        CHECK (log == Log { "owner:colourSchemeChanged", "0:colourSchemeChanged", "second:colourSchemeChanged", "1:colourSchemeChanged", "2:colourSchemeChanged" });

        log.clear();
        model.setColourScheme (3);
        CHECK (log == Log { "owner:colourSchemeChanged", "0:colourSchemeChanged", "second:colourSchemeChanged", "1:colourSchemeChanged", "2:colourSchemeChanged" });
        // Both registrations went along with the move, so they are removed through the new handle.
        // For this slot, the clean-up loop below then has nothing left to remove.
        movedTo->removeListener (&second);
        movedTo->removeListener (listeners[1].get());
    }

    for (size_t i = 0; i < handles.size(); ++i)
        handles[i].removeListener (listeners[i].get());

    model.removeListener (&owner);
}

TEST_CASE ("addListener replays a known specification to the new listener")
{
    Model model;
    Log log;
    RecordingListener listener { log };

    // A null listener is ignored, so the notifications that follow have no null pointer to call.
    model.addListener (nullptr);
    model.addListener (&listener);
    CHECK (log.empty());

    // Adds a device without a specification, which is why adding the listener again below replays
    // nothing.
    model.addDevice ({});
    CHECK (log == Log { "deviceAdded" });

    log.clear();
    model.addListener (&listener);
    CHECK (log.empty()); // no specification yet

    model.setDeviceSpecification (makeSpecification());
    CHECK (log == Log { "deviceSpecificationChanged" });

    log.clear();
    // A repeated add replays the specification but does not register twice: the speaker change
    // that follows is logged once.
    model.addListener (&listener); // again: one registration, another replay
    CHECK (log == Log { "deviceSpecificationChanged" });

    log.clear();
    model.setSpeakersMuted (true);
    CHECK (log == Log { "speakerMuteChanged" });

    log.clear();
    model.removeListener (&listener);
    // Removing a listener that is no longer registered does nothing.
    model.removeListener (&listener);
    model.setSpeakersMuted (false);
    CHECK (log.empty());
}

TEST_CASE ("Children of the device node raise nothing; removing a missing device raises nothing")
{
    Model model;
    attachDevice (model);

    Log log;
    RecordingListener listener { log };
    model.addListener (&listener);
    log.clear();

    // The type name alone does not make a device: this node sits under the existing Device, not
    // under the root. The next line covers the reverse, a root child of another type.
    model.getValueTree().getChildWithName ("Device").appendChild (juce::ValueTree { "Device" }, nullptr);
    model.getValueTree().appendChild (juce::ValueTree { "Other" }, nullptr);
    CHECK (log.empty());

    model.removeDevice();
    // Exactly one callback, although the removed node contains another one of type Device.
    CHECK (log == Log { "deviceRemoved" });

    log.clear();
    // With no device left there is nothing to remove, so the listener hears nothing.
    model.removeDevice();
    CHECK (log.empty());

    model.removeListener (&listener);
}
