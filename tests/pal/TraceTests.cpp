/*
 * Takes one trace provider from disabled to enabled and back, and looks in the sink for what was
 * written under its name. Enabling sets the level and flags that later writes are measured
 * against, so the table of cases depends on the control call made before it.
 */
#include "platform/Trace.h"

#include <catch2/catch.hpp>

using namespace platform::trace;

TEST_CASE ("Trace providers write only at an enabled level with an enabled flag")
{
    Provider provider ("trace-test", "{DEADBEEF-DEAD-BEEF-0007-FEEDFACEBEEF}");
    sink::clear();

    // Nothing while disabled.
    provider.write (LevelError, 0x1, 1);
    CHECK (sink::messagesOf ("trace-test").empty());

    REQUIRE (provider.control (EnableEvents, 77, LevelWarning, 0x1) == ERROR_SUCCESS);
    CHECK (provider.logger() == 77);

    struct Case
    {
        std::uint8_t level;
        std::uint64_t flag;
        bool written;
    };
    const Case cases[] = { { LevelError, 0x1, true },
                           { LevelWarning, 0x1, true },
                           { LevelInformation, 0x1, false },   // above the enabled level
                           { LevelError, 0x4000000, false } }; // flag not enabled
    // The first case writes id 101 and the fourth 104, so a failure report tells which case it
    // was.
    std::uint32_t id = 100;
    for (const auto& c : cases)
    {
        sink::clear();
        // The second argument is 2 to the power of 32, which would come back as 0 if arguments
        // were cut to 32 bits.
        provider.write (c.level, c.flag, ++id, { 7, 0x100000000ull });
        const auto messages = sink::messagesOf ("trace-test");
        CAPTURE (id);
        REQUIRE (messages.size() == (c.written ? 1u : 0u));
        if (c.written)
        {
            CHECK (messages[0].id == id);
            CHECK (messages[0].arguments == std::vector<std::uint64_t> { 7, 0x100000000ull });
        }
    }

    CHECK (provider.control (DisableEvents, 0, 0, 0) == ERROR_SUCCESS);
    CHECK (provider.level() == 0);
    CHECK (provider.flags() == 0);
    CHECK (provider.control (3, 0, 0, 0) == ERROR_INVALID_PARAMETER);
}
