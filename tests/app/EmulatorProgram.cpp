#include "EmulatorProgram.h"

#include <catch2/catch.hpp>

#include <cerrno>
#include <csignal>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace apptest
{
EmulatorProgram::EmulatorProgram (std::vector<std::string> arguments)
{
    // A program that died must fail the test, not end the whole run on a write to its pipe.
    std::signal (SIGPIPE, SIG_IGN);

    int toChild[2];
    int fromChild[2];
    REQUIRE (::pipe (toChild) == 0);
    REQUIRE (::pipe (fromChild) == 0);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_adddup2 (&actions, toChild[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2 (&actions, fromChild[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose (&actions, toChild[1]);
    posix_spawn_file_actions_addclose (&actions, fromChild[0]);

    arguments.insert (arguments.begin(), KESTRANE_DEVICE_EMULATOR);
    std::vector<char*> argv;

    for (auto& argument : arguments)
        argv.push_back (argument.data());

    argv.push_back (nullptr);
    const auto spawned = ::posix_spawn (&pid, KESTRANE_DEVICE_EMULATOR, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy (&actions);
    ::close (toChild[0]);
    ::close (fromChild[1]);
    input = toChild[1];
    output = fromChild[0];
    REQUIRE (spawned == 0);

    // The first line says where it serves; by then its devices are in the directory.
    const auto serving = readLine (std::chrono::seconds (10));
    REQUIRE (serving.has_value());
    REQUIRE (serving->rfind ("serving ", 0) == 0);
}

EmulatorProgram::~EmulatorProgram()
{
    stop();

    if (input >= 0)
        ::close (input);

    if (output >= 0)
        ::close (output);
}

void EmulatorProgram::stop()
{
    if (pid <= 0)
        return;

    ::kill (pid, SIGTERM);
    int status = 0;

    while (::waitpid (pid, &status, 0) < 0 && errno == EINTR)
    {
    }

    pid = -1;
}

std::optional<std::string> EmulatorProgram::readLine (std::chrono::milliseconds guard)
{
    const auto deadline = std::chrono::steady_clock::now() + guard;

    for (;;)
    {
        if (const auto end = buffered.find ('\n'); end != std::string::npos)
        {
            auto line = buffered.substr (0, end);
            buffered.erase (0, end + 1);
            return line;
        }

        const auto left = std::chrono::duration_cast<std::chrono::milliseconds> (deadline - std::chrono::steady_clock::now()).count();

        if (left <= 0)
            return std::nullopt;

        pollfd ready { output, POLLIN, 0 };

        if (::poll (&ready, 1, static_cast<int> (left)) <= 0)
            continue;

        char bytes[512];
        const auto count = ::read (output, bytes, sizeof (bytes));

        if (count <= 0)
            return std::nullopt;

        buffered.append (bytes, static_cast<size_t> (count));
    }
}

std::string EmulatorProgram::command (const std::string& line, const std::string& replyPrefix)
{
    const auto text = line + "\n";
    REQUIRE (::write (input, text.data(), text.size()) == static_cast<ssize_t> (text.size()));

    while (const auto reply = readLine (std::chrono::seconds (10)))
        if (reply->rfind (replyPrefix, 0) == 0)
            return *reply;

    return {};
}

std::vector<EmulatorProgram::Device> EmulatorProgram::list()
{
    const auto header = command ("list", "devices ");
    REQUIRE_FALSE (header.empty());

    std::vector<Device> devices (std::stoul (header.substr (8)));

    for (auto& device : devices)
    {
        const auto line = readLine (std::chrono::seconds (10));
        REQUIRE (line.has_value());

        // "0x<id> product 0x<pid> serial <n>"
        std::istringstream in (*line);
        std::string id, productWord, product, serialWord;
        in >> id >> productWord >> product >> serialWord >> device.serial;
        device.id = std::stoull (id, nullptr, 16);
        device.productId = static_cast<unsigned> (std::stoul (product, nullptr, 16));
    }

    return devices;
}

std::optional<EmulatorProgram::Device> EmulatorProgram::find (std::optional<std::uint32_t> serial)
{
    const auto devices = list();

    for (const auto& device : devices)
        if (! serial || device.serial == *serial)
            return device;

    return std::nullopt;
}

std::int64_t EmulatorProgram::get (std::uint64_t id, const std::string& member, int index)
{
    const auto reply = command ("get " + std::to_string (id) + " " + member + " " + std::to_string (index), "value ");
    REQUIRE_FALSE (reply.empty());
    return std::stoll (reply.substr (6));
}

void EmulatorProgram::set (std::uint64_t id, const std::string& member, std::int64_t value, int index)
{
    REQUIRE (command ("set " + std::to_string (id) + " " + member + " " + std::to_string (value) + " " + std::to_string (index), "ok") == "ok");
}

int EmulatorProgram::writes (std::uint64_t id, const std::string& member)
{
    const auto reply = command ("writes " + std::to_string (id) + " " + member, "writes ");
    REQUIRE_FALSE (reply.empty());
    return std::stoi (reply.substr (7));
}

std::string EmulatorProgram::status (std::uint64_t id)
{
    return command ("status " + std::to_string (id), "firmware ");
}
} // namespace apptest
