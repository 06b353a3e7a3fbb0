#pragma once

// Trace providers: numbered messages with 32- or 64-bit arguments, written only while the
// provider is enabled at the message's level and with one of its flags. Every message
// written goes to a process-wide sink that tests can read; with KESTRANE_TRACE set it is
// also printed to stderr. KESTRANE_TRACE=<level>[:<flags>] (flags in hex, default all)
// enables every provider when it registers.

#include "platform/WinTypes.h"

#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace platform::trace
{
    enum Level : std::uint8_t
    {
        LevelOff = 0, // as an enable level: nothing is written
        LevelCritical = 1,
        LevelError = 2,
        LevelWarning = 3,
        LevelInformation = 4,
        LevelVerbose = 5
    };

    // Request codes of a trace controller.
    constexpr ULONG EnableEvents = 4;
    constexpr ULONG DisableEvents = 5;

    struct Message
    {
        std::string provider;
        std::uint32_t id = 0;
        std::uint8_t level = 0;
        std::uint32_t flags = 0;
        std::vector<std::uint64_t> arguments;
    };

    class Provider
    {
    public:
        // Registers the provider (name and control GUID in braces).
        Provider (std::string name, std::string controlGuid);
        ~Provider();

        Provider (const Provider&) = delete;
        Provider& operator= (const Provider&) = delete;

        const std::string& name() const { return providerName; }
        const std::string& controlGuid() const { return guid; }

        // A trace controller's request: EnableEvents records the logger, level and flags,
        // DisableEvents records zeros; any other code is ERROR_INVALID_PARAMETER.
        ULONG control (ULONG requestCode, std::uint64_t logger, std::uint8_t level, std::uint64_t flags);

        bool isEnabled (std::uint8_t level, std::uint64_t flag) const
        {
            return enableLevel.load (std::memory_order_relaxed) >= level
                   && (enableFlags.load (std::memory_order_relaxed) & flag) != 0;
        }

        std::uint8_t level() const { return enableLevel.load(); }
        std::uint64_t flags() const { return enableFlags.load(); }
        std::uint64_t logger() const { return loggerHandle.load(); }

        // Writes the message when enabled at this level with this flag.
        void write (std::uint8_t level, std::uint64_t flag, std::uint32_t messageId, std::initializer_list<std::uint64_t> arguments = {});

    private:
        std::string providerName, guid;
        std::atomic<std::uint64_t> loggerHandle { 0 };
        std::atomic<std::uint8_t> enableLevel { LevelOff };
        std::atomic<std::uint64_t> enableFlags { 0 };
    };

    // The process-wide sink of written messages (the newest 65536 are kept).
    namespace sink
    {
        std::vector<Message> messages();
        std::vector<Message> messagesOf (const std::string& provider);
        void clear();
    } // namespace sink

    // Enables (or, with LevelOff, disables) every registered provider and every provider
    // registered later, as a trace controller would.
    void enableAll (std::uint8_t level, std::uint64_t flags);
} // namespace platform::trace
