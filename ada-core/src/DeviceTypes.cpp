/*
 * Helpers for channel names and four-part firmware versions; both index operators share one range
 * check.
 */
#include "ada/DeviceTypes.h"
#include "ada/Exceptions.h"

#include <algorithm>

namespace ada
{
// Keeps everything from the first digit on: "Input 12" gives "12", "In 2 L" gives "2 L", and a
// name without digits gives an empty string.
std::string channelNumberFromName (const std::string& name)
{
    const auto firstDigit = std::find_if (name.begin(), name.end(), [] (char c) { return c >= '0' && c <= '9'; });
    return { firstDigit, name.end() };
}

namespace
{
    void checkPartIndex (int index)
    {
        if (index < 0 || index > 3)
            throw Exception ("Invalid firmware segment access");
    }
} // namespace

std::uint16_t FirmwareVersion::operator[] (int index) const
{
    // Runs before the cast, which would turn -1 into a huge index.
    checkPartIndex (index);
    return parts[static_cast<std::size_t> (index)];
}

std::uint16_t& FirmwareVersion::operator[] (int index)
{
    checkPartIndex (index);
    return parts[static_cast<std::size_t> (index)];
}

std::string FirmwareVersion::toString() const
{
    return std::to_string (parts[0]) + "." + std::to_string (parts[1]) + "." + std::to_string (parts[2]) + "."
           + std::to_string (parts[3]);
}
} // namespace ada
