#include "Application.h"

// The framework's standard start, with the application's own factory.
extern "C" int main (int argc, char* argv[])
{
    juce::JUCEApplicationBase::createInstance = &orbisel::Application::createInstance;
    return juce::JUCEApplicationBase::main (argc, const_cast<const char**> (argv));
}
