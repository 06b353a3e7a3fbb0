#include <orbisel/ApplicationMutex.h>

#include <platform/Handles.h>
#include <platform/LastError.h>
#include <platform/Mutex.h>

#include <catch2/catch.hpp>

namespace
{
/** Opens the named mutex as another part of the program would, and whether it existed. */
bool exists (const std::string& name)
{
    HANDLE handle = CreateMutexA (nullptr, FALSE, name.c_str());
    const bool existed = GetLastError() == ERROR_ALREADY_EXISTS;
    CloseHandle (handle);
    return existed;
}
} // namespace

TEST_CASE ("The instance mutexes exist under both names exactly while the pair lives", "[application]")
{
    const std::string name = orbisel::applicationMutexName;
    REQUIRE (name == "OrbiselHub D2E1820F-5B5B-4BB6-8F36-565FD4DD073D");
    REQUIRE_FALSE (exists (name));

    {
        auto pair = orbisel::ApplicationMutex::create (name);
        CHECK (exists (name));
        CHECK (exists ("Global\\" + name));
        CHECK (pair->getLocalHandle() != pair->getGlobalHandle());

        // Nobody owns them: another thread (or process) can take them at once.
        CHECK_FALSE (ReleaseMutex (pair->getLocalHandle()));

        // A second pair, as a second application object would make, just opens them again.
        auto second = orbisel::ApplicationMutex::create (name);
        CHECK (exists (name));
    }

    CHECK_FALSE (exists (name));
    CHECK_FALSE (exists ("Global\\" + name));
}
