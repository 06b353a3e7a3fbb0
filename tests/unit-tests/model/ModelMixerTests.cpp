/*
 * Checks that a mixer channel's gain and mute state can be written to the model and read back, and
 * that each write reaches a listener. Both scenarios attach the stub device first, then the
 * listener, then write. The value and the notification are checked in separate sections, each with
 * a model and listener of its own.
 */
#include "test/MockModelListener.h"
#include "test/Scenario.h"
#include "test/StubDevices.h"

using orbisel::MixerChannelRole;

ORBISEL_SCENARIO (changingTheVolumeOfAnOutput, "A user wants to change the volume of one of their outputs")
{
    GIVEN ("A orbisel::Model and some mock device info")
    {
        MockModelListener listener;
        orbisel::Model model;
        test::addDevice (model, test::makeStubOrbiselTwoSpecification());
        model.addListener (&listener);

        WHEN ("The level of one of the mixer channels is changed")
        {
            const MixerChannelRole role { MixerChannelRole::RoleVariant::host };
            const auto level = utils::Level::fromDecibels (utils::Decibels { -14.0 }, utils::Decibels { -128.0 });
            model.setMixerGainLevel (role, level);

            THEN ("The model should contain the new level")
            {
                // Compared with no tolerance, so the gain has to come back from the model exactly
                // as -14 dB was converted above.
                REQUIRE (model.getMixerGainLevel (role) == level);
            }

            THEN ("Listeners to the model should be notified of the change")
            {
                REQUIRE (listener.receivedMixerGainCallback);
            }
        }
    }
}

ORBISEL_SCENARIO (mutingAMixerChannel, "Muting a mixer channel")
{
    GIVEN ("A orbisel::Model and some mock device info")
    {
        MockModelListener listener;
        orbisel::Model model;
        test::addDevice (model, test::makeStubOrbiselTwoSpecification());
        model.addListener (&listener);

        WHEN ("A mixer channel is muted")
        {
            const MixerChannelRole role { MixerChannelRole::RoleVariant::guest };
            // Derived from the current state so that the write is a change whatever the stub
            // starts with: an unmuted channel gets true, a muted one false.
            const auto muteState = ! model.getMixerMute (role);
            model.setMixerMute (role, muteState);

            THEN ("The model should contain the new state")
            {
                REQUIRE (model.getMixerMute (role) == muteState);
            }

            THEN ("Listeners to the model should be notified of the change")
            {
                REQUIRE (listener.receivedMixerMuteCallback);
            }
        }
    }
}
