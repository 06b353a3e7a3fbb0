#include "Application.h"
#include "NoDisplay.h"

#include "orbisel/SelfTestRunner.h"

// The framework's standard start, with the application's own factory.
extern "C" int main (int argc, char* argv[])
{
    // The window needs a display, found out before anything is built or waited for. A self-test
    // run is left to its cases: listing them needs none, and a case without its window fails.
    if (! orbisel::isSelfTestRequested (juce::StringArray (argv + 1, argc - 1)) && ! orbisel::canOpenTheDisplay())
        return 1;

    juce::JUCEApplicationBase::createInstance = &orbisel::Application::createInstance;
    return juce::JUCEApplicationBase::main (argc, const_cast<const char**> (argv));
}
