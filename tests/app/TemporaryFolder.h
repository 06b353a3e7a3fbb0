#pragma once

#include <juce_core/juce_core.h>

#include <testing/UniqueFolder.h>

namespace apptest
{
/** A new folder under the system's temporary folder, deleted with everything in it. */
class TemporaryFolder
{
public:
    TemporaryFolder()
        : folder (testing::makeUniqueFolder ("kestrane-app-test"))
    {
    }

    ~TemporaryFolder()
    {
        folder.deleteRecursively();
    }

    TemporaryFolder (const TemporaryFolder&) = delete;
    TemporaryFolder& operator= (const TemporaryFolder&) = delete;

    const juce::File& getFile() const noexcept
    {
        return folder;
    }

private:
    juce::File folder;
};
} // namespace apptest
