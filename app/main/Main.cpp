/*
 * Starts the program by handing orbisel::Application to the framework's entry-point macro.
 */
#include "Application.h"

START_JUCE_APPLICATION (orbisel::Application)
