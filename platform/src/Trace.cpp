/*
 * Passes trace messages from registered providers to a bounded queue in memory and, when
 * KESTRANE_TRACE is set, to stderr as well. Providers enter themselves in one registry, which
 * hands its default level and flags to newcomers and, through enableAll, to those already there.
 * One mutex guards the providers and defaults, another the queue, so writing a message does not
 * wait for a change of levels.
 */
#include "platform/Trace.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>

namespace platform::trace
{
    namespace
    {
        constexpr std::size_t sinkCapacity = 65536;

        struct Registry
        {
            std::mutex mutex;
            std::vector<Provider*> providers;
            std::uint8_t defaultLevel = LevelOff;
            std::uint64_t defaultFlags = 0;
            // Set only while the registry is built, so write reads it without a lock; enableAll
            // does not turn it on.
            bool toStderr = false;

            std::mutex sinkMutex;
            std::deque<Message> messages;

            Registry()
            {
                // KESTRANE_TRACE=<level>[:<hex flags>]
                if (const char* setting = std::getenv ("KESTRANE_TRACE"); setting != nullptr && *setting != 0)
                {
                    char* end = nullptr;
                    const auto level = std::strtoul (setting, &end, 10);
                    // Asking for LevelOff here means LevelVerbose. The clamp comes before the
                    // narrowing: 300 becomes 255, where a bare cast would give 44.
                    defaultLevel = static_cast<std::uint8_t> (std::min<unsigned long> (level == LevelOff ? static_cast<unsigned long> (LevelVerbose) : level, 255));
                    // "4:1f" gives flags 0x1f; "4" alone sets all 64 bits.
                    defaultFlags = (end != nullptr && *end == ':') ? std::strtoull (end + 1, nullptr, 16) : ~0ull;
                    toStderr = true;
                }
            }
        };

        // Never destroyed: providers unregister while the process exits, in any order.
        Registry& registry()
        {
            static auto* instance = new Registry;
            return *instance;
        }
    } // namespace

    Provider::Provider (std::string name, std::string controlGuidText)
        : providerName (std::move (name))
        , guid (std::move (controlGuidText))
    {
        auto& r = registry();
        std::lock_guard lock (r.mutex);
        // The registry keeps the bare address, so the provider must stay there until its
        // destructor takes it out.
        r.providers.push_back (this);
        if (r.defaultLevel != LevelOff)
            control (EnableEvents, 1, r.defaultLevel, r.defaultFlags);
    }

    Provider::~Provider()
    {
        auto& r = registry();
        // Waits for an enableAll in progress, which is still calling through the stored pointers.
        std::lock_guard lock (r.mutex);
        r.providers.erase (std::remove (r.providers.begin(), r.providers.end(), this), r.providers.end());
    }

    // Takes no lock, because the constructor and enableAll call it with the registry mutex held,
    // and a std::mutex cannot be locked twice by one thread.
    ULONG Provider::control (ULONG requestCode, std::uint64_t logger, std::uint8_t level, std::uint64_t flags)
    {
        switch (requestCode)
        {
            case EnableEvents:
                loggerHandle = logger;
                enableFlags = flags;
                enableLevel = level;
                return ERROR_SUCCESS;
            case DisableEvents:
                loggerHandle = 0;
                enableLevel = LevelOff;
                enableFlags = 0;
                return ERROR_SUCCESS;
            default:
                return ERROR_INVALID_PARAMETER;
        }
    }

    void Provider::write (std::uint8_t level, std::uint64_t flag, std::uint32_t messageId, std::initializer_list<std::uint64_t> arguments)
    {
        if (! isEnabled (level, flag))
            return;

        Message message { providerName, messageId, level, static_cast<std::uint32_t> (flag), arguments };
        auto& r = registry();

        if (r.toStderr)
        {
            // The line is built whole and written with one call, so that lines of different
            // threads do not mix.
            std::string line;
            line.append ("[").append (providerName).append ("] level ").append (std::to_string (level));
            line.append (" id ").append (std::to_string (messageId));
            for (auto argument : arguments)
                line.append (" ").append (std::to_string (argument));
            line.append ("\n");
            std::fputs (line.c_str(), stderr);
        }

        std::lock_guard lock (r.sinkMutex);
        // Messages come in one at a time under this lock, so the size cannot jump past the
        // capacity; once full, each new message pushes out the oldest.
        if (r.messages.size() == sinkCapacity)
            r.messages.pop_front();
        r.messages.push_back (std::move (message));
    }

    void enableAll (std::uint8_t level, std::uint64_t flags)
    {
        auto& r = registry();
        std::lock_guard lock (r.mutex);
        // Kept for providers constructed later, which read these defaults as they register.
        r.defaultLevel = level;
        r.defaultFlags = flags;
        for (auto* provider : r.providers)
        {
            if (level == LevelOff)
                provider->control (DisableEvents, 0, LevelOff, 0);
            else
                provider->control (EnableEvents, 1, level, flags);
        }
    }

    namespace sink
    {
        std::vector<Message> messages()
        {
            auto& r = registry();
            std::lock_guard lock (r.sinkMutex);
            return { r.messages.begin(), r.messages.end() };
        }

        std::vector<Message> messagesOf (const std::string& provider)
        {
            // Filters a copy without holding sinkMutex, which messages() locks for itself.
            auto all = messages();
            std::vector<Message> result;
            std::copy_if (all.begin(), all.end(), std::back_inserter (result), [&] (const Message& m) { return m.provider == provider; });
            return result;
        }

        void clear()
        {
            auto& r = registry();
            std::lock_guard lock (r.sinkMutex);
            r.messages.clear();
        }
    } // namespace sink
} // namespace platform::trace
