/*
 * Decides which page the main window shows from the present state of the model and the analytics
 * consent. The listener callbacks filter events and call onUpdatePage; the callback's owner then
 * asks createPage, which makes the choice afresh. Events therefore carry no page with them, and
 * the priority between pages is simply the order of the tests in choosePage.
 */
#include "orbisel/main-window/PageController.h"

#include <orbisel/MainHubs.h>
#include <orbisel/StatusPages.h>
#include <orbisel/analytics/AnalyticsConsentPanel.h>
#include <orbisel/settings/SettingsPanel.h>

namespace orbisel
{
PageController::PageController (Model modelToUse, kestrane::analytics::Model analyticsModelToUse)
    : model (std::move (modelToUse))
    , analyticsModel (std::move (analyticsModelToUse))
{
    model.addListener (this);
    // The analytics view has no removal: the registration ends with this controller's own view.
    analyticsModel.addListener (this);
}

PageController::~PageController()
{
    model.removeListener (this);
}

// The first match wins. With an update running and the settings open, the update page shows; with
// the settings open and no device attached, the settings stay. An unanswered consent question
// comes before everything that concerns a device, except a running update.
PageController::Page PageController::choosePage() const
{
    using Consent = kestrane::analytics::Model::Consent;

    if (model.isDeviceUpdateInProgress())
        return Page::updateInProgress;
    if (model.isSettingsPanelVisible())
        return Page::settings;
    if (analyticsModel.getConsent() == Consent::notAnswered)
        return Page::analyticsConsent;
    if (! model.hasDevice())
        return Page::deviceDisconnected;
    if (model.deviceNeedsUpdate())
        return Page::updatePrompt;

    // There is no default case, so a compiler can warn when a device type is added without a page.
    // A value outside the listed types ends up at none.
    switch (model.getDeviceType())
    {
        case deviceConstants::DeviceType::orbiselOne:
            return Page::orbiselOneHub;
        case deviceConstants::DeviceType::orbiselTwo:
            return Page::orbiselTwoHub;
    }
    return Page::none;
}

// The caller owns the page, and the controller remembers just which kind it was. The result is
// null for Page::none, which MainWindowComponent::showPage accepts.
std::unique_ptr<juce::Component> PageController::createPage()
{
    lastCreated = choosePage();
    ++createdPages;
    switch (lastCreated)
    {
        case Page::updateInProgress:
            return std::make_unique<UpdateInProgressPanel>();
        case Page::deviceDisconnected:
            return std::make_unique<DeviceDisconnectedPanel>();
        case Page::updatePrompt:
            return std::make_unique<UpdatePromptPanel> (model);
        case Page::orbiselOneHub:
            return std::make_unique<OrbiselOneMainHub> (model);
        case Page::orbiselTwoHub:
            return std::make_unique<OrbiselTwoMainHub> (model);
        case Page::settings:
            return std::make_unique<SettingsPanel> (model);
        case Page::analyticsConsent:
            return std::make_unique<AnalyticsConsentPanel> (analyticsModel);
        case Page::none:
            break;
    }
    return {};
}

void PageController::deviceAdded()
{
    // A device that needs no update shows its hub once its specification is known.
    if (model.deviceNeedsUpdate())
        updatePage();
}

void PageController::deviceSpecificationChanged()
{
    updatePage();
}

void PageController::deviceRemoved()
{
    // A firmware update restarts the device: its page stays while the update runs.
    if (! model.isDeviceUpdateInProgress())
        updatePage();
}

void PageController::deviceUpdateStarted()
{
    updatePage();
}

// The choice depends on the device's state at this moment: if it has not come back from its
// restart, the disconnected page shows until a device callback leads to another choice.
void PageController::deviceUpdateFinished()
{
    updatePage();
}

void PageController::settingsPanelVisibilityChanged()
{
    updatePage();
}

void PageController::consentChanged (kestrane::analytics::Model&)
{
    // The settings page has a consent switch of its own: answering there keeps the page.
    if (! model.isSettingsPanelVisible())
        updatePage();
}

// Does nothing while no callback is set, which covers notifications that arrive during
// construction or after MainWindowComponent's destructor has cleared it.
void PageController::updatePage()
{
    if (onUpdatePage)
        onUpdatePage();
}

// Returns string literals, so the pointer stays valid and must not be freed. Values outside the
// enumeration read as "none".
const char* toString (PageController::Page page)
{
    using Page = PageController::Page;
    switch (page)
    {
        case Page::updateInProgress:
            return "update in progress";
        case Page::settings:
            return "settings";
        case Page::analyticsConsent:
            return "analytics consent";
        case Page::deviceDisconnected:
            return "device disconnected";
        case Page::updatePrompt:
            return "update prompt";
        case Page::orbiselOneHub:
            return "Orbisel One hub";
        case Page::orbiselTwoHub:
            return "Orbisel Two hub";
        case Page::none:
            break;
    }
    return "none";
}
} // namespace orbisel
