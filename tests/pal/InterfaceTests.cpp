/*
 * Checks a table of product ids, accepted and refused, against the default system delegate.
 */
#include "Pal/SystemDelegate.h"

#include <catch2/catch.hpp>

TEST_CASE ("The default system delegate accepts the built-in product ids and every 0x82xx id")
{
    struct Case
    {
        unsigned productId;
        bool accepted;
    };
    // For 0x18216, bits 8 to 15 hold 0x82 and the higher bit is ignored, so it is accepted; 0x8110
    // has 0x81 there and is not in the built-in list.
    const auto c = GENERATE (Case { 0x8008, true },
                             Case { 0x801C, true },
                             Case { 0x8209, true },
                             Case { 0x8216, true },
                             Case { 0x82FF, true },
                             Case { 0x8001, false },
                             Case { 0x8110, false },
                             Case { 0x801A, false },
                             Case { 0x18216, true }); // bits 8 to 15 decide
    CAPTURE (c.productId);
    Pal::SystemDelegate delegate;
    CHECK (delegate.supportsUsbDevice (c.productId) == c.accepted);
    CHECK (delegate.supportsUsb());
}
