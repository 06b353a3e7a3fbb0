#pragma once

#include <ada/Result.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace Pal
{
class Device;
}

namespace tavik
{
namespace segments
{
    inline constexpr const char* appEnv = "App_Env";
    inline constexpr const char* appSettings = "App_Settings";
    inline constexpr const char* appUpgrade = "App_Upgrade";
    inline constexpr const char* esp32 = "ESP32";
} // namespace segments

/** One named non-volatile memory segment of a device (through its proxy), read and written
    whole. */
class FirmwareSegment
{
public:
    FirmwareSegment (Pal::Device* device, std::string name);
    virtual ~FirmwareSegment() = default;

    static FirmwareSegment appEnv (Pal::Device* device);
    static FirmwareSegment appSettings (Pal::Device* device);

    const std::string& getName() const noexcept
    {
        return name;
    }

    /** The whole segment. Fails unless every byte of it arrived: a partial copy must never
        be mistaken for the contents, or writing it back would lose the rest. */
    ada::Result<std::vector<std::uint8_t>> download();

    ada::Result<void> erase();

    /** Erases, writes and verifies the written contents against the device's checksum. */
    ada::Result<void> update (const std::vector<std::uint8_t>& bytes);

    /** update, for contents that carry on what the segment holds (the environment): the
        segment keeper in use (KeptSegments.h) keeps them from before the erase until they
        are written, so that a rewrite cut off in between is finished at the next attach.
        Contents that cannot be kept are not written: the segment stays as it is. */
    ada::Result<void> rewrite (const std::vector<std::uint8_t>& bytes);

private:
    ada::Result<unsigned> findIndex();

    Pal::Device* device;
    std::string name;
};

/** "serial_str" first, then plain byte-wise order. */
struct EnvironmentKeyLess
{
    bool operator() (const std::string& a, const std::string& b) const noexcept;
};

using Environment = std::map<std::string, std::string, EnvironmentKeyLess>;

/** Lines of key=value up to the first zero byte, at LF, CRLF or CR; lines that do not make a
    valid entry are skipped, later keys replace earlier ones. */
Environment parseEnvironment (const std::vector<std::uint8_t>& bytes);

/** key=value lines ended by a line feed, in map order, then one zero byte. */
std::vector<std::uint8_t> serialiseEnvironment (const Environment& environment);

/** Fails with "invalid key" or "invalid value" and leaves the map alone. */
ada::Result<void> setEnvironmentEntry (Environment& environment, const std::string& key, const std::string& value);

ada::Result<std::map<std::string, std::string>> readEnvironment (Pal::Device* device);
ada::Result<std::optional<std::string>> readEnvironmentValue (Pal::Device* device, const std::string& key);
ada::Result<void> writeEnvironmentValue (Pal::Device* device, const std::string& key, const std::string& value);
ada::Result<void> removeEnvironmentValue (Pal::Device* device, const std::string& key);
} // namespace tavik
