/*
 * Runs the emulator executable as a child process, checks its exit codes, and lets a root driver
 * in this process watch its devices come and go through an instance both sides name "prog".
 */
#include "EmulatorProcess.h"
#include "PalFixture.h"

#include <catch2/catch.hpp>

TEST_CASE ("The emulator program explains itself and refuses unknown options")
{
    CHECK (EmulatorProcess ({ "--help" }).wait() == 0);
    CHECK (EmulatorProcess ({ "--bogus" }).wait() == 2);
    // A count of 6 is refused like an unknown option, with 2; an unknown model is well-formed and
    // gives 1.
    CHECK (EmulatorProcess ({ "--devices", "6" }).wait() == 2);
    CHECK (EmulatorProcess ({ "--model", "no-such-model" }).wait() == 1);
}

TEST_CASE ("Starting the emulator program makes its devices arrive; stopping it makes them leave")
{
    TempDeviceDir dir;
    platform::deviceinterface::Location location { emulator::defaultControlClassGuid, "prog", "pal" };
    EmulatorProcess process ({ "--instance", "prog", "--devices", "2", "--product-id", "0x8216" });
    // The child starts in its own time; its socket must exist before the root driver can open it.
    REQUIRE (PalFixture::eventually ([&] { return std::filesystem::exists (platform::deviceinterface::socketPath (location)); }));

    RecordingSystemDelegate system;
    Pal::DiceRootDriverWin root (&system, platform::deviceinterface::enumeratedPath (location));
    REQUIRE_NOTHROW (root.open());
    REQUIRE (root.devices().size() == 2);
    CHECK (root.devices()[0]->getProductId() == 0x8216);

    process.send ("add");
    CHECK (PalFixture::eventually ([&] { return root.devices().size() == 3; }));

    process.send ("quit");
    CHECK (process.wait() == 0);
    CHECK_FALSE (std::filesystem::exists (platform::deviceinterface::instanceFolder (location)));
    root.close();
}
