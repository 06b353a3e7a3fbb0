// The file-backed registry the drivers register in.
#include "AsioTestSupport.h"

#include <platform/Registry.h>

#include <testing/UnreadableFiles.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// Tests the file-backed registry first through direct calls and then through asio-host run as a
// child process. The child is used where the registry file may be something that blocks or never
// ends: its output is collected under a deadline and it is killed when that passes, so a hang
// becomes a failed check. Each test case makes a fresh environment, puts a file, a link or damage
// at the registry file's name or beside it, and compares what is there afterwards. The setup must
// come before the run, since the child finds the files as they are when it starts.
extern char** environ;

using namespace asio_test;
namespace err = platform::registry_errors;

namespace
{
// Creates missing parents along the path as well. The caller has to close the returned key.
HKEY createKey (HKEY root, const char* path)
{
    HKEY key = nullptr;
    REQUIRE (RegCreateKeyExA (root, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) == 0);
    return key;
}

// Hands back the status instead of asserting, so that the caller decides what to expect. The
// terminator counts towards the stored size.
LSTATUS setString (HKEY key, const char* name, const std::string& text)
{
    return RegSetValueExA (key, name, 0, REG_SZ, reinterpret_cast<const BYTE*> (text.c_str()), static_cast<DWORD> (text.size() + 1));
}

// An empty result can mean a missing key, a missing value or an empty text, so the caller has to
// look at status, which holds the error of whichever call failed first. Values must fit in 64
// bytes with their terminator.
std::string queryString (HKEY root, const char* path, const char* name, LSTATUS& status)
{
    HKEY key = nullptr;
    status = RegOpenKeyExA (root, path, 0, KEY_READ, &key);
    if (status != 0)
        return {};
    char buffer[64] {};
    DWORD size = sizeof (buffer);
    status = RegQueryValueExA (key, name, nullptr, nullptr, reinterpret_cast<BYTE*> (buffer), &size);
    RegCloseKey (key);
    return buffer;
}
} // namespace

TEST_CASE ("Registry keys and values are found without regard to case and persist in the file")
{
    TestEnvironment environment;
    HKEY key = createKey (HKEY_LOCAL_MACHINE, "SOFTWARE\\Kestrane\\Drivers");
    REQUIRE (setString (key, "Panel", "panel.exe/--asio") == 0);
    RegCloseKey (key);

    LSTATUS status = 0;
    CHECK (queryString (HKEY_LOCAL_MACHINE, "software\\KESTRANE\\drivers", "PANEL", status) == "panel.exe/--asio");
    CHECK (status == 0);
    // Lookups ignore case, but the file keeps the spelling the key was created with.
    CHECK (readFile (environment.registryFile()).find ("Kestrane") != std::string::npos);

    SECTION ("a short buffer gets ERROR_MORE_DATA and the needed size")
    {
        HKEY drivers = nullptr;
        REQUIRE (RegOpenKeyExA (HKEY_LOCAL_MACHINE, "SOFTWARE\\Kestrane\\Drivers", 0, KEY_READ, &drivers) == 0);
        char small[4] {};
        DWORD size = sizeof (small);
        CHECK (RegQueryValueExA (drivers, "Panel", nullptr, nullptr, reinterpret_cast<BYTE*> (small), &size) == err::moreData);
        // size goes in as 4, the room available, and comes out as the room needed:
        // "panel.exe/--asio" has 16 characters, plus the terminator.
        CHECK (size == 17);
        RegCloseKey (drivers);
    }

    SECTION ("a key with subkeys cannot be deleted, its leaves can")
    {
        // The parent is refused while Drivers exists. Once that leaf is gone the parent is a leaf
        // itself, and the same call succeeds.
        CHECK (RegDeleteKeyA (HKEY_LOCAL_MACHINE, "SOFTWARE\\Kestrane") == err::accessDenied);
        CHECK (RegDeleteKeyA (HKEY_LOCAL_MACHINE, "SOFTWARE\\Kestrane\\Drivers") == 0);
        CHECK (RegDeleteKeyA (HKEY_LOCAL_MACHINE, "SOFTWARE\\Kestrane") == 0);
        queryString (HKEY_LOCAL_MACHINE, "SOFTWARE\\Kestrane", nullptr, status);
        CHECK (status == err::fileNotFound);
    }
}

TEST_CASE ("A registry file that cannot be written or read loses nothing")
{
    TestEnvironment environment;
    HKEY key = createKey (HKEY_LOCAL_MACHINE, "SOFTWARE\\ASIO");
    RegCloseKey (key);
    const auto before = readFile (environment.registryFile());

    SECTION ("read-only: reads work, every change is refused")
    {
        fs::permissions (environment.registryFile(), fs::perms::owner_read | fs::perms::group_read);
        LSTATUS status = 0;
        queryString (HKEY_LOCAL_MACHINE, "SOFTWARE\\ASIO", "missing", status);
        // "Not found" rather than "access denied" shows that the file could still be read.
        CHECK (status == err::fileNotFound);
        HKEY created = nullptr;
        CHECK (RegCreateKeyExA (HKEY_LOCAL_MACHINE, "SOFTWARE\\ASIO\\New", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &created, nullptr) == err::accessDenied);
        CHECK (RegDeleteKeyA (HKEY_LOCAL_MACHINE, "SOFTWARE\\ASIO") == err::accessDenied);
    }

    SECTION ("damaged: every call fails with ERROR_BADDB and the file stays as it was")
    {
        {
            // The stream is a temporary, so the line is flushed and the file closed before it is
            // read back below. The entries written earlier stay intact ahead of the damage.
            std::ofstream (environment.registryFile(), std::ios::app) << "garbage line\n";
        }
        const auto damaged = readFile (environment.registryFile());
        HKEY opened = nullptr;
        // The key is in the intact part of the file, but a damaged file is refused as a whole.
        CHECK (RegOpenKeyExA (HKEY_LOCAL_MACHINE, "SOFTWARE\\ASIO", 0, KEY_READ, &opened) == err::badDatabase);
        CHECK (RegCreateKeyExA (HKEY_LOCAL_MACHINE, "SOFTWARE\\X", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &opened, nullptr) == err::badDatabase);
        // Had the create call gone on with what it could parse, saving would have dropped the
        // unreadable rest.
        CHECK (readFile (environment.registryFile()) == damaged);
    }
}

namespace
{
// One run of asio-host, stopped by the guard if it has not ended by then (a hang).
struct GuardedRun
{
    std::optional<int> status; // empty when the guard stopped it
    std::string output;        // standard output and error
};

// Starts the host with both output streams on one pipe, reads until the pipe closes or the guard
// runs out, then collects the process. It takes the arguments by value because argv needs writable
// strings that it can point into.
GuardedRun runHostGuarded (std::vector<std::string> arguments, std::chrono::seconds guard = std::chrono::seconds (20))
{
    arguments.insert (arguments.begin(), KESTRANE_ASIO_HOST);
    // Filled only after the insert above, which may move the strings and would leave earlier
    // pointers dangling.
    std::vector<char*> argv;
    for (auto& argument : arguments)
        argv.push_back (argument.data());
    argv.push_back (nullptr);

    int output[2];
    REQUIRE (::pipe2 (output, O_CLOEXEC) == 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    // With /dev/null as input, the host cannot sit waiting for a terminal.
    posix_spawn_file_actions_addopen (&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2 (&actions, output[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2 (&actions, output[1], STDERR_FILENO);
    pid_t pid = -1;
    const int spawned = ::posix_spawn (&pid, argv.front(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy (&actions);
    ::close (output[1]);
    // This process has closed its write end by now; otherwise read would wait on after the host
    // ended, and every run would last until the guard.
    REQUIRE (spawned == 0);

    GuardedRun run;
    const auto deadline = std::chrono::steady_clock::now() + guard;
    for (;;)
    {
        // The time left is worked out anew on each pass, so a host that keeps printing cannot
        // stretch the guard.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds> (deadline - std::chrono::steady_clock::now()).count();
        pollfd ready { output[0], POLLIN, 0 };
        if (left <= 0 || ::poll (&ready, 1, static_cast<int> (left)) == 0)
        {
            ::kill (pid, SIGKILL);
            break;
        }
        char buffer[4096];
        const auto n = ::read (output[0], buffer, sizeof (buffer));
        if (n < 0 && errno == EINTR)
            continue;
        // Zero is the end of output, the normal way out of the loop.
        if (n <= 0)
            break;
        run.output.append (buffer, static_cast<std::size_t> (n));
    }
    ::close (output[0]);
    int status = 0;
    ::waitpid (pid, &status, 0);
    // A normal end gives the exit code. Another signal gives 128 plus its number, so an abort,
    // signal 6, becomes 134. SIGKILL leaves the status empty, which callers read as a hang.
    if (WIFEXITED (status))
        run.status = WEXITSTATUS (status);
    else if (WIFSIGNALED (status) && WTERMSIG (status) != SIGKILL)
        run.status = 128 + WTERMSIG (status);
    return run;
}

// The kinds that can hang a careless reader are here for the guard: opening a FIFO blocks until a
// writer comes, and /dev/zero has no end.
enum class Damage
{
    fifo,
    device,
    huge,
    linkToZero,
    directory,
    text
};

struct DamageRow
{
    Damage kind;
    const char* name;
    const char* reason; // in the message
};

// Puts the damage at the registry file's name.
void damage (const fs::path& file, Damage kind)
{
    // Expects nothing at the name yet. The shared helper makes the first four kinds; a directory
    // and damaged text are made here.
    switch (kind)
    {
        case Damage::fifo:
            testing::placeUnreadable (file, testing::Unreadable::fifo);
            break;
        case Damage::device:
            testing::placeUnreadable (file, testing::Unreadable::device);
            break;
        case Damage::huge:
            testing::placeUnreadable (file, testing::Unreadable::huge);
            break;
        case Damage::linkToZero:
            testing::placeUnreadable (file, testing::Unreadable::linkToZero);
            break;
        case Damage::directory:
            fs::create_directory (file);
            break;
        case Damage::text:
            // The garbage follows a header and a key line, so the file looks like a registry until
            // its third line.
            std::ofstream (file) << "kestrane-registry 1\nkey\tHKEY_LOCAL_MACHINE\\SOFTWARE\ngarbage line\n";
            break;
    }
}

// What is at the name: its kind and, for a regular file, its size and first bytes.
std::string describeAt (const fs::path& file)
{
    struct stat info
    {
    };
    // lstat describes a link itself instead of its target, so a link replaced by a file would show
    // up in the comparison.
    if (::lstat (file.c_str(), &info) != 0)
        return "nothing";
    std::string text = "mode " + std::to_string (info.st_mode) + ", size " + std::to_string (info.st_size);
    // Only regular files are opened, since opening a FIFO would block the test itself. At most 64
    // bytes are read, which keeps the huge file cheap.
    if (S_ISREG (info.st_mode))
    {
        std::ifstream in (file, std::ios::binary);
        char start[64] {};
        in.read (start, sizeof (start));
        text += ", starting " + std::string (start, static_cast<std::size_t> (in.gcount()));
    }
    return text;
}
} // namespace

TEST_CASE ("asio-host answers at once with a clear error whatever is at the registry file's name, and the file stays as it was")
{
    const DamageRow rows[] = {
        { Damage::fifo, "a FIFO", "not a regular file" },
        { Damage::device, "a device", "not a regular file" },
        { Damage::huge, "a huge file", "larger than" },
        { Damage::linkToZero, "a link to /dev/zero", "not a regular file" },
        { Damage::directory, "a directory", "not a regular file" },
        { Damage::text, "a damaged registry", "damaged" },
    };

    for (const auto& row : rows)
    {
        INFO ("the registry file is " << row.name);
        TestEnvironment environment;
        const auto file = environment.registryFile();
        damage (file, row.kind);
        const auto before = describeAt (file);

        // Looking the driver up reads the registry; registering it writes there too.
        for (const std::vector<std::string>& arguments : { std::vector<std::string> { usbBuild.modulePath }, std::vector<std::string> { "--register", usbBuild.modulePath } })
        {
            INFO ("asio-host " << arguments.front());
            // Both runs of a row use the same environment, so the second one also meets whatever
            // the first left behind.
            const auto run = runHostGuarded (arguments);
            INFO (run.output);
            CHECK (run.status.has_value()); // else it hung
            if (! run.status)
                continue;
            // Exactly 1 means the host reported the error and exited by itself; a crash would give
            // 128 or more.
            CHECK (*run.status == 1);
            CHECK_THAT (run.output, Catch::Contains (file.string()) && Catch::Contains (row.reason));
            // The host prints this text when it has found a driver, as the next test case expects,
            // so here it would mean that the error was passed over.
            CHECK_THAT (run.output, ! Catch::Contains ("Driver: "));
            CHECK (describeAt (file) == before);
        }
        // symlink_status does not follow links, so even a dangling link left at the temporary name
        // would be found.
        CHECK_FALSE (fs::exists (fs::symlink_status (file.string() + ".tmp")));
    }
}

TEST_CASE ("The registry is written through a new temporary file, never through a link at its name, and read through a link to it")
{
    struct Row
    {
        const char* name;
        const char* linkAt; // added to the registry file's name
        const char* target; // in the test's folder
    };

    // An existing target shows whether its content gets overwritten, a missing one whether opening
    // the link creates it. The registry file's name plus ".tmp" then leads to "victim" in the
    // test's folder, for example.
    const Row rows[] = {
        { "a link at the temporary file's name to a file", ".tmp", "victim" },
        { "a link at the temporary file's name to no file", ".tmp", "made-through-link" },
        { "a link at the lock file's name to no file", ".lock", "made-through-link" },
    };

    for (const auto& row : rows)
    {
        INFO (row.name);
        TestEnvironment environment;
        const auto file = environment.registryFile();
        const auto victim = environment.folder() / "victim";
        std::ofstream (victim) << "not the registry's";
        fs::create_symlink (environment.folder() / row.target, file.string() + row.linkAt);

        const auto run = runHostGuarded ({ "--register", usbBuild.modulePath });
        INFO (run.output);
        REQUIRE (run.status.has_value());
        // The link must not stop the registration either: the host still has to write the registry
        // and find the driver.
        CHECK_THAT (run.output, Catch::Contains ("Driver: Kestrane USB ASIO"));
        CHECK (readFile (victim) == "not the registry's");
        CHECK_FALSE (fs::exists (environment.folder() / "made-through-link"));
        // The status is taken without following links, so this fails if the link itself was
        // renamed into place as the registry.
        CHECK (fs::is_regular_file (fs::symlink_status (file)));
        CHECK_THAT (readFile (file), Catch::Contains ("Kestrane USB ASIO"));
    }

    // A link to a registry file is read as the file.
    TestEnvironment environment;
    const auto file = environment.registryFile();
    // Lets the host write a genuine registry, which is then moved away and replaced by a link to
    // it.
    REQUIRE (runHostGuarded ({ "--register", usbBuild.modulePath }).status.has_value());
    const auto kept = environment.folder() / "kept-registry";
    fs::rename (file, kept);
    fs::create_symlink (kept, file);
    // Runs without "--register", so the driver can be found only through what is read by way of
    // the link.
    const auto run = runHostGuarded ({ usbBuild.modulePath });
    INFO (run.output);
    REQUIRE (run.status.has_value());
    CHECK_THAT (run.output, Catch::Contains ("Driver: Kestrane USB ASIO"));
}
