// A program run the way Orbisel Hub runs its built-in cases, holding one case that always
// fails: it shows that a failing case makes the self-test run's exit status non-zero, without
// adding that case to the program users get.
#include "orbisel/SelfTestRunner.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace
{
class RunnerCheckApplication : public juce::JUCEApplication
{
public:
    const juce::String getApplicationName() override
    {
        return "Self-test runner check";
    }
    const juce::String getApplicationVersion() override
    {
        return "1.0";
    }
    bool moreThanOneInstanceAllowed() override
    {
        return true;
    }

    void initialise (const juce::String&) override
    {
        if (orbisel::isSelfTestRequested())
            orbisel::runSelfTests (*this);
        else
            quit();
    }

    void shutdown() override
    {
    }
};
} // namespace

START_JUCE_APPLICATION (RunnerCheckApplication)
