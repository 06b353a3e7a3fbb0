/*
 * Shows the controls of one preamp role over a painted background, either the main ones or the
 * enhance editor. The controls are built anew at each swap, so the panel itself keeps what must
 * outlast them: the clock and the start time of a running auto gain. It also keeps the lightbox in
 * step with the run.
 */
#include "orbisel/preamp/PreampPanel.h"

#include <orbisel/main-window/Painters.h>
#include <orbisel/widgets/Occlusion.h>

namespace orbisel
{
PreampPanel::PreampPanel (const Model& modelToUse, PreampRole roleToUse)
    : model (modelToUse)
    , role (roleToUse)
    , controls (makeControls())
{
    background.setAccessible (false);
    // Neither the background nor its children take mouse clicks.
    background.setInterceptsMouseClicks (false, false);
    background.setPaintFunction ([this] (juce::Graphics& g) {
        // The level meter in front of it repaints many times a second.
        if (isHiddenByOpaqueComponentsInFront (background, g))
            return;

        g.setGradientFill (makeBackgroundGradient (*this));
        g.fillRoundedRectangle (background.getLocalBounds().toFloat(), 6.0f);
    });

    setTitle (role.getName());
    setFocusContainerType (FocusContainerType::focusContainer);

    // Added before the controls, so that it lies behind them.
    addAndMakeVisible (background);
    addAndMakeVisible (*controls);

    model.addListener (this);
}

PreampPanel::~PreampPanel() = default;

PreampRole PreampPanel::getRole() const
{
    return role;
}

juce::Component* PreampPanel::getControls() const
{
    return controls.get();
}

// Null while the enhance editor is shown, so callers must check. getAdvancedControls is null in
// the opposite case.
MainPreampControls* PreampPanel::getMainControls() const
{
    return dynamic_cast<MainPreampControls*> (controls.get());
}

AdvancedPreampControls* PreampPanel::getAdvancedControls() const
{
    return dynamic_cast<AdvancedPreampControls*> (controls.get());
}

// Stored as well as passed on, because main controls built by a later swap need the same clock.
void PreampPanel::setClock (AutoGainInProgress::Clock newClock)
{
    clock = std::move (newClock);

    if (auto* main = getMainControls())
        main->getAutoGainView().setClock (clock);
}

std::unique_ptr<juce::Component> PreampPanel::makeControls() const
{
    if (model.isEnhanceEditPanelVisible (role))
        return std::make_unique<AdvancedPreampControls> (model, role);

    auto main = std::make_unique<MainPreampControls> (model, role);
    main->getAutoGainView().setClock (clock);

    // Main controls built in the middle of a run continue its countdown: if it began at second 10
    // and they are built at second 14, they are given 10.
    if (runStart.has_value())
        main->getAutoGainView().continueCountdown (*runStart);

    return main;
}

// The new controls take over the old bounds, since a swap does not resize the panel. Focus inside
// the old controls is lost with them, so the new ones ask for it if they are showing.
void PreampPanel::swapControls()
{
    auto replacement = makeControls();
    const auto bounds = controls->getBounds();
    controls = std::move (replacement);

    addAndMakeVisible (*controls);
    controls->setBounds (bounds);

    if (controls->isShowing())
        controls->grabKeyboardFocus();
}

void PreampPanel::updateLightbox()
{
    lightboxTarget.setLightboxed (model.isAutoGainInProgress (role));
}

void PreampPanel::autoGainChanged (PreampRole changedRole)
{
    if (changedRole != role)
        return;

    // Uses the set clock, or the system time when there is none.
    if (model.isAutoGainInProgress (role))
        runStart = clock ? clock() : juce::Time::getCurrentTime();
    else
        runStart.reset();

    updateLightbox();
}

void PreampPanel::enhanceEditPanelVisibilityChanged (PreampRole changedRole)
{
    if (changedRole == role)
        swapControls();
}

void PreampPanel::visibilityChanged()
{
    updateLightbox();
}

void PreampPanel::parentHierarchyChanged()
{
    updateLightbox();
}

void PreampPanel::resized()
{
    shadow.applyShadowShape (makeShadowShape (*this));
    shadow.repaint();
    background.setBounds (getLocalBounds());
    controls->setBounds (getLocalBounds());
}
} // namespace orbisel
