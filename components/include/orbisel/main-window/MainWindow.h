#pragma once

#include "orbisel/main-window/LookAndFeel.h"
#include "orbisel/main-window/MainWindowHeader.h"
#include "orbisel/main-window/PageController.h"
#include "orbisel/main-window/PageLookAndFeelMethods.h"

#include <orbisel/FeedbackPanel.h>
#include <orbisel/Model.h>
#include <orbisel/base-components/Lightbox.h>
#include <orbisel/widgets/LookAndFeelView.h>

#include <kestrane/analytics/Controller.h>
#include <kestrane/events/AsyncActionDispatcher.h>
#include <kestrane/widgets/ApplicationWindow.h>
#include <kestrane/widgets/IgnoredComponent.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace orbisel
{
/** Everything inside the window's scroll area, always 900 by 680: the header, the page the page
    controller chooses, the lightbox overlay and the feedback banner. One content tree per colour
    scheme: a scheme change builds a new one. Message thread only. */
class MainWindowComponent : public kestrane::IgnoredComponent
    , private Model::Listener
    , private Lightbox::Listener
    , private kestrane::AsyncActionDispatcher::Listener
{
public:
    static constexpr int width = 900;
    static constexpr int height = 680;

    MainWindowComponent (Model model, const kestrane::AsyncActionDispatcher& applicationDispatcher);
    ~MainWindowComponent() override;

    void resized() override;
    void visibilityChanged() override;
    void parentHierarchyChanged() override;
    void paintOverChildren (juce::Graphics& g) override;

    /** The header and the page in a grid inside a 30-pixel margin. */
    void layOut();

    /** Makes `page` the current page (deleting the old one at once), below the lightbox. */
    void showPage (std::unique_ptr<juce::Component> page);

    PageController& getPageController() noexcept
    {
        return pageController;
    }
    MainWindowHeader& getHeader() noexcept
    {
        return header;
    }
    juce::Component* getCurrentPage() const noexcept
    {
        return currentPage.get();
    }
    Lightbox& getLightbox() noexcept
    {
        return lightbox;
    }
    FeedbackPanel& getFeedbackPanel() noexcept
    {
        return feedbackPanel;
    }

private:
    void lightboxContentAdded() override;
    void lightboxContentRemoved() override;
    void actionListener (const juce::Message& action) override;

    void showChosenPageIfShowing();
    void setOthersAccessible (bool accessible);

    Model model;
    // Shares the application dispatcher's listener list.
    kestrane::AsyncActionDispatcher dispatcher;
    PageController pageController;
    MainWindowHeader header;
    std::unique_ptr<juce::Component> currentPage;
    FeedbackPanel feedbackPanel;
    Lightbox lightbox;
    bool currentPagePainted = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainWindowComponent)
};

/** The textured window background of the model's colour scheme. */
class WindowBackground : public juce::Component
{
public:
    using LookAndFeelMethods = WindowBackgroundLookAndFeelMethods;

    explicit WindowBackground (Model model);

    void paint (juce::Graphics& g) override;

private:
    Model model;
    LookAndFeelView<LookAndFeelMethods> view { *this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WindowBackground)
};

/** A strip with the maker's logo. Not part of the window; only the built-in tests build it. */
class MainWindowFooter : public juce::Component
{
public:
    using LookAndFeelMethods = MainWindowFooterLookAndFeelMethods;

    MainWindowFooter();

    void resized() override;

    IconComponent& getLogo() noexcept
    {
        return logo;
    }

private:
    void layOutGrid();

    IconComponent logo;
    juce::Grid grid;
    LookAndFeelView<LookAndFeelMethods> view { *this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainWindowFooter)
};

/** The window's content: the background, and a viewport that scrolls the fixed-size main
    window component when the window is smaller than it. */
class TopLevelComponent : public juce::Component
{
public:
    TopLevelComponent (Model model, const kestrane::AsyncActionDispatcher& dispatcher);
    ~TopLevelComponent() override;

    void resized() override;

    juce::Viewport& getViewport() noexcept
    {
        return viewport;
    }
    MainWindowComponent& getMainWindowComponent() const;
    WindowBackground& getBackground() noexcept
    {
        return background;
    }

private:
    WindowBackground background;
    juce::Viewport viewport;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TopLevelComponent)
};

/** The application's one top-level window. It owns the look and feel (installed as the
    framework's default while the window lives) and the analytics controller, follows the window's activation with analytics sessions, and rebuilds its whole
    content when the colour scheme changes. Made by the application in `initialise`, deleted in
    its `shutdown`. Message thread only. */
class MainWindow : public kestrane::ApplicationWindow
    , private Model::Listener
    , private juce::DarkModeSettingListener
{
public:
    static constexpr int defaultWidth = MainWindowComponent::width;
    static constexpr int defaultHeight = MainWindowComponent::height;
    static constexpr int minimumWidth = 180;
    static constexpr int minimumHeight = 136;

    /** `dispatcher` must outlive the window. */
    MainWindow (const juce::String& name, Model model, kestrane::AsyncActionDispatcher& dispatcher);
    ~MainWindow() override;

    void activeWindowStatusChanged() override;
    void closeButtonPressed() override;

    TopLevelComponent& getTopLevelComponent() const;
    kestrane::analytics::Controller& getAnalyticsController() const noexcept
    {
        return *analyticsController;
    }
    LookAndFeel& getOrbiselLookAndFeel() noexcept
    {
        return lookAndFeel;
    }

    /** Called after a page chosen by the page controller is painted for the first time, with
        its kind (diagnostics: start-up time, page changes). */
    std::function<void (PageController::Page)> onPagePainted;

    /** How many content trees this window has built (the first one included). */
    int getContentBuildCount() const noexcept
    {
        return contentBuilds;
    }

private:
    void colourSchemeChanged() override;
    void darkModeSettingChanged() override;

    void buildContent();
    void postContentRebuild();

    LookAndFeel lookAndFeel;
    Model model;
    kestrane::AsyncActionDispatcher* dispatcher;
    std::unique_ptr<kestrane::analytics::Controller> analyticsController;
    int contentBuilds = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainWindow)
};
} // namespace orbisel
