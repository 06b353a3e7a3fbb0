/*
 * Covers what the model keeps for each preamp: gain, mute, enhancement with its preset and edit
 * panel, auto gain and phantom power. The scenarios share one pattern: attach the stub device, add
 * a listener, write through a setter, then check in separate sections that the getter returns the
 * value and that the listener's flag went up. The flags are not cleared between steps, so the
 * moment the listener is added decides which change a flag can prove. Auto gain relies on this by
 * adding its listener between start and stop.
 */
#include "test/MockModelListener.h"
#include "test/Scenario.h"
#include "test/StubDevices.h"

namespace
{
using orbisel::PreampRole;

/** -15 dB, through the same conversion the model reads gains back with. */
const auto minus15dB = utils::Level::fromDecibels (utils::Decibels { -15.0 }, utils::Decibels { -128.0 });
} // namespace

ORBISEL_SCENARIO (changingTheLevelOfAVoice, "A user wants to change the level of their voice")
{
    GIVEN ("A orbisel::Model and some mock device info")
    {
        // Declared ahead of the model because locals are destroyed in reverse order: the listener
        // still exists while the model goes. The other scenarios here keep the same order.
        MockModelListener listener;
        orbisel::Model model;
        test::addDevice (model, test::makeStubOrbiselTwoSpecification());
        // Has to come before the write below, since a listener hears only changes made after it
        // was added.
        model.addListener (&listener);

        WHEN ("A preamp gain level is changed")
        {
            const PreampRole role { PreampRole::RoleVariant::host };
            const auto level = minus15dB;
            model.setPreampGainLevel (role, level);

            THEN ("The model should contain the new level")
            {
                // An exact comparison, which holds because both sides went through the same
                // conversion; a level built with another second argument than -128 dB might not
                // compare equal.
                REQUIRE (model.getPreampGainLevel (role) == level);
            }

            THEN ("Listeners to the model should be notified of the change")
            {
                REQUIRE (listener.receivedPreampGainCallback);
            }
        }
    }
}

ORBISEL_SCENARIO (mutingAnInput, "A user wants to mute one of their inputs")
{
    GIVEN ("A orbisel::Model and some mock device info")
    {
        MockModelListener listener;
        orbisel::Model model;
        test::addDevice (model, test::makeStubOrbiselTwoSpecification());
        model.addListener (&listener);

        WHEN ("A preamp is muted")
        {
            const PreampRole role { PreampRole::RoleVariant::guest };
            // Inverts whatever the stub starts with, so the write is a real change: false leads to
            // true, and true to false. A fixed value could match the initial state and leave the
            // listener with nothing to hear.
            const auto muteState = ! model.isPreampMuted (role);
            model.setPreampMuted (role, muteState);

            THEN ("The model should contain the new state")
            {
                // Compares with the computed state and not with true, so the check holds for
                // either initial value.
                REQUIRE (model.isPreampMuted (role) == muteState);
            }

            THEN ("Listeners to the model should be notified of the change")
            {
                REQUIRE (listener.receivedPreampMuteCallback);
            }
        }
    }
}

ORBISEL_SCENARIO (enhancingAVoice, "A user wants to enhance the sound of their voice")
{
    GIVEN ("A orbisel::Model and some mock device info")
    {
        MockModelListener listener;
        orbisel::Model model;
        test::addDevice (model, test::makeStubOrbiselTwoSpecification());
        model.addListener (&listener);

        WHEN ("Enhancements are toggled on one of the preamps")
        {
            const PreampRole role { PreampRole::RoleVariant::host };
            // Taken from the current state for the same reason as the mute state above: the setter
            // has to be given a value that differs from the stored one.
            const auto enhanceState = ! model.isPreampEnhanced (role);
            model.setPreampEnhanced (role, enhanceState);

            THEN ("The model should contain the new state")
            {
                REQUIRE (model.isPreampEnhanced (role) == enhanceState);
            }

            THEN ("Listeners to the model should be notified of the change")
            {
                REQUIRE (listener.receivedPreampEnhanceCallback);
            }
        }
    }
}

ORBISEL_SCENARIO (startingAutoGain, "A user wants to start the auto gain process on one of their inputs")
{
    GIVEN ("A model with a stub OB2 device (which has an initial guest auto gain state of false)")
    {
        MockModelListener listener;
        orbisel::Model model;
        test::addDevice (model, test::makeStubOrbiselTwoSpecification());
        model.addListener (&listener);

        WHEN ("Auto gain is started on one of the preamps")
        {
            const PreampRole role { PreampRole::RoleVariant::guest };
            // The stub's guest preamp starts with auto gain inactive, so this call moves it from
            // false to true, and the checks below cannot pass on the initial state.
            model.startAutoGain (role);

            THEN ("The model should show auto gain is active")
            {
                REQUIRE (model.isAutoGainInProgress (role));
            }

            THEN ("Listeners to the model should be notified about the process being triggered")
            {
                // The callback carries a role, but the listener ignores it, so this shows that
                // some auto gain change was reported and not for which preamp.
                REQUIRE (listener.receivedAutoGainCallback);
            }
        }
    }
}

ORBISEL_SCENARIO (stoppingAutoGain, "Auto Gain is stopped")
{
    GIVEN ("A orbisel::Model and some mock device info")
    {
        // Created here but not attached yet, so that it outlives the model and can still join
        // after the process has started.
        MockModelListener listener;
        orbisel::Model model;
        test::addDevice (model, test::makeStubOrbiselTwoSpecification());
        const PreampRole role { PreampRole::RoleVariant::host };

        WHEN ("Auto Gain is started")
        {
            model.startAutoGain (role);
            // Only now, so that the listener hears the end and not the start.
            model.addListener (&listener);

            // This branch and the failing one below run in separate passes. Each pass starts auto
            // gain afresh on a new model and then ends it once, so neither exit status can leak
            // into the other.
            AND_WHEN ("Auto Gain finishes successfully")
            {
                // One call ends the process and records how it ended: the sections below expect
                // the in-progress state to be false and the status to be the one passed here.
                model.stopAutoGain (role, orbisel::AutoGainExitStatus::success);

                THEN ("The model should show Auto Gain is not active")
                {
                    REQUIRE (! model.isAutoGainInProgress (role));
                }

                THEN ("Listeners to the model should be notified about the process being triggered")
                {
                    // Start and stop are reported through the same callback, so the flag alone
                    // cannot tell them apart. It proves the stop because the start was over before
                    // the listener was added.
                    REQUIRE (listener.receivedAutoGainCallback);
                }

                THEN ("The model should return a success exit status")
                {
                    // The status is read after the process has ended, so it has to be stored
                    // separately from the in-progress state.
                    REQUIRE (model.getAutoGainExitStatus (role) == orbisel::AutoGainExitStatus::success);
                }
            }

            AND_WHEN ("Auto Gain fails")
            {
                // A failed run has to leave the in-progress state just as a successful one does;
                // only the stored exit status differs between the two branches.
                model.stopAutoGain (role, orbisel::AutoGainExitStatus::failure);

                THEN ("The model should show Auto Gain is not active")
                {
                    REQUIRE (! model.isAutoGainInProgress (role));
                }

                THEN ("Listeners to the model should be notified about the process being triggered")
                {
                    REQUIRE (listener.receivedAutoGainCallback);
                }

                THEN ("The model should return a failure exit status")
                {
                    REQUIRE (model.getAutoGainExitStatus (role) == orbisel::AutoGainExitStatus::failure);
                }
            }
        }
    }
}

// The host goes from unset to false to true and the guest from true to false, so both values are
// written and read back for each of the two preamps.
ORBISEL_SCENARIO (togglingPhantomPower, "Phantom power can be toggled for each preamp")
{
    GIVEN ("A model with a Orbisel Two device connected")
    {
        MockModelListener listener;
        orbisel::Model model;
        test::addDevice (model, test::makeStubOrbiselTwoSpecification());
        model.addListener (&listener);

        WHEN ("The state of phantom power is changed for the host preamp")
        {
            // The host preamp has no phantom-power value yet, so writing false is a change.
            model.setPhantomPowerEnabled (PreampRole::RoleVariant::host, false);

            THEN ("The phantom power in the model is set to the specified state")
            {
                REQUIRE (! model.isPhantomPowerEnabled (orbisel::PreampRole { orbisel::PreampRole::RoleVariant::host }));
            }

            THEN ("Listeners were notified of the change")
            {
                // The flag is checked after the first write only. Once it is up it stays up, so
                // checking it after the second write would prove nothing about that write.
                REQUIRE (listener.receivedPhantomPowerCallback);
            }

            AND_WHEN ("The state of phantom power is changed again for the host preamp")
            {
                // Follows the write of false in the same pass, so this is a change from false to
                // true on one model.
                model.setPhantomPowerEnabled (PreampRole::RoleVariant::host, true);

                THEN ("The phantom power in the model is set to the new state")
                {
                    REQUIRE (model.isPhantomPowerEnabled (orbisel::PreampRole { orbisel::PreampRole::RoleVariant::host }));
                }
            }
        }

        WHEN ("The state of phantom power is changed for the guest preamp")
        {
            // Starts with true, the reverse of the host's order, so the second write below has to
            // clear a value that was set.
            model.setPhantomPowerEnabled (PreampRole::RoleVariant::guest, true);

            THEN ("The phantom power in the model is set to the specified state")
            {
                REQUIRE (model.isPhantomPowerEnabled (orbisel::PreampRole { orbisel::PreampRole::RoleVariant::guest }));
            }

            AND_WHEN ("The state of phantom power is changed again for the guest preamp")
            {
                model.setPhantomPowerEnabled (PreampRole::RoleVariant::guest, false);

                THEN ("The phantom power in the model is set to the new state")
                {
                    REQUIRE (! model.isPhantomPowerEnabled (orbisel::PreampRole { orbisel::PreampRole::RoleVariant::guest }));
                }
            }
        }
    }
}

ORBISEL_SCENARIO (changingTheEnhancePreset, "Changing the enhance preset for a preamp")
{
    GIVEN ("A model with a mock device spec")
    {
        MockModelListener listener;
        orbisel::Model model;
        test::addDevice (model, test::makeStubOrbiselTwoSpecification());

        AND_GIVEN ("A listener to the model")
        {
            model.addListener (&listener);

            WHEN ("The preset is changed")
            {
                const PreampRole role { PreampRole::RoleVariant::guest };
                // A fixed index, unlike the inverted states in the toggling scenarios. It has to
                // differ from the stub's initial preset for the write to count as a change.
                model.setEnhancePresetIndex (role, 3);

                THEN ("The model contains the new preset")
                {
                    REQUIRE (model.getEnhancePresetIndex (role) == 3);
                }

                THEN ("Listeners are notified of the change")
                {
                    REQUIRE (listener.receivedEnhancePresetCallback);
                }
            }
        }
    }
}

ORBISEL_SCENARIO (showingTheEnhanceEditPanel, "Changing the visibility of the enhance edit panel for a preamp")
{
    GIVEN ("A model with a mock device spec")
    {
        MockModelListener listener;
        orbisel::Model model;
        test::addDevice (model, test::makeStubOrbiselTwoSpecification());

        AND_GIVEN ("A listener to the model")
        {
            // Adding the listener replays the known specification to it, and nothing else.
            model.addListener (&listener);
            // These two checks set the baseline in each pass, before the write: no callback so far
            // and the panel hidden. Without them, a flag or a visibility that was already true
            // would let the sections below pass with no change made.
            REQUIRE_FALSE (listener.receivedEnhanceEditPanelVisibilityCallback);
            REQUIRE_FALSE (model.isEnhanceEditPanelVisible (orbisel::PreampRole { orbisel::PreampRole::RoleVariant::host }));

            WHEN ("The visibility of the enhance edit panel is changed in the model")
            {
                // The panel was just shown to be hidden, so true is a change here and there is no
                // need to invert the current value.
                model.setEnhanceEditPanelVisible (PreampRole::RoleVariant::host, true);

                THEN ("The model should contain the correct visibility")
                {
                    REQUIRE (model.isEnhanceEditPanelVisible (orbisel::PreampRole { orbisel::PreampRole::RoleVariant::host }));
                }

                THEN ("Listeners to the model should be notified of the change")
                {
                    REQUIRE (listener.receivedEnhanceEditPanelVisibilityCallback);
                }
            }
        }
    }
}
