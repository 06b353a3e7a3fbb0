#pragma once

#include "ada/Result.h"

#include <cstdint>
#include <string>

namespace tavik
{
class AppSpace;
}

namespace ada
{
/** Eight on/off flags in one byte of the app space: bit n of the member's element [0]
    belongs to channel n. Does not own the app space, which must outlive it. */
class AppSpaceBitfield
{
public:
    AppSpaceBitfield (tavik::AppSpace& appSpace, std::string member);

    /** The whole byte. */
    Result<int> getValue() const;
    /** Bits outside 0 to 7 fail with "Invalid bitfield offset" before the app space is used. */
    Result<bool> getBit (int bit) const;
    /** Reads the byte, changes the one bit and writes the byte back. */
    Result<void> setBit (int bit, bool on);

private:
    tavik::AppSpace* appSpace;
    std::string member;
};
} // namespace ada
