#pragma once

#include "kestrane/e2e/CommandHandler.h"
#include "kestrane/e2e/Connection.h"
#include "kestrane/e2e/DefaultCommandHandler.h"

#include <memory>
#include <optional>
#include <vector>

namespace kestrane::e2e
{
/** The remote control as the application sees it. */
class TestCentre
{
public:
    virtual ~TestCentre() = default;

    virtual void addCommandHandler (CommandHandler* handler) = 0;
    virtual void removeCommandHandler (CommandHandler* handler) = 0;
    virtual void sendEvent (const Event& event) = 0;
};

/** The port of the first parameter carrying "--e2e-test-port=" with a value from 0 to 65535. */
std::optional<int> findTestPortOption (const juce::StringArray& parameters);

/** Dispatches the fixture's requests to the registered handlers on the message thread and sends
    their replies. Off unless the command line names a port. */
class E2ETestCentre : public TestCentre
{
public:
    /** Reads the application's command line. */
    static std::unique_ptr<E2ETestCentre> create (bool verbose);
    static std::unique_ptr<E2ETestCentre> create (bool verbose, const juce::StringArray& parameters);

    ~E2ETestCentre() override;

    void addCommandHandler (CommandHandler* handler) override;
    void removeCommandHandler (CommandHandler* handler) override;
    void sendEvent (const Event& event) override;

    void sendText (const juce::String& text);

    /** One frame's payload, on the message thread. */
    void handleMessage (juce::MemoryBlock payload);

    bool isEnabled() const
    {
        return connection != nullptr;
    }
    bool isConnected() const
    {
        return connection != nullptr && connection->isConnected();
    }

private:
    E2ETestCentre (bool verbose, const juce::StringArray& parameters);

    void sendResponse (const Response& response);

    int verbose = 0;
    DefaultCommandHandler defaultHandler;
    std::vector<CommandHandler*> handlers;
    std::shared_ptr<Connection> connection;
};
} // namespace kestrane::e2e
