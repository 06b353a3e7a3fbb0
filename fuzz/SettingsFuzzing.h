#pragma once

// What the settings fuzzers share: an input becomes a settings file's text as its reader takes
// it (the bytes read whole, then decoded as the framework decodes a file), and a scratch folder
// for the readers that go through a real file.

#include <kestrane/files/SettingsFile.h>
#include <kestrane/text/StrictText.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace settingsfuzz
{
/** The inputs are kept small enough to run fast; every crasher we know of fits. */
inline constexpr std::size_t maxInputSize = 70000;

/** The readers log what they refuse; millions of inputs would drown the fuzzer's own output. */
inline void silenceLog()
{
    struct Silent : juce::Logger
    {
        void logMessage (const juce::String&) override
        {
        }
    };

    static Silent silent;
    [[maybe_unused]] static const bool installed = [] {
        juce::Logger::setCurrentLogger (&silent);
        std::atexit ([] { juce::Logger::setCurrentLogger (nullptr); }); // before `silent` goes
        return true;
    }();
}

/** The input as its reader decodes a file's text; where that refuses it, as the framework's
    lenient decoder would have it, so that the guards' own refusal of such text is fuzzed too. */
inline juce::String textOf (const std::uint8_t* data, std::size_t size)
{
    auto decoded = kestrane::decodeFileText (juce::MemoryBlock (data, size));

    if (decoded.wasOk())
        return decoded.text;

    return juce::String::createStringFromData (data, static_cast<int> (size));
}

/** A folder of this process's own, in memory where the system has /dev/shm; removed at exit. */
inline const juce::File& scratchFolder()
{
    static const juce::File folder = [] {
        const juce::File shared ("/dev/shm");
        const auto parent = shared.isDirectory() && shared.hasWriteAccess() ? shared : juce::File::getSpecialLocation (juce::File::tempDirectory);
        auto made = parent.getNonexistentChildFile ("settings-fuzz", "", false);
        made.createDirectory();
        return made;
    }();
    [[maybe_unused]] static const bool removedAtExit = [] {
        std::atexit ([] { folder.deleteRecursively(); });
        return true;
    }();
    return folder;
}
} // namespace settingsfuzz
