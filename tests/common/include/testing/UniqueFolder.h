#pragma once

#include <juce_core/juce_core.h>

#include <cstdlib>
#include <stdexcept>
#include <string>

namespace testing
{
/** Makes a new folder "<prefix>-XXXXXX" under the parent and returns it. The name is picked and
    the folder made in one step: test programs running side by side never get the same folder,
    which finding a free name first and creating it afterwards does not promise. */
inline juce::File makeUniqueFolder (const juce::String& prefix,
                                    const juce::File& parent = juce::File::getSpecialLocation (juce::File::tempDirectory))
{
    auto pattern = parent.getChildFile (prefix + "-XXXXXX").getFullPathName().toStdString();
    if (::mkdtemp (pattern.data()) == nullptr)
        throw std::runtime_error ("cannot make a folder " + pattern);
    return juce::File (pattern);
}
} // namespace testing
