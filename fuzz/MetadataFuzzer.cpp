// libFuzzer entry: the metadata readers must neither crash nor break their promises on any
// input. The work itself is shared with the test that replays the fuzzer's findings.

#include "ExerciseMetadata.h"

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    if (size > 70000)
        return 0;

    try
    {
        testing::exerciseMetadata (data, size);
    }
    catch (const std::logic_error&)
    {
        __builtin_trap();
    }

    return 0;
}
