#pragma once

#include <juce_core/juce_core.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace apptest
{
/** One run of settings-reader-helper (readers/ReaderHelper.cpp) with its own home folder. */
struct ReaderRun
{
    /** The exit status, 128 + the signal that ended it, or empty when the guard ran out and
        the run was killed (a reader that hangs). */
    std::optional<int> status;
    std::string output;

    bool finished() const
    {
        return status == 0 && has ("done", "1");
    }

    /** The value of a "key=value" line; empty when there is none. */
    std::optional<std::string> value (const std::string& key) const;
    bool has (const std::string& key, const std::string& expected) const
    {
        return value (key) == expected;
    }

    /** A "log: " line containing the text. */
    bool logged (const std::string& text) const;
};

/** Runs the helper with HOME set to `home`; the guard only stops a hang. */
ReaderRun runReader (const juce::File& home, const std::vector<std::string>& arguments, std::chrono::seconds guard = std::chrono::seconds (30));
} // namespace apptest
