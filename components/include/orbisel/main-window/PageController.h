#pragma once

#include <orbisel/Model.h>

#include <kestrane/analytics/Model.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace orbisel
{
/** Chooses the one page that fills the main window for the state of the model, and asks its
    owner to show a new page whenever that choice may have changed.

    Owned by the main window component, which sets `onUpdatePage`. Message thread only. */
class PageController : private Model::Listener
    , private kestrane::analytics::Model::Listener
{
public:
    /** The pages, in the order in which they win over one another. */
    enum class Page
    {
        updateInProgress,
        settings,
        analyticsConsent,
        deviceDisconnected,
        updatePrompt,
        orbiselOneHub,
        orbiselTwoHub,
        none, // a device type without a hub
    };

    /** Registers with both models. */
    PageController (Model model, kestrane::analytics::Model analyticsModel);
    ~PageController() override;

    PageController (const PageController&) = delete;
    PageController& operator= (const PageController&) = delete;

    /** The first page whose condition holds. */
    Page choosePage() const;

    /** A new component for `choosePage`; null for `Page::none`. */
    std::unique_ptr<juce::Component> createPage();

    /** What `createPage` made last, and how many pages it made. */
    Page getLastCreatedPage() const noexcept
    {
        return lastCreated;
    }
    int getCreatedPageCount() const noexcept
    {
        return createdPages;
    }

    /** Called whenever the page may have to change; an empty function does nothing. */
    std::function<void()> onUpdatePage;

private:
    void deviceAdded() override;
    void deviceSpecificationChanged() override;
    void deviceRemoved() override;
    void deviceUpdateStarted() override;
    void deviceUpdateFinished() override;
    void settingsPanelVisibilityChanged() override;
    void consentChanged (kestrane::analytics::Model&) override;

    void updatePage();

    Model model;
    kestrane::analytics::Model analyticsModel;
    Page lastCreated = Page::none;
    int createdPages = 0;
};

/** The page's name, for messages and tests. */
const char* toString (PageController::Page page);
} // namespace orbisel
