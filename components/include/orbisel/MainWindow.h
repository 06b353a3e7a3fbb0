/*
 * Declares a JUCE document window with default dimensions and its own close handling.
 */
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace orbisel
{
/** The application's one top-level window. */
class MainWindow : public juce::DocumentWindow
{
public:
    static constexpr int defaultWidth = 900;
    static constexpr int defaultHeight = 680;

    explicit MainWindow (const juce::String& name);

    // JUCE leaves the response to the close button to the subclass.
    void closeButtonPressed() override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainWindow)
};
} // namespace orbisel
