#pragma once

#include <orbisel/UrlLauncher.h>

namespace testing
{
/** Stands in for the browser while it lives: remembers every address it is asked to open, and
    reports the launch as started or failed as the test chooses. Message thread only. */
class RecordingUrlLauncher : public orbisel::UrlLauncher
{
public:
    bool launch (const juce::URL& address) override
    {
        addresses.add (address.toString (true));
        return launches;
    }

    /** Whether the browser "starts". */
    bool launches = true;
    juce::StringArray addresses;

private:
    orbisel::ScopedUrlLauncher installed { *this };
};
} // namespace testing
