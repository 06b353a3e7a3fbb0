#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace apptest
{
/** The device emulator program, started with a pipe on its standard input and output, so a
    test drives the emulated devices as a person at its console would. Stopping it (or
    destroying this object) makes its devices leave. */
class EmulatorProgram
{
public:
    struct Device
    {
        std::uint64_t id = 0;
        unsigned productId = 0;
        std::uint32_t serial = 0;
    };

    /** Starts the program with these arguments (the device directory comes from the
        environment) and waits until it serves. */
    explicit EmulatorProgram (std::vector<std::string> arguments);
    ~EmulatorProgram();

    EmulatorProgram (const EmulatorProgram&) = delete;
    EmulatorProgram& operator= (const EmulatorProgram&) = delete;

    /** Sends one command line and returns the first line of output that starts with the
        prefix (earlier lines are skipped); empty when none comes. */
    std::string command (const std::string& line, const std::string& replyPrefix);

    std::vector<Device> list();

    /** The device with this serial word, or the only device when none is given. */
    std::optional<Device> find (std::optional<std::uint32_t> serial = std::nullopt);

    /** "get": the member as the device holds it. */
    std::int64_t get (std::uint64_t id, const std::string& member, int index = 0);

    /** "set": a change made on the device itself. */
    void set (std::uint64_t id, const std::string& member, std::int64_t value, int index = 0);

    /** "writes": how often the client wrote the member. */
    int writes (std::uint64_t id, const std::string& member);

    /** "status": "firmware V restarts N factory-resets N image-bytes N". */
    std::string status (std::uint64_t id);

    /** SIGTERM, then waits for the program to end. */
    void stop();

    bool isRunning() const noexcept
    {
        return pid > 0;
    }

private:
    std::optional<std::string> readLine (std::chrono::milliseconds guard);

    pid_t pid = -1;
    int input = -1;
    int output = -1;
    std::string buffered;
};
} // namespace apptest
