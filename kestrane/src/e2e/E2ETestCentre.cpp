/*
 * Lets an outside test program drive the application over a connection that exists only when the
 * parameters name a port. Each payload is parsed into a command and offered to the handlers in the
 * order they were registered, and every response goes back under the command's uuid. Events leave
 * by the same sendText() path. Without a port there is no connection, so handlers can still be
 * added but are never called, and events are dropped.
 */
#include "kestrane/e2e/TestCentre.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <limits>

namespace kestrane::e2e
{
namespace
{
    const juce::String portOption { "--e2e-test-port=" };

    /** Leading white space, an optional sign, then decimal digits; empty when the number does not
        fit an int. No digits reads as 0. */
    std::optional<int> readInteger (const juce::String& text)
    {
        auto p = text.getCharPointer();
        while (p.isWhitespace())
            ++p;

        bool negative = false;
        if (*p == '-' || *p == '+')
            negative = (p.getAndAdvance() == '-');

        int64_t value = 0;
        while (p.isDigit())
        {
            value = value * 10 + (p.getAndAdvance() - '0');
            // Tested after each digit, so value stays far from the int64_t limit however long the
            // text. The extra 1 lets "-2147483648" through to become the lowest int; without its
            // sign, that number is refused below.
            if (value > static_cast<int64_t> (std::numeric_limits<int>::max()) + 1)
                return std::nullopt;
        }

        value = negative ? -value : value;
        if (value > std::numeric_limits<int>::max() || value < std::numeric_limits<int>::min())
            return std::nullopt;
        return static_cast<int> (value);
    }
} // namespace

std::optional<int> findTestPortOption (const juce::StringArray& parameters)
{
    for (const auto& parameter : parameters)
    {
        if (! parameter.contains (portOption))
            continue;

        // After the option, further characters of the option's text are dropped (so
        // "--e2e-test-port=-4001" reads 4001), but never digits: port 2000 keeps its 2.
        const auto rest = parameter.fromFirstOccurrenceOf (portOption, false, false);
        auto p = rest.getCharPointer();
        while (! p.isEmpty() && ! p.isDigit() && portOption.containsChar (*p))
            ++p;

        const auto value = readInteger (juce::String (p));
        // The cast turns a negative number into a huge one, so one comparison checks both ends: "
        // -5" becomes 4294967291 and fails. The search then goes on with the next parameter.
        if (value.has_value() && static_cast<unsigned int> (*value) <= 65535u)
            return value;
    }
    return std::nullopt;
}

std::unique_ptr<E2ETestCentre> E2ETestCentre::create (bool verbose)
{
    return create (verbose, juce::JUCEApplicationBase::getCommandLineParameterArray());
}

std::unique_ptr<E2ETestCentre> E2ETestCentre::create (bool verbose, const juce::StringArray& parameters)
{
    return std::unique_ptr<E2ETestCentre> (new E2ETestCentre (verbose, parameters));
}

E2ETestCentre::E2ETestCentre (bool v, const juce::StringArray& parameters)
    : verbose (v ? 1 : 0)
{
    const auto port = findTestPortOption (parameters);
    if (! port.has_value())
        return;

    handlers.push_back (&defaultHandler);
    connection = Connection::create (*port);
    // Set before start(), so that no early message arrives without a receiver.
    connection->setMessageCallback ([this] (juce::MemoryBlock payload) { handleMessage (std::move (payload)); });
    connection->start();
}

E2ETestCentre::~E2ETestCentre()
{
    // The connection joins its thread; frames already posted no longer find it.
    connection.reset();
}

void E2ETestCentre::addCommandHandler (CommandHandler* handler)
{
    // Only the pointer is kept: a handler must be removed before it is destroyed. One added twice
    // is called twice.
    handlers.push_back (handler);
}

void E2ETestCentre::removeCommandHandler (CommandHandler* handler)
{
    handlers.erase (std::remove (handlers.begin(), handlers.end(), handler), handlers.end());
}

void E2ETestCentre::sendEvent (const Event& event)
{
    sendText (event.toJson());
}

void E2ETestCentre::sendText (const juce::String& text)
{
    if (connection == nullptr || ! connection->isConnected())
        return;

    const auto utf8 = text.toUTF8();
    // sizeInBytes() counts the terminating zero, which is not sent: "é" gives 3, and 2 bytes go
    // out.
    connection->send (juce::MemoryBlock (utf8.getAddress(), utf8.sizeInBytes() - 1));
}

void E2ETestCentre::handleMessage (juce::MemoryBlock payload)
{
    if (connection == nullptr)
        return;

    juce::String whyRefused;
    // The reason stays empty for malformed JSON or a missing type or uuid; such payloads are
    // dropped without a log line.
    const auto command = Command::parse (payload, &whyRefused);
    if (! command.isValid())
    {
        if (whyRefused.isNotEmpty())
            juce::Logger::writeToLog ("Remote control: dropped a payload that is " + whyRefused);

        return;
    }

    if (verbose != 0)
    {
        juce::Logger::writeToLog ("Received command: ");
        juce::Logger::writeToLog (command.toString());
    }

    bool handled = false;
    // Indexed, so a handler that registers or removes handlers while it runs invalidates nothing.
    for (size_t i = 0; i < handlers.size(); ++i)
    {
        // An answer does not end the loop: later handlers see the command too, and each may send
        // its own response.
        const auto response = handlers[i]->handle (command);
        if (! response.has_value())
            continue;

        handled = true;
        if (verbose != 0)
        {
            juce::Logger::writeToLog ("Sending response: ");
            juce::Logger::writeToLog (response->toString());
        }

        sendResponse (response->withUuid (command.getUuid()));

        // Comes after the response is sent, and only for a quit that some handler answered.
        if (command.getType() == "quit")
            juce::JUCEApplicationBase::quit();
    }

    if (! handled)
        sendText (Response::failure ("Unhandled message").withUuid (command.getUuid()).toJson());
}

void E2ETestCentre::sendResponse (const Response& response)
{
    sendText (response.toJson());
}
} // namespace kestrane::e2e
