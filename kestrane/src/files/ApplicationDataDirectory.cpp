/*
 * Builds the path of the application's folder under the user's data directory, without creating
 * it.
 */
#include "kestrane/files/ApplicationDataDirectory.h"

namespace kestrane
{
juce::File getApplicationDataDirectory()
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
        .getChildFile ("Kestrane")
        .getChildFile (KESTRANE_APPLICATION_NAME);
}
} // namespace kestrane
