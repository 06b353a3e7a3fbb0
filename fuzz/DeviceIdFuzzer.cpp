// libFuzzer entry for "user.id": any text gives no id or a 16-byte id, never more.

#include "SettingsFuzzing.h"

#include <kestrane/analytics/CountlyController.h>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    if (size > settingsfuzz::maxInputSize)
        return 0;

    const auto id = kestrane::analytics::CountlyController::parseDeviceId (settingsfuzz::textOf (data, size));

    if (! id.isNull() && id.toDashedString().length() != 36)
        __builtin_trap();

    return 0;
}
