/*
 * Exercises the model's metering: levels written for a mixer channel are read back by channel and
 * through the matching preamp role, and clearing the clip indicators reaches listeners, including
 * one added to a copy of the model. Catch2 runs a scenario again from the top for each innermost
 * section, so each pass builds its own model and one WHEN does not see what another wrote. The
 * first scenario attaches a stub device before writing levels, while the second needs none.
 */
#include "test/MockModelListener.h"
#include "test/Scenario.h"
#include "test/StubDevices.h"

namespace
{
using orbisel::MixerChannelRole;

// The second argument stays at -128 dB, so two levels made here can differ only through the value
// passed in.
utils::Level levelOf (double decibels)
{
    return utils::Level::fromDecibels (utils::Decibels { decibels }, utils::Decibels { -128.0 });
}
} // namespace

ORBISEL_SCENARIO (meteringTheChannels, "A user wants to get live feedback about the level of their channels")
{
    GIVEN ("A orbisel::Model with some mock device info")
    {
        orbisel::Model model;
        test::addDevice (model, test::makeStubOrbiselTwoSpecification());

        WHEN ("The metering levels are updated in the model")
        {
            const MixerChannelRole role { MixerChannelRole::loopback1 };
            // The two values differ, so the comparison below fails if an entry is lost or the
            // order is swapped.
            const std::vector<utils::Level> levels { levelOf (-4.0), levelOf (-15.0) };
            model.setMeterLevels (role, levels);

            THEN ("The model should contain the new levels")
            {
                REQUIRE (model.getMeterLevels (role) == levels);
            }
        }

        WHEN ("The host or guest levels are changed")
        {
            const MixerChannelRole role { MixerChannelRole::host };
            const std::vector<utils::Level> levels { levelOf (-14.0) };
            model.setMeterLevels (role, levels);

            THEN ("The metering levels for the corresponding preamp role should match the channel strip levels")
            {
                // Both sides come from the model, one by mixer role and one by preamp role, so a
                // write by mixer role has to show through the other overload too.
                const auto expectedLevels = model.getMeterLevels (MixerChannelRole { MixerChannelRole::host });
                const auto actualLevels = model.getMeterLevels (orbisel::PreampRole { orbisel::PreampRole::host });
                REQUIRE (expectedLevels == actualLevels);
            }
        }
    }
}

ORBISEL_SCENARIO (clearingTheClipIndicators, "Clearing the meter clip indicators")
{
    GIVEN ("A model and a listener to the model")
    {
        // Declared before the model, so they are destroyed after it and the model does not outlive
        // its listeners.
        MockModelListener listener;
        MockModelListener listenerOfModelCopy;
        orbisel::Model model;
        model.addListener (&listener);

        WHEN ("The meter clip indicators are cleared")
        {
            model.clearMeterClipIndicators();

            THEN ("The listener receives the clip indicators cleared callback")
            {
                REQUIRE (listener.receivedMeterClipIndicatorsClearedCallback);
            }
        }

        WHEN ("A copy of the model is made with its own listener")
        {
            orbisel::Model modelCopy { model };
            // Registered through the copy alone, so a call on the original can reach this listener
            // only if both handles share the same state.
            modelCopy.addListener (&listenerOfModelCopy);

            AND_WHEN ("The meter clip indicators are cleared on the original model")
            {
                model.clearMeterClipIndicators();

                THEN ("The listener to the copy receives the clip indicators cleared callback")
                {
                    REQUIRE (listenerOfModelCopy.receivedMeterClipIndicatorsClearedCallback);
                }
            }
        }
    }
}
