#pragma once

#include "tavik/AppSpace.h"

#include <ada/Result.h>
#include <utils/Level.h>

#include <any>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Pal
{
class Device;
}

// Generic requests a device answers besides its named operations.
namespace tavik::commands
{
struct GetAppSpaceMember
{
    std::string member;
    std::optional<std::vector<std::uint32_t>> indices;
};

struct SetAppSpaceMember
{
    std::string member;
    std::string value; ///< JSON text
    std::optional<std::vector<std::uint32_t>> indices;
    bool saveToFlash = false;
};

struct GetAppSpaceMemberNames
{
};

struct GetBufferSize
{
};

struct SetBufferSize
{
    std::uint32_t bufferSize = 0;
};

struct GetMixerLevel
{
    std::uint32_t mix = 0;   ///< the mixer row
    std::uint32_t input = 0; ///< the mixer column
};

struct SetMixerLevel
{
    std::uint32_t mix = 0;
    std::uint32_t input = 0;
    utils::Level level;
};

/** The whole of a non-volatile memory segment, by name (std::vector<std::uint8_t>). */
struct ReadSegment
{
    std::string segment;
};

/** The device's system serial number word (std::uint32_t): unlike the serial number text,
    which the environment segment holds, nothing written to the device changes it. */
struct GetSystemSerialNumber
{
};
} // namespace tavik::commands

namespace tavik::commandHandler
{
class AppSpaceMemberDoesNotExist : public ada::Exception
{
public:
    explicit AppSpaceMemberDoesNotExist (const std::string& member)
        : ada::Exception (member + " is not a member of the App Space")
    {
    }
};

/** Runs the command held in the value against the device (its proxy) and the app space.
    Results: a std::string, a std::vector<std::string>, a std::uint32_t, a utils::Level, a
    std::vector<std::uint8_t>, or an empty value. A value of any other type, or none, fails with NotImplemented. */
ada::Result<std::any> handle (Pal::Device& device, AppSpace& appSpace, const std::any& command);

ada::Result<std::string> handle (Pal::Device&, AppSpace&, const commands::GetAppSpaceMember&);
ada::Result<void> handle (Pal::Device&, AppSpace&, const commands::SetAppSpaceMember&);
std::vector<std::string> handle (Pal::Device&, AppSpace&, const commands::GetAppSpaceMemberNames&);
std::uint32_t handle (Pal::Device&, AppSpace&, const commands::GetBufferSize&);
ada::Result<void> handle (Pal::Device&, AppSpace&, const commands::SetBufferSize&);
utils::Level handle (Pal::Device&, AppSpace&, const commands::GetMixerLevel&);
void handle (Pal::Device&, AppSpace&, const commands::SetMixerLevel&);
ada::Result<std::vector<std::uint8_t>> handle (Pal::Device&, AppSpace&, const commands::ReadSegment&);
ada::Result<std::uint32_t> handle (Pal::Device&, AppSpace&, const commands::GetSystemSerialNumber&);
} // namespace tavik::commandHandler
