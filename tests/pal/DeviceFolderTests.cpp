// Whom the device-interface folder and its interfaces are trusted from. By default the folder
// is <temp>/kestrane-devices-<uid>, a name in a folder every local user may write to: like
// the runtime folders of ssh-agent and XDG it is used only when it is a directory owned by
// this user (or root) that nobody else may write to, and an interface is opened only when its
// server runs as this user or root.
#include "EmulatorProcess.h"
#include "PalFixture.h"

#include <Pal/System.h>
#include <platform/DeviceIo.h>
#include <platform/Handles.h>
#include <platform/LastError.h>
#include <platform/SetupApi.h>
#include <testing/OtherUser.h>
#include <testing/ScopedVariable.h>

#include <catch2/catch.hpp>

#include <cstdio>
#include <fstream>
#include <functional>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
namespace di = platform::deviceinterface;
using testing::ScopedVariable;

namespace
{
// The device-interface folder as it is when neither KESTRANE_DEVICE_DIR nor XDG_RUNTIME_DIR
// names one: in the temporary folder, here a fresh one that is world-writable and sticky as
// /tmp is.
class FallbackFolder
{
public:
    FallbackFolder()
        : temp (makeSharedTemp())
        , tmpdir ("TMPDIR", temp.c_str())
        , devices (di::directoryVariable, nullptr)
        , runtime ("XDG_RUNTIME_DIR", nullptr)
    {
    }

    ~FallbackFolder()
    {
        std::error_code ignored;
        fs::remove_all (temp, ignored);
    }

    fs::path folder() const
    {
        return temp / ("kestrane-devices-" + std::to_string (::getuid()));
    }

private:
    static fs::path makeSharedTemp()
    {
        auto pattern = (fs::temp_directory_path() / "kshared-XXXXXX").string();
        REQUIRE (::mkdtemp (pattern.data()) != nullptr);
        REQUIRE (::chmod (pattern.c_str(), 01777) == 0);
        return pattern;
    }

    fs::path temp;
    ScopedVariable tmpdir, devices, runtime;
};

// What the process writes to its standard error while it lives.
class CapturedStderr
{
public:
    CapturedStderr()
    {
        std::fflush (stderr);
        char name[] = "/tmp/kstderr-XXXXXX";
        file = ::mkstemp (name);
        REQUIRE (file >= 0);
        ::unlink (name);
        saved = ::dup (STDERR_FILENO);
        ::dup2 (file, STDERR_FILENO);
    }

    ~CapturedStderr()
    {
        std::fflush (stderr);
        ::dup2 (saved, STDERR_FILENO);
        ::close (saved);
        ::close (file);
    }

    std::string text() const
    {
        std::fflush (stderr);
        std::string all;
        char buffer[4096];
        for (off_t at = 0;;)
        {
            const auto n = ::pread (file, buffer, sizeof (buffer), at);
            if (n <= 0)
                return all;
            all.append (buffer, static_cast<std::size_t> (n));
            at += n;
        }
    }

private:
    int file = -1, saved = -1;
};

unsigned modeOf (const fs::path& path)
{
    struct stat info
    {
    };
    REQUIRE (::lstat (path.c_str(), &info) == 0);
    return info.st_mode & 07777;
}

bool servedAt (const fs::path& socket)
{
    return PalFixture::eventually ([&] { return di::isServed (socket); });
}

emulator::Emulator::Options named (const std::string& instance)
{
    emulator::Emulator::Options options;
    options.instance = instance;
    return options;
}

std::string controlPathOf (const std::string& instance)
{
    return di::enumeratedPath ({ emulator::defaultControlClassGuid, instance, di::controlInterface });
}

// What the library makes of the device-interface folder: the control interfaces it lists, the
// error opening one, and the devices a new system finds; with what it wrote on stderr.
struct Seen
{
    std::size_t listed = 0;
    DWORD openError = ERROR_SUCCESS;
    bool started = false;
    std::size_t devices = 0;
    std::string messages;
};

Seen whatTheLibrarySees (const std::string& controlPath)
{
    Seen seen;
    CapturedStderr messages;

    GUID guid {};
    REQUIRE (platform::guidFromString (emulator::defaultControlClassGuid, guid));
    if (HDEVINFO set = SetupDiGetClassDevsA (&guid, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE); set != INVALID_DEVICE_INFO_SET)
    {
        SP_DEVICE_INTERFACE_DATA data {};
        data.cbSize = sizeof (data);
        while (SetupDiEnumDeviceInterfaces (set, nullptr, &guid, static_cast<DWORD> (seen.listed), &data))
            ++seen.listed;
        SetupDiDestroyDeviceInfoList (set);
    }

    if (HANDLE file = CreateFileA (controlPath.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr); file != INVALID_HANDLE_VALUE)
        CloseHandle (file);
    else
        seen.openError = GetLastError();

    RecordingSystemDelegate delegate;
    try
    {
        auto system = Pal::System::createSystem (&delegate);
        seen.started = system != nullptr;
        std::lock_guard lock (delegate.mutex);
        seen.devices = delegate.added.size();
    }
    catch (const std::exception& e)
    {
        UNSCOPED_INFO ("createSystem threw: " << e.what());
    }

    seen.messages = messages.text();
    return seen;
}
} // namespace

TEST_CASE ("The fallback device folder is made private by whoever makes it, and its devices are found")
{
    FallbackFolder fallback;
    {
        RecordingSystemDelegate delegate;
        auto system = Pal::System::createSystem (&delegate);
    }
    CHECK (modeOf (fallback.folder()) == 0700);

    fs::remove_all (fallback.folder());
    emulator::Emulator emu (named ("own"));
    CHECK (modeOf (fallback.folder()) == 0700);
    CHECK (modeOf (emu.instanceFolder()) == 0700);

    const auto seen = whatTheLibrarySees (emu.controlPath());
    INFO (seen.messages);
    CHECK (seen.listed == 1);
    CHECK (seen.openError == ERROR_SUCCESS);
    CHECK (seen.devices == 1);
    CHECK (seen.messages.empty());
}

TEST_CASE ("A device folder another user could have put interfaces in is refused: no device, a clear message")
{
    const testing::AsOtherUser otherUser (KESTRANE_DEVICE_EMULATOR);

    // Each row leaves a device served in (or through) the folder, or something in its place.
    struct Row
    {
        const char* name;
        bool needsOtherUser;
        const char* reason; // in the message
        std::function<std::shared_ptr<void> (const fs::path& folder)> prepare;
    };

    const auto ownEmulatorThen = [] (std::function<void (const fs::path&)> change) {
        return [change] (const fs::path& folder) -> std::shared_ptr<void> {
            auto emu = std::make_shared<emulator::Emulator> (named ("own"));
            REQUIRE (servedAt (emu->controlServer().socketPath()));
            change (folder);
            return emu;
        };
    };

    const Row rows[] = {
        { "made first by another user, who serves a device in it", true, "owned by uid 65534", [&otherUser] (const fs::path& folder) -> std::shared_ptr<void> {
             auto emu = std::make_shared<EmulatorProcess> (std::vector<std::string> { "--dir", folder.string(), "--instance", "own" }, otherUser.command());
             REQUIRE (servedAt (folder / emulator::defaultControlClassGuid / "own" / di::controlInterface));
             return emu;
         } },
        { "this user's, writable by its group", false, "written by group or others", ownEmulatorThen ([] (const fs::path& folder) { fs::permissions (folder, fs::perms::owner_all | fs::perms::group_all); }) },
        { "this user's, writable by others", false, "written by group or others", ownEmulatorThen ([] (const fs::path& folder) { fs::permissions (folder, fs::perms::owner_all | fs::perms::others_all); }) },
        { "a link to a folder of this user's", false, "not a directory", ownEmulatorThen ([] (const fs::path& folder) {
              auto real = folder;
              real += "-real";
              fs::rename (folder, real);
              fs::create_directory_symlink (real, folder);
          }) },
        { "a file", false, "not a directory", [] (const fs::path& folder) -> std::shared_ptr<void> {
             std::ofstream (folder) << "not a folder";
             return nullptr;
         } },
    };

    for (const auto& row : rows)
    {
        INFO ("the device folder " << row.name);
        if (row.needsOtherUser && ! otherUser.whyNot().empty())
        {
            WARN ("Skipped \"" << row.name << "\": " << otherUser.whyNot());
            continue;
        }

        FallbackFolder fallback;
        const auto keep = row.prepare (fallback.folder());

        const auto seen = whatTheLibrarySees (controlPathOf ("own"));
        INFO (seen.messages);
        CHECK (seen.listed == 0);
        CHECK (seen.openError == ERROR_ACCESS_DENIED);
        CHECK (seen.started); // the program goes on, with no device
        CHECK (seen.devices == 0);
        CHECK_THAT (seen.messages, Catch::Contains (fallback.folder().string()) && Catch::Contains (row.reason));

        // Nor does an emulator of this user's serve there.
        CHECK_THROWS_WITH (emulator::Emulator (named ("second")), Catch::Contains (row.reason));
    }
}

TEST_CASE ("A device interface whose server runs as another user is not opened, even in a folder of this user's")
{
    const testing::AsOtherUser otherUser (KESTRANE_DEVICE_EMULATOR);
    if (! otherUser.whyNot().empty())
    {
        WARN ("Skipped: " << otherUser.whyNot());
        return;
    }

    // The folder is this user's; its class folder was given to the other user, who serves a
    // device there.
    TempDeviceDir dir;
    fs::permissions (dir.path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
    const auto classFolder = dir.path / emulator::defaultControlClassGuid;
    fs::create_directory (classFolder);
    REQUIRE (::chown (classFolder.c_str(), testing::otherUserId, testing::otherUserId) == 0);
    EmulatorProcess foreign ({ "--instance", "foreign" }, otherUser.command());
    REQUIRE (servedAt (classFolder / "foreign" / di::controlInterface));

    const auto seen = whatTheLibrarySees (controlPathOf ("foreign"));
    INFO (seen.messages);
    CHECK (seen.openError == ERROR_ACCESS_DENIED);
    CHECK (seen.started);
    CHECK (seen.devices == 0);
    CHECK_THAT (seen.messages, Catch::Contains ("runs as uid 65534"));
}
