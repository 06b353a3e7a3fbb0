/*
 * Reads and changes single bits of a one-byte app-space member. A bit number outside 0 to 7 is
 * refused before the app space is touched, and a failed read is passed on without a write.
 */
#include "ada/AppSpaceBitfield.h"

#include <tavik/AppSpace.h>

namespace ada
{
namespace
{
    Result<void> checkBit (int bit)
    {
        if (bit < 0 || bit > 7)
            return makeError (Exception ("Invalid bitfield offset"));

        return {};
    }
} // namespace

AppSpaceBitfield::AppSpaceBitfield (tavik::AppSpace& space, std::string memberName)
    : appSpace (&space)
    , member (std::move (memberName))
{
}

Result<int> AppSpaceBitfield::getValue() const
{
    return appSpace->get<std::uint8_t> (member, tavik::AppSpace::defaultIndices).map ([] (std::uint8_t value) { return static_cast<int> (value); });
}

Result<bool> AppSpaceBitfield::getBit (int bit) const
{
    return checkBit (bit)
        .and_then ([this] { return getValue(); })
        .map ([bit] (int value) { return ((value >> bit) & 1) != 0; });
}

Result<void> AppSpaceBitfield::setBit (int bit, bool on)
{
    return checkBit (bit)
        .and_then ([this] { return getValue(); })
        .and_then ([this, bit, on] (int value)
                   {
                       // With a value of 5 and bit 1, the mask is 2: switching on writes 7,
                       // switching off writes 5 again. The other bits keep what was just read.
                       const auto mask = 1 << bit;
                       const auto updated = static_cast<std::uint8_t> (on ? (value | mask) : (value & ~mask));
                       return appSpace->set<std::uint8_t> (member, updated, tavik::AppSpace::defaultIndices);
                   });
}
} // namespace ada
