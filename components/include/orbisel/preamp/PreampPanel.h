#pragma once

#include "orbisel/preamp/AdvancedPreampControls.h"
#include "orbisel/preamp/MainPreampControls.h"

#include <orbisel/Model.h>
#include <orbisel/base-components/Lightbox.h>
#include <orbisel/widgets/ShadowComponent.h>

#include <kestrane/widgets/Canvas.h>

#include <memory>

namespace orbisel
{
/** One preamp's panel on a hub page: its main controls, or the enhance editor while the role's
    edit flag is set (the controls are swapped on each change of the flag). While automatic
    gain runs on the role the panel is lifted into the window's lightbox. Holds no state of its
    own. Message thread only. */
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
    std::unique_ptr<juce::Component> controls;
    LightboxTarget lightboxTarget { *this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PreampPanel)
};
} // namespace orbisel
