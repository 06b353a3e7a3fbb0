#pragma once

#include <orbisel/base-components/Lightbox.h>
#include <orbisel/base-components/PanelComponent.h>

#include <juce_gui_basics/juce_gui_basics.h>

namespace test
{
/** A panel with a default push button as its header button, and nothing else of its own. */
class StubPanel : public orbisel::PanelComponent
{
public:
    StubPanel();
};

/** A plain component that can lift itself into its window's lightbox. The target is declared
    last, so it goes before the component it watches. */
class ComponentWithLightboxTarget : public juce::Component
{
public:
    orbisel::LightboxTarget lightboxTarget { *this };
};
} // namespace test
