/*
 * Tests when the model hands out a view of an Enhance preset, and how that view reports and
 * changes the preset. Access goes through getEnhancePresetModel, which yields an empty optional
 * until the device's specification is known, and afterwards for a preamp the device lacks or an
 * index out of range. Changes go through the setters of the view, and a listener registered on it
 * counts the callbacks. Each section runs in a fresh pass with its own model, so no preset state
 * carries over.
 */
#include "test/Scenario.h"
#include "test/StubDevices.h"

#include <orbisel/Model.h>

#include <functional>

namespace
{
using orbisel::PreampRole;
} // namespace

ORBISEL_SCENARIO (accessingAnEnhancePreset, "Accessing the state of an Enhance preset")
{
    GIVEN ("The initial state of the application")
    {
        orbisel::Model model;

        WHEN ("We try to access the state of any of the Enhance presets")
        {
            const auto presetModel = model.getEnhancePresetModel (PreampRole::guest, 1);

            THEN ("The state could not be accessed")
            {
                REQUIRE (! presetModel.has_value());
            }
        }

        WHEN ("A device is added")
        {
            const auto specification = test::makeStubOrbiselOneSpecification();
            // Just the identity is given here. The model now has a device but does not yet know
            // its preamps, so the lookup below still comes back empty, even for the host role that
            // succeeds once the specification is set.
            model.addDevice (specification.identity);

            AND_WHEN ("We try to access the state of any of the Enhance presets")
            {
                const auto presetModel = model.getEnhancePresetModel (PreampRole::host, 3);

                THEN ("The state could not be accessed")
                {
                    REQUIRE (! presetModel.has_value());
                }
            }

            AND_WHEN ("The device's specification is set")
            {
                model.setDeviceSpecification (specification);

                AND_WHEN ("We try to access the state of an Enhance preset for one of the device's preamps")
                {
                    const auto presetModel = model.getEnhancePresetModel (PreampRole::host, 0);

                    THEN ("The state could be accessed")
                    {
                        REQUIRE (presetModel.has_value());
                    }
                }

                AND_WHEN ("We try to access the state of an Enhance preset for a preamp that the device doesn't have")
                {
                    // The specification is known at this point, so the missing guest preamp of the
                    // Orbisel One is what makes this lookup fail. The Orbisel Two does have one,
                    // which is why the next scenario uses that device.
                    const auto presetModel = model.getEnhancePresetModel (PreampRole::guest, 2);

                    THEN ("The state could not be accessed")
                    {
                        REQUIRE (! presetModel.has_value());
                    }
                }

                AND_WHEN ("We try to access the state of an Enhance preset for one of the device's preamps, but an invalid preset index")
                {
                    // The host preamp exists, as the lookup with index 0 shows, so the index 123
                    // alone causes the empty result. A bad index is answered with an empty
                    // optional and needs no check by the caller.
                    const auto presetModel = model.getEnhancePresetModel (PreampRole::host, 123);

                    THEN ("The state could not be accessed")
                    {
                        REQUIRE (! presetModel.has_value());
                    }
                }
            }
        }
    }
}

ORBISEL_SCENARIO (changingAnEnhancePreset, "Changing the state of an Enhance preset")
{
    /** Calls the function set for each kind of change; the callbacks' arguments are not
        passed on, and a callback whose function is not set does nothing. */
    struct SpyPresetListener : orbisel::EnhancePresetModel::Listener
    {
        std::function<void()> onCompressionAmountChanged;
        std::function<void()> onEqBandLevelChanged;
        std::function<void()> onRumbleReductionChanged;

        void compressionAmountChanged (orbisel::EnhancePresetModel&) override
        {
            // Calling an empty std::function throws std::bad_function_call, and the tests below
            // set just the one function they need. The same check guards the other two callbacks.
            if (onCompressionAmountChanged)
                onCompressionAmountChanged();
        }

        void eqBandLevelChanged (orbisel::EnhancePresetModel&, int) override
        {
            if (onEqBandLevelChanged)
                onEqBandLevelChanged();
        }

        void rumbleReductionChanged (orbisel::EnhancePresetModel&) override
        {
            if (onRumbleReductionChanged)
                onRumbleReductionChanged();
        }
    };

    GIVEN ("The state of an Enhance preset")
    {
        // Listeners must outlive the view they listen to.
        SpyPresetListener listener;
        // The lambdas below capture this counter by reference, so it is declared before the view
        // whose changes trigger them. It is back at zero in each pass, which is why the sections
        // can expect exactly 1.
        int callbackCount = 0;

        orbisel::Model model;
        // This helper takes the whole specification, while Model::addDevice takes just the
        // identity. The full data is needed, or the lookup of the preset would come back empty.
        test::addDevice (model, test::makeStubOrbiselTwoSpecification());
        const PreampRole preampRole { PreampRole::guest };
        const int presetIndex = 0;
        auto presetModel = model.getEnhancePresetModel (preampRole, presetIndex);
        // The sections below use -> on this optional without checking it again, so the pass has to
        // stop here if the lookup failed.
        REQUIRE (presetModel.has_value());

        THEN ("The preset's state reports the correct preamp role")
        {
            REQUIRE (presetModel->getPreampRole() == preampRole);
        }

        THEN ("The preset's state reports the correct index")
        {
            REQUIRE (presetModel->getIndex() == presetIndex);
        }

        THEN ("The state should have the correct default parameters")
        {
            // The preset at index 0 is expected to start as factory preset 0, so this number has
            // to match presetIndex.
            const auto preset = orbisel::enhance::getFactoryPreset (0);
            REQUIRE (preset.has_value());

            const auto actualCompressionAmount = presetModel->getCompressionAmount();
            const auto expectedCompressionAmount = preset->compression;
            REQUIRE (actualCompressionAmount == expectedCompressionAmount);

            for (int band = 0; band < static_cast<int> (preset->eqBands.size()); ++band)
            {
                CAPTURE (band);
                const auto actualLevel = presetModel->getEqBandLevel (band);
                // The factory preset stores band data, not a plain level, so getBandLevel has to
                // turn it into one before comparing. The band index is an int for the model and is
                // cast to size_t for the container.
                const auto expectedLevel = orbisel::enhance::getBandLevel (preset->eqBands[static_cast<size_t> (band)]);
                REQUIRE (actualLevel == expectedLevel);
            }

            // The model holds a rumble reduction and the factory preset a cutoff, so the model's
            // value is converted first. The Rumble Reduction test below goes the other way, from a
            // cutoff to the model's value.
            const auto actualHpfCutoff = orbisel::enhance::getHpfCutoff (presetModel->getRumbleReduction());
            const auto expectedHpfCutoff = preset->rumbleReductionCutoff;
            REQUIRE (actualHpfCutoff == expectedHpfCutoff);
        }

        // Registered before the WHEN sections call the setters, so that their changes are seen.
        // The changes are made through this same view.
        presetModel->addListener (&listener);

        WHEN ("The preset's compression amount is changed")
        {
            // Just the function for this kind of change is set, so the counter stands for
            // compression callbacks alone. The two sections below do the same for their own kind.
            listener.onCompressionAmountChanged = [&callbackCount] { ++callbackCount; };
            const orbisel::enhance::CompressionAmount newAmount { 50.0f };
            presetModel->setCompressionAmount (newAmount);

            THEN ("The state reports the correct amount")
            {
                REQUIRE (presetModel->getCompressionAmount() == newAmount);
            }

            THEN ("The listener was informed once of the change")
            {
                REQUIRE (callbackCount == 1);
            }
        }

        WHEN ("The preset's EQ levels are changed")
        {
            listener.onEqBandLevelChanged = [&callbackCount] { ++callbackCount; };
            const int band = 1;
            const auto newLevel = utils::Level::fromDecibels (utils::Decibels { 3.14 });
            presetModel->setEqBandLevel (band, newLevel);

            THEN ("The state reports the correct amount")
            {
                REQUIRE (presetModel->getEqBandLevel (band) == newLevel);
            }

            THEN ("The listener was informed once of the change")
            {
                REQUIRE (callbackCount == 1);
            }
        }

        WHEN ("The preset's Rumble Reduction is changed")
        {
            listener.onRumbleReductionChanged = [&callbackCount] { ++callbackCount; };
            const auto newRumbleReduction = orbisel::enhance::rumbleReductionFromHpfCutoff (80.0f);
            // The conversion from a cutoff returns an optional, so 80 has to be a cutoff it
            // accepts before the result can be dereferenced for the setter.
            REQUIRE (newRumbleReduction.has_value());
            presetModel->setRumbleReduction (*newRumbleReduction);

            THEN ("The state reports the correct Rumble Reduction")
            {
                REQUIRE (presetModel->getRumbleReduction() == *newRumbleReduction);
            }

            THEN ("The listener was informed once of the change")
            {
                REQUIRE (callbackCount == 1);
            }
        }
    }
}
