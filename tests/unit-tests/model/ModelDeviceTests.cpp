/*
 * Tests the life of a device in the model: adding it by identity, completing it with a
 * specification, updating it and removing it, along with its type, firmware version and speaker
 * mute state. A device arrives in two steps, and hasDevice is already true after the first, while
 * deviceSpecificationKnown has to wait for the second. Listeners record the notifications in
 * flags, which the sections read after the call under test. Each THEN runs in its own pass from
 * the top of its scenario, with a new model and listener.
 */
#include "test/MockModelListener.h"
#include "test/Scenario.h"
#include "test/StubDevices.h"

namespace
{
using orbisel::deviceConstants::DeviceType;
} // namespace

ORBISEL_SCENARIO (connectingADevice, "A user connects a Orbisel device")
{
    // Each callback sets its own flag and nothing clears it, so a flag tells that the callback ran
    // at some point in the pass, not how often.
    struct SpyModelListener : orbisel::Model::Listener
    {
        bool deviceAddedCallbackCalled = false;
        bool deviceSpecificationChangedCallbackCalled = false;
        bool deviceRemovedCallbackCalled = false;

        void deviceAdded() override
        {
            deviceAddedCallbackCalled = true;
        }
        void deviceSpecificationChanged() override
        {
            deviceSpecificationChangedCallbackCalled = true;
        }
        void deviceRemoved() override
        {
            deviceRemovedCallbackCalled = true;
        }
    };

    GIVEN ("A default-constructed orbisel::Model")
    {
        // Declared before the model, so it is destroyed after it and the model is not left with a
        // dangling listener while it is torn down.
        SpyModelListener listener;
        orbisel::Model model;

        THEN ("The model should report that no device is connected")
        {
            REQUIRE_FALSE (model.hasDevice());
        }

        // The listener has to be registered before the device is added, or the first callback
        // would be missed.
        model.addListener (&listener);

        AND_GIVEN ("The identity of a device")
        {
            const auto specification = test::makeStubOrbiselTwoSpecification();
            // The identity is taken from the specification, so both steps below describe the same
            // device.
            const auto identity = specification.identity;

            WHEN ("The device is added to the model")
            {
                model.addDevice (identity);

                THEN ("The model should report that it has a device")
                {
                    REQUIRE (model.hasDevice());
                }

                THEN ("The model should not report that the device's specification is known")
                {
                    // Adding a device by identity must not make its specification count as known.
                    // Code that needs details from the specification therefore has to ask for this
                    // state and not just for hasDevice.
                    REQUIRE (! model.deviceSpecificationKnown());
                }

                THEN ("The listener was informed of the device being added")
                {
                    REQUIRE (listener.deviceAddedCallbackCalled);
                }

                AND_WHEN ("The device specification is given to the model")
                {
                    model.setDeviceSpecification (specification);

                    THEN ("The model should report that it has a device")
                    {
                        REQUIRE (model.hasDevice());
                    }

                    THEN ("The model should report that the device's specification is known")
                    {
                        REQUIRE (model.deviceSpecificationKnown());
                    }

                    THEN ("The listener was informed of the specification changing")
                    {
                        REQUIRE (listener.deviceSpecificationChangedCallbackCalled);
                    }

                    AND_WHEN ("The device is removed")
                    {
                        // Removal is tested from both states: here with the specification known,
                        // and further below with just the identity given. A device can thus be
                        // removed before its specification has arrived, and the listener is told
                        // in both cases.
                        model.removeDevice();

                        THEN ("The model should no longer report that it has a device")
                        {
                            REQUIRE (! model.hasDevice());
                        }

                        THEN ("The listener was informed of the device being removed")
                        {
                            REQUIRE (listener.deviceRemovedCallbackCalled);
                        }
                    }
                }

                AND_WHEN ("The device is removed")
                {
                    model.removeDevice();

                    THEN ("The model should no longer report that it has a device")
                    {
                        REQUIRE (! model.hasDevice());
                    }

                    THEN ("The listener was informed of the device being removed")
                    {
                        REQUIRE (listener.deviceRemovedCallbackCalled);
                    }
                }
            }
        }
    }
}

ORBISEL_SCENARIO (deviceTypesFromTheModel, "Device SKUs from model")
{
    GIVEN ("A orbisel::Model")
    {
        orbisel::Model model;

        AND_GIVEN ("A Orbisel One")
        {
            const auto specification = test::makeStubOrbiselOneSpecification();

            WHEN ("The device is added to the model")
            {
                // The helper gets the whole specification, so the type is read from a fully
                // described device. The Orbisel One and Orbisel Two cases run in separate passes,
                // and each starts with a model that has no device.
                test::addDevice (model, specification);

                THEN ("The model should return the correct device type")
                {
                    const auto actualType = model.getDeviceType();
                    const auto expectedType = DeviceType::orbiselOne;
                    REQUIRE (actualType == expectedType);
                }
            }
        }

        AND_GIVEN ("A Orbisel Two")
        {
            const auto specification = test::makeStubOrbiselTwoSpecification();

            WHEN ("The device is added to the model")
            {
                test::addDevice (model, specification);

                THEN ("The model should return the correct device type")
                {
                    const auto actualType = model.getDeviceType();
                    const auto expectedType = DeviceType::orbiselTwo;
                    REQUIRE (actualType == expectedType);
                }
            }
        }
    }
}

ORBISEL_SCENARIO (mutingTheSpeakers, "Muting speakers from the model")
{
    GIVEN ("A model with a device connected")
    {
        MockModelListener listener;
        orbisel::Model model;
        test::addDevice (model, test::makeStubOrbiselTwoSpecification());
        // Registered after the device was added, so the callbacks for adding it do not reach this
        // listener and the flags start out untouched by the setup.
        model.addListener (&listener);

        WHEN ("The mute state of the speakers changes")
        {
            // Flips whatever the state is. As the next section expects the speakers to be muted
            // afterwards, this also tests that a newly added device starts unmuted.
            model.setSpeakersMuted (! model.speakersMuted());

            THEN ("The mute state of the speakers has changed in the model")
            {
                REQUIRE (model.speakersMuted());
            }

            THEN ("Listeners to the model were notified about the change")
            {
                REQUIRE (listener.receivedSpeakerMuteCallback);
            }

            // The first change has already set the flag. Without this reset, the check after the
            // second change would pass even if no second notification came.
            listener.receivedSpeakerMuteCallback = false;

            AND_WHEN ("The mute state of the speakers changes again")
            {
                // The speakers are muted at this point, so false is a real change and the listener
                // has to be told again. Together with the first change, this covers both
                // directions, muting and unmuting.
                model.setSpeakersMuted (false);

                THEN ("The mute state of the speakers has changed in the model")
                {
                    REQUIRE (! model.speakersMuted());
                }

                THEN ("Listeners to the model were notified about the change")
                {
                    REQUIRE (listener.receivedSpeakerMuteCallback);
                }
            }
        }
    }
}

ORBISEL_SCENARIO (queryingTheFirmwareVersion, "Querying the device's firmware version")
{
    GIVEN ("A model")
    {
        orbisel::Model model;

        WHEN ("The model is given a device with a known firmware version")
        {
            auto identity = test::makeStubOrbiselOneIdentity();
            // Replaces the version of the stub identity, so the value read back from the model
            // must come from this identity and not from a default.
            identity.firmwareVersion = "11.22";
            // The identity alone is enough for the firmware version; no specification is set in
            // this scenario.
            model.addDevice (identity);

            THEN ("The model reports the correct firmware version")
            {
                REQUIRE (model.getFirmwareVersion() == identity.firmwareVersion);
            }
        }

        AND_WHEN ("The model is given a new device with a different firmware version")
        {
            auto identity = test::makeStubOrbiselOneIdentity();
            // A second value unlike the first, so a model that reported one fixed version could
            // not pass both sections.
            identity.firmwareVersion = "9999.8888";
            model.addDevice (identity);

            THEN ("The model reports the correct firmware version")
            {
                REQUIRE (model.getFirmwareVersion() == identity.firmwareVersion);
            }
        }
    }
}

ORBISEL_SCENARIO (updatingADevice, "Updating a device")
{
    GIVEN ("A model")
    {
        MockModelListener listener;
        orbisel::Model model;
        // Registered before the device is connected and the update started, so the start
        // notification cannot be missed.
        model.addListener (&listener);

        WHEN ("A device with an outdated firmware version is connected")
        {
            auto identity = test::makeStubOrbiselOneIdentity();
            identity.firmwareVersion = "1.2.3.4";
            model.addDevice (identity);

            THEN ("The model should report the device as needing an update")
            {
                REQUIRE (model.deviceNeedsUpdate());
            }

            AND_WHEN ("The device is updated")
            {
                // Starting the update is expected to take effect at once: right after this call
                // the model reports the update as in progress, and the listener has been told.
                model.startDeviceUpdate();

                THEN ("The model should report that a device update in in progress")
                {
                    REQUIRE (model.isDeviceUpdateInProgress());
                }

                THEN ("Listeners should be notified of the device update starting")
                {
                    REQUIRE (listener.receivedDeviceUpdateStartedCallback);
                }
            }
        }

        WHEN ("A device in MSD mode is connected")
        {
            orbisel::DeviceIdentity identity;
            // Just the mode flag is set and the firmware version keeps its default. A device in
            // this state has to be reported as needing an update although no version was given for
            // it.
            identity.isInMsdMode = true;
            model.addDevice (identity);

            THEN ("The model should report the device as needing an update")
            {
                REQUIRE (model.deviceNeedsUpdate());
            }
        }

        WHEN ("A device not in MSD mode with up-to-date firmware is connected")
        {
            orbisel::DeviceIdentity identity;
            // Taken from the constant of the build and not written out as a number, so the device
            // stays up to date when the embedded firmware changes.
            identity.firmwareVersion = orbisel::firmwareConstant::embeddedFirmwareVersion;
            // Both conditions are needed for the result below: a matching version, and a device
            // that is not in MSD mode, since that mode calls for an update as the section above
            // shows.
            identity.isInMsdMode = false;
            model.addDevice (identity);

            THEN ("The model should report that the device does not need updating")
            {
                REQUIRE (! model.deviceNeedsUpdate());
            }
        }
    }
}
