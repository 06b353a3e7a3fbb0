#include "ExerciseMetadata.h"

#include <catch2/catch.hpp>

// Every input that once broke the metadata readers, kept so that it never does again.
TEST_CASE ("Inputs the fuzzer found are read without fault")
{
    const auto folder = juce::File (KESTRANE_PROTOCOL_TEST_DATA).getChildFile ("fuzz-findings");
    const auto files = folder.findChildFiles (juce::File::findFiles, false);
    REQUIRE_FALSE (files.isEmpty());

    for (const auto& file : files)
    {
        juce::MemoryBlock input;
        REQUIRE (file.loadFileAsData (input));

        CAPTURE (file.getFileName());
        CHECK_NOTHROW (testing::exerciseMetadata (static_cast<const std::uint8_t*> (input.getData()), input.getSize()));
    }
}
