#pragma once

#include <kestrane/e2e/TestCentre.h>

#include <memory>

namespace orbisel
{
class AdaMediator;

/** The application's own remote commands: plugging a simulated device in and out, its
    headphone mute, and a button's toggle state. It owns the remote control, which connects only
    when the command line names a port ("--e2e-test-port="), and is asked after the remote
    control's built-in commands.

    Made by the application after the main window and deleted last. Every command runs on the
    message thread; the device commands block it on the device library's workers, never the
    other way round. */
class TestCentre : public kestrane::e2e::CommandHandler
{
public:
    /** Reads the application's command line. */
    explicit TestCentre (AdaMediator& mediator);
    TestCentre (AdaMediator& mediator, const juce::StringArray& commandLineParameters);
    ~TestCentre() override;

    TestCentre (const TestCentre&) = delete;
    TestCentre& operator= (const TestCentre&) = delete;

    /** A reply for "connectDevice", "disconnectDevice", "setHeadphoneMute", "getHeadphoneMute"
        and "getButtonToggleState" (names compared exactly); nothing for any other type. */
    std::optional<kestrane::e2e::Response> handle (const kestrane::e2e::Command& command) override;

    kestrane::e2e::E2ETestCentre& getRemoteControl() noexcept
    {
        return *remoteControl;
    }

    /** The product id of "connectDevice": every hexadecimal digit of the text, in order,
        anything else skipped, kept to 32 bits ("8217" and "0x8217" both give 0x8217). */
    static std::uint32_t readHexadecimal (const juce::String& text);

private:
    kestrane::e2e::Response connectDevice (const kestrane::e2e::Command& command);
    kestrane::e2e::Response disconnectDevice();
    kestrane::e2e::Response setHeadphoneMute (const kestrane::e2e::Command& command);
    kestrane::e2e::Response getHeadphoneMute();
    kestrane::e2e::Response getButtonToggleState (const kestrane::e2e::Command& command);

    AdaMediator& mediator;
    std::unique_ptr<kestrane::e2e::E2ETestCentre> remoteControl;
};
} // namespace orbisel
