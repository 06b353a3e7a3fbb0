#pragma once

#include "TestLookAndFeel.h"
#include "UiTestSupport.h"

#include <orbisel/Localisation.h>
#include <orbisel/Model.h>
#include <orbisel/mixer/ChannelStripComponent.h>

#include <catch2/catch.hpp>

#include <cstdint>

namespace pagetest
{
constexpr std::int32_t orbiselOne = 0x8216;
constexpr std::int32_t orbiselTwo = 0x8217;

/** The specification the device mediator writes for an Orbisel of this product id: its preamps,
    its mixer channels and as many meter levels per channel as the device reports. */
orbisel::DeviceSpecification makeSpecification (std::int32_t productId);

/** Attaches a device as the device mediator does: identity, then specification. */
void attachDevice (orbisel::Model& model, std::int32_t productId);

/** The test look and feel, with the strips' insets of the application's. */
class PageLookAndFeel : public uitest::TestLookAndFeel
    , public orbisel::ChannelStripComponent::LookAndFeelMethods
{
public:
    juce::BorderSize<int> getChannelStripInsets() override
    {
        return { 0, 0, 10, 0 };
    }
};

/** Shows the model's language through the application's translations while it lives; English
    again afterwards. */
class ScopedLanguage
{
public:
    ScopedLanguage (orbisel::Model& model, orbisel::Language language);
    ~ScopedLanguage();

private:
    orbisel::Model& model;
    orbisel::Localisation localisation { model };
};

/** A clock that stands still, so the meters' bars do not fall between a level and a probe. */
juce::uint32 frozenClock();

/** The title assistive technology reads for the component (empty when it is not exposed). */
juce::String accessibleTitle (juce::Component& component);
} // namespace pagetest
