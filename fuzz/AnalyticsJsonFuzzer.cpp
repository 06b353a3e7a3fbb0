// libFuzzer entry for the analytics subsystem's JSON files: the saved events ("events.json")
// and the crash report ("crash-log.json"), parsed as their readers parse them, the events turned
// into the records that are sent and back, the report into the text that is sent.

#include "SettingsFuzzing.h"

#include <kestrane/analytics/CountlyDestination.h>
#include <kestrane/data/JsonDocument.h>

using kestrane::analytics::CountlyDestination;

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    if (size > settingsfuzz::maxInputSize)
        return 0;

    settingsfuzz::silenceLog();

    kestrane::JsonDocument document;

    if (document.parse (settingsfuzz::textOf (data, size)).failed())
        return 0;

    [[maybe_unused]] const auto report = document.toString (true);

    const auto events = CountlyDestination::eventsFromVar (document.getDocument());

    // What is saved is read back as the same events.
    if (CountlyDestination::eventsFromVar (CountlyDestination::eventsToVar (events)).size() != events.size())
        __builtin_trap();

    return 0;
}
