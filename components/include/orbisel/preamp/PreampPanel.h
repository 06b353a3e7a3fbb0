#pragma once

#include "orbisel/preamp/AdvancedPreampControls.h"
#include "orbisel/preamp/MainPreampControls.h"

#include <orbisel/Model.h>
#include <orbisel/base-components/Lightbox.h>
#include <orbisel/widgets/ShadowComponent.h>

#include <kestrane/widgets/Canvas.h>

#include <memory>
#include <optional>

namespace orbisel
{
/** One preamp's panel on a hub page: its main controls, or the enhance editor while the role's
    edit flag is set (the controls are swapped on each change of the flag). While automatic
    gain runs on the role the panel is lifted into the window's lightbox. Its only state of its
    own is when the role's current run started, so that main controls rebuilt during the run
    continue its countdown. Message thread only. */
class PreampPanel : public juce::Component
    , private Model::Listener
{
public:
    PreampPanel (const Model& model, PreampRole role);
    ~PreampPanel() override;

    PreampRole getRole() const;

    /** The controls shown now: main controls or the enhance editor. */
    juce::Component* getControls() const;
    MainPreampControls* getMainControls() const;
    AdvancedPreampControls* getAdvancedControls() const;

    /** Where the countdowns of the main controls read the time, now and after every rebuild;
        tests replace it (null restores the wall clock). */
    void setClock (AutoGainInProgress::Clock newClock);

    void visibilityChanged() override;
    void parentHierarchyChanged() override;
    void resized() override;

private:
    void autoGainChanged (PreampRole role) override;
    void enhanceEditPanelVisibilityChanged (PreampRole role) override;

    std::unique_ptr<juce::Component> makeControls() const;
    void swapControls();
    void updateLightbox();

    Model model;
    PreampRole role;
    OuterShadowComponent shadow { *this };
    kestrane::Canvas background;
    // Before the controls: the first ones are built in the member list.
    AutoGainInProgress::Clock clock;
    // When the role's run started, while one runs that this panel saw start: controls rebuilt
    // during it continue its countdown.
    std::optional<juce::Time> runStart;
    std::unique_ptr<juce::Component> controls;
    LightboxTarget lightboxTarget { *this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PreampPanel)
};
} // namespace orbisel
