#pragma once

#include <juce_core/juce_core.h>

#include <cstdlib>
#include <string>

namespace testing
{
/** Makes a new folder named after the prefix in the parent folder, in one step: other test
    programs on the machine (other people's too) make theirs at the same time, so a name found
    free first may be taken before it is made. An invalid file when none can be made. */
inline juce::File makeUniqueFolder (const juce::File& parent, const juce::String& prefix)
{
    auto pattern = parent.getChildFile (prefix + "-XXXXXX").getFullPathName().toStdString();

    if (::mkdtemp (pattern.data()) == nullptr)
        return {};

    return juce::File (pattern);
}
} // namespace testing
