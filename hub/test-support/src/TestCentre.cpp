/*
 * Answers remote test commands by acting on the simulated device through the mediator, or by
 * looking up a button in the window. Each command is matched by its type name and passed to one
 * private method, whose reply goes back to the remote control. Headphone commands refuse a device
 * that is not virtual and wait for the device's answer before replying.
 */
#include "orbisel/TestCentre.h"

#include <orbisel/AdaMediator.h>
#include <orbisel/DeviceReads.h>
#include <orbisel/widgets/Button.h>

#include <kestrane/e2e/ComponentSearch.h>

#include <functional>
#include <map>

namespace orbisel
{
namespace
{
    using kestrane::e2e::Command;
    using kestrane::e2e::Response;

    const juce::String setHeadphoneMuteError { "Error setting Virtual Device headphone mute" };
    const juce::String getHeadphoneMuteError { "Error getting Virtual Device headphone mute" };
} // namespace

TestCentre::TestCentre (AdaMediator& mediatorToUse)
    : TestCentre (mediatorToUse, juce::JUCEApplicationBase::getCommandLineParameterArray())
{
}

TestCentre::TestCentre (AdaMediator& mediatorToUse, const juce::StringArray& commandLineParameters)
    : mediator (mediatorToUse)
    , remoteControl (kestrane::e2e::E2ETestCentre::create (false, commandLineParameters))
{
    // Registered after the built-in commands, which are therefore asked first.
    remoteControl->addCommandHandler (this);
}

TestCentre::~TestCentre()
{
    // The handler is unregistered while the remote control still exists, and the remote control is
    // then destroyed before the rest of this object goes.
    remoteControl->removeCommandHandler (this);
    remoteControl.reset();
}

std::uint32_t TestCentre::readHexadecimal (const juce::String& text)
{
    std::uint32_t value = 0;

    // Each digit shifts the earlier ones up by four bits. In "0x8217" the 0 adds nothing, the x
    // gives a negative digit and is skipped, and 8, 2, 1, 7 build 0x8217. With more than eight
    // digits the first ones drop out: "123456789" gives 0x23456789. Text without digits gives 0.
    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
    {
        const auto digit = juce::CharacterFunctions::getHexDigitValue (*p);

        if (digit >= 0)
            value = (value << 4) | static_cast<std::uint32_t> (digit);
    }

    return value;
}

std::optional<Response> TestCentre::handle (const Command& command)
{
    const auto type = command.getType();

    if (type == "connectDevice")
        return connectDevice (command);
    if (type == "disconnectDevice")
        return disconnectDevice();
    if (type == "setHeadphoneMute")
        return setHeadphoneMute (command);
    if (type == "getHeadphoneMute")
        return getHeadphoneMute();
    if (type == "getButtonToggleState")
        return getButtonToggleState (command);

    // An empty result means the command is not one of these, which differs from a failure reply.
    return std::nullopt;
}

Response TestCentre::connectDevice (const Command& command)
{
    // A JSON number is read through its decimal text: 33303 asks for 0x33303, not 0x8217.
    const auto productId = readHexadecimal (command.getArgumentVar ("productId").toString());
    const auto headphonesMuted = command.getArgumentVar ("headphonesMuted");

    VirtualDeviceConfig config;
    config.productId = static_cast<int> (productId);
    // Only a missing argument keeps the config's own default; an explicit false is passed on as a
    // set value.
    if (! headphonesMuted.isVoid())
        config.headphonesMuted = static_cast<bool> (headphonesMuted);

    // Whether the device was announced in time is for the fixture to find out.
    mediator.connectVirtualDevice (config);
    return Response::success();
}

Response TestCentre::disconnectDevice()
{
    mediator.disconnectVirtualDevice();
    return Response::success();
}

Response TestCentre::setHeadphoneMute (const Command& command)
{
    // An absent value reads as false.
    const auto muted = static_cast<bool> (command.getArgumentVar ("muted"));
    auto* device = mediator.getCurrentDevice();

    // The mute of real hardware is never changed from here: a missing device and a real one get
    // the same error.
    if (device == nullptr || ! device->isVirtual())
        return Response::failure (setHeadphoneMuteError);

    ada::Device handle = *device;
    // Blocks until the device has answered, so a success reply means the change was reported as
    // done.
    return waitFor (handle.setHeadphoneMute (muted)) ? Response::success() : Response::failure (setHeadphoneMuteError);
}

Response TestCentre::getHeadphoneMute()
{
    auto* device = mediator.getCurrentDevice();

    if (device == nullptr || ! device->isVirtual())
        return Response::failure (getHeadphoneMuteError);

    ada::Device handle = *device;
    const auto muted = waitFor (handle.getHeadphoneMute());

    // Tests whether a value arrived, not what it is: a device that reports false still gets a
    // success reply, with "muted" false.
    if (! muted)
        return Response::failure (getHeadphoneMuteError);

    return Response::success().with ("muted", *muted);
}

Response TestCentre::getButtonToggleState (const Command& command)
{
    const auto id = command.getArgument ("componentId");

    if (id.isEmpty())
        return Response::failure ("componentId is required");

    // The id is checked before it is used as a search pattern; a non-empty refusal is itself the
    // error text.
    if (const auto refusal = kestrane::e2e::checkPatternLength ("componentId", id); refusal.isNotEmpty())
        return Response::failure (refusal);

    auto* component = kestrane::e2e::findComponentByPath (id, 0);

    if (component == nullptr)
        return Response::failure ("Couldn't find component with ID: " + id);

    auto* button = dynamic_cast<Button*> (component);

    // A component that exists but is not a Button gets its own error, distinct from the one for an
    // id that matches nothing.
    if (button == nullptr)
        return Response::failure ("Couldn't get toggle state for " + id);

    return Response::success().with ("toggleState", button->getToggleState());
}
} // namespace orbisel
