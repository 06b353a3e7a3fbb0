#pragma once

#include <juce_core/juce_core.h>

namespace kestrane
{
/** The folder that holds every settings file of the application: "Kestrane", then the
    application's name, inside the user's application-data folder (on Linux ~/.config, from
    $HOME). Creates nothing: each writer creates what it needs. */
juce::File getApplicationDataDirectory();
} // namespace kestrane
