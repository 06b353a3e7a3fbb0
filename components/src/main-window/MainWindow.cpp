/*
 * Builds the application window as a nested tree: the window owns a top-level component, which
 * lays a background behind a viewport, and the viewport's content holds the header, the current
 * page, the lightbox and the feedback panel. Page changes arrive through the page controller's
 * onUpdatePage callback, which creates the next page and passes it to showPage. A colour scheme
 * change replaces the whole tree with a new one made from the window's model, so state that must
 * survive it belongs in the model or the window, not in the components.
 */
#include "orbisel/main-window/MainWindow.h"

#include "MainWindowArtwork.h"
#include "orbisel/ComponentIds.h"
#include "orbisel/main-window/DarkModeSource.h"
#include "orbisel/main-window/Theme.h"

#include <orbisel/Actions.h>

namespace orbisel
{
//==============================================================================
MainWindowComponent::MainWindowComponent (Model modelToUse, const kestrane::AsyncActionDispatcher& applicationDispatcher)
    : model (std::move (modelToUse))
    , dispatcher (applicationDispatcher)
    , pageController (model, model.getAnalyticsModel())
    , header (model)
    , feedbackPanel (model, &dispatcher)
{
    dispatcher.addListener (this);
    addAndMakeVisible (header);
    lightbox.addListener (this);
    // Added hidden, and ahead of the first page, because showPage uses the lightbox's child index
    // to slip pages in underneath it.
    addChildComponent (lightbox);
    model.addListener (this);
    pageController.onUpdatePage = [this] { showPage (pageController.createPage()); };
    // Only ever hidden from here on; a new content tree reads the flag again.
    feedbackPanel.setVisible (model.isUserFeedbackOverdue());
    // Added after the lightbox, so it lies in front of both the lightbox and the pages.
    // addChildComponent keeps the visibility set just above, where addAndMakeVisible would show
    // the panel regardless of the flag.
    addChildComponent (feedbackPanel);
}

MainWindowComponent::~MainWindowComponent()
{
    // The dispatcher's list outlives this tree (the application shares it): an action posted
    // after a rebuild must not reach the deleted tree.
    dispatcher.removeListener (this);
    model.removeListener (this);
    lightbox.removeListener (this);
    // The callback captures this. Once it is empty, PageController::updatePage does nothing, so a
    // late notification cannot create a page in a half-destroyed component.
    pageController.onUpdatePage = nullptr;
}

void MainWindowComponent::visibilityChanged()
{
    showChosenPageIfShowing();
}

void MainWindowComponent::parentHierarchyChanged()
{
    showChosenPageIfShowing();
}

// isShowing needs the component and its whole parent chain to be visible, so both the visibility
// and the hierarchy callback come here. Each call made while showing creates a fresh page and
// replaces the current one.
void MainWindowComponent::showChosenPageIfShowing()
{
    // The first page appears once the window is on screen.
    if (isShowing())
        showPage (pageController.createPage());
}

// Runs after the children have painted, so by now the page's pixels have been drawn. The flag
// limits the report to one for each page that showPage installs, however often the component
// repaints.
void MainWindowComponent::paintOverChildren (juce::Graphics&)
{
    if (currentPagePainted)
        return;
    currentPagePainted = true;
    if (auto* window = findParentComponentOfClass<MainWindow>(); window != nullptr && window->onPagePainted)
        window->onPagePainted (pageController.getLastCreatedPage());
}

// Takes ownership of the page. A null page is allowed and leaves the area under the header empty.
void MainWindowComponent::showPage (std::unique_ptr<juce::Component> page)
{
    currentPagePainted = false;
    auto oldPage = std::exchange (currentPage, std::move (page));
    // currentPage already holds the new page here, so whatever the old page's destructor sets off
    // finds no pointer to a dying component. Deleting the old page also takes it out of the child
    // list before the new one goes in.
    oldPage.reset();

    // Inserting at the lightbox's index pushes the lightbox up by one. With the header at 0, the
    // lightbox at 1 and the feedback panel at 2, the page becomes 1 and the others move to 2 and
    // 3.
    if (currentPage != nullptr)
        addAndMakeVisible (*currentPage, getIndexOfChildComponent (&lightbox));

    // Without a size there is nothing to divide up; resized() lays the page out once the bounds
    // are known.
    if (! getLocalBounds().isEmpty())
        layOut();
    // Makes sure paintOverChildren runs again, even when the new page is null and adds nothing to
    // paint.
    repaint();

    // A visible feedback panel keeps the keyboard across page changes; otherwise the new page gets
    // it, since the focus may have gone with the old one.
    if (feedbackPanel.isVisible())
        feedbackPanel.grabKeyboardFocus();
    else if (currentPage != nullptr)
        currentPage->grabKeyboardFocus();
}

void MainWindowComponent::resized()
{
    layOut();
    lightbox.setBounds (getLocalBounds());
    // The size comes first because the centre position is worked out from it: a height of 65
    // centred on 32 puts the panel's top edge at 0.
    feedbackPanel.setSize (300, 65);
    feedbackPanel.setCentrePosition (getWidth() / 2, 32);
}

// Gives the header a fixed row of 30 and the page the rest, inside a margin of 30. An area of 400
// by 300 leaves 340 by 240: the header takes 30, and the page gets 190 of the remaining 210 after
// its top margin of 20.
void MainWindowComponent::layOut()
{
    juce::Grid grid;
    using Track = juce::Grid::TrackInfo;
    grid.templateColumns = { Track (juce::Grid::Fr (1)) };
    grid.templateRows = { Track (juce::Grid::Px (30)), Track (juce::Grid::Fr (1)) };
    grid.items.add (juce::GridItem (header));
    // The empty item keeps the second row filled when there is no page.
    grid.items.add (currentPage != nullptr ? juce::GridItem (*currentPage).withMargin ({ 20, 0, 0, 0 }) : juce::GridItem());
    grid.performLayout (getLocalBounds().reduced (30));
}

// Takes the header, the page and the feedback panel out of a screen reader's reach while the
// lightbox has content, and gives them back afterwards.
void MainWindowComponent::setOthersAccessible (bool accessible)
{
    for (auto* child : getChildren())
        if (child != &lightbox)
            child->setAccessible (accessible);
}

void MainWindowComponent::lightboxContentAdded()
{
    setOthersAccessible (false);
}

void MainWindowComponent::lightboxContentRemoved()
{
    setOthersAccessible (true);
}

void MainWindowComponent::actionListener (const juce::Message& action)
{
    if (dynamic_cast<const actions::DismissFeedback*> (&action) != nullptr || dynamic_cast<const actions::GiveFeedback*> (&action) != nullptr)
        feedbackPanel.setVisible (false);
}

//==============================================================================
WindowBackground::WindowBackground (Model modelToUse)
    : model (std::move (modelToUse))
{
    view.onLookAndFeelChanged = [this] { repaint(); };
}

void WindowBackground::paint (juce::Graphics& g)
{
    // Paints nothing when the view has no methods to offer.
    if (auto* methods = view.getMethods())
        methods->drawWindowBackground (g, *this, getBackgroundImage (model.getColourScheme()));
}

//==============================================================================
MainWindowFooter::MainWindowFooter()
    : logo (getMakerLogoSvg())
{
    logo.setComponentID (componentIds::logo);
    logo.setTitle (juce::translate ("Kestrane Logo"));
    logo.placement = juce::RectanglePlacement (juce::RectanglePlacement::xRight | juce::RectanglePlacement::yMid);
    addAndMakeVisible (logo);
    // The logo's height comes from the look and feel, so the grid is rebuilt first and then
    // applied to the current bounds.
    view.onLookAndFeelChanged = [this] {
        layOutGrid();
        resized();
    };
    layOutGrid();
}

void MainWindowFooter::layOutGrid()
{
    using Track = juce::Grid::TrackInfo;
    // This method runs again at look changes; without the reset, a second logo item would join the
    // first.
    grid = {};
    grid.templateColumns = { Track (juce::Grid::Fr (1)) };
    grid.templateRows = { Track (juce::Grid::Fr (1)) };
    auto item = juce::GridItem (logo).withAlignSelf (juce::GridItem::AlignSelf::center);
    // Without methods the item keeps its automatic height. With a height of 20, a footer 40 high
    // places the logo at 10.
    if (auto* methods = view.getMethods())
        item = item.withHeight (methods->getLogoHeight());
    grid.items.add (item);
}

void MainWindowFooter::resized()
{
    grid.performLayout (getLocalBounds());
}

//==============================================================================
TopLevelComponent::TopLevelComponent (Model model, const kestrane::AsyncActionDispatcher& dispatcher)
    : background (model)
{
    setComponentID ("topLevelComponent");
    addAndMakeVisible (background);
    auto content = std::make_unique<MainWindowComponent> (std::move (model), dispatcher);
    // A viewport does not size what it views, so the content gets its full size here and scrolls
    // when the window is smaller.
    content->setSize (MainWindowComponent::width, MainWindowComponent::height);
    // The true hands ownership to the viewport, which deletes the content along with itself.
    viewport.setViewedComponent (content.release(), true);
    viewport.setWantsKeyboardFocus (false);
    addAndMakeVisible (viewport);
    setSize (MainWindowComponent::width, MainWindowComponent::height);
}

TopLevelComponent::~TopLevelComponent() = default;

void TopLevelComponent::resized()
{
    background.setBounds (getLocalBounds());
    viewport.setBounds (getLocalBounds());
}

// The cast relies on the constructor having installed this type as the viewed component. Replacing
// it with another type would break this without a compile error.
MainWindowComponent& TopLevelComponent::getMainWindowComponent() const
{
    return *static_cast<MainWindowComponent*> (viewport.getViewedComponent());
}

//==============================================================================
MainWindow::MainWindow (const juce::String& name, Model modelToUse, kestrane::AsyncActionDispatcher& dispatcherToUse)
    : kestrane::ApplicationWindow (name, juce::Colours::black, juce::ComponentPeer::windowHasMinimiseButton, refreshRateHz)
    , lookAndFeel (modelToUse)
    , model (std::move (modelToUse))
    , dispatcher (&dispatcherToUse)
{
    kestrane::analytics::setUpAnalyticsDestination (analyticsController, model.getAnalyticsModel());

    // Every component built from here on finds the application's colours and painters.
    juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);

    centreWithSize (defaultWidth, defaultHeight);

    // The largest window shows the whole content and the native frame around it.
    // The frame as the peer reports it now (none yet under a window manager that has not
    // decorated the window, and none without one).
    juce::BorderSize<int> frame;
    if (auto* peer = getPeer())
        if (const auto reported = peer->getFrameSizeIfPresent())
            frame = *reported;
    setResizeLimits (minimumWidth, minimumHeight, defaultWidth + frame.getLeftAndRight(), defaultHeight + frame.getTopAndBottom());

    buildContent();

    setVisible (true);
    setWantsKeyboardFocus (false);

    model.addListener (this);
    DarkModeSource::get().addListener (this);
}

MainWindow::~MainWindow()
{
    DarkModeSource::get().removeListener (this);
    // The content goes before the look and feel that paints it.
    clearContentComponent();
    // Leaves the pointer null, which activeWindowStatusChanged tests for when later teardown
    // changes the focus.
    analyticsController.reset();
    model.removeListener (this);
    // The default look and feel is global and held by plain pointer. It is cleared when it still
    // points at this window's member, and left alone if something else has been installed since.
    if (&juce::LookAndFeel::getDefaultLookAndFeel() == &lookAndFeel)
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
}

TopLevelComponent& MainWindow::getTopLevelComponent() const
{
    return *static_cast<TopLevelComponent*> (getContentComponent());
}

// An analytics session spans the time the window is active, so switching to another window and
// back ends one session and begins the next.
void MainWindow::activeWindowStatusChanged()
{
    // The destructor takes the keyboard focus away after the controller has gone.
    if (analyticsController == nullptr)
        return;
    if (isActiveWindow())
        analyticsController->beginSession();
    else
        analyticsController->endSession();
}

// Asks the application to quit and leaves the window as it is; the application decides when to
// delete it.
void MainWindow::closeButtonPressed()
{
    if (auto* application = juce::JUCEApplicationBase::getInstance())
        application->systemRequestedQuit();
}

// The new tree is complete before the old one goes, so for a moment both exist and both listen to
// the model and the dispatcher.
void MainWindow::buildContent()
{
    // The old tree is deleted when the new one replaces it.
    setContentOwned (new TopLevelComponent (model, *dispatcher), true);
    ++contentBuilds;
}

// Requests are not merged: two changes in a row post two rebuilds.
void MainWindow::postContentRebuild()
{
    // Posted, so that the rebuild never runs inside the listener call that asked for it; the
    // window may be gone by then.
    juce::MessageManager::callAsync ([window = juce::Component::SafePointer<MainWindow> (this)] {
        if (window != nullptr)
            window->buildContent();
    });
}

void MainWindow::colourSchemeChanged()
{
    postContentRebuild();
}

void MainWindow::darkModeSettingChanged()
{
    // Only the System scheme follows the desktop.
    if (model.getColourScheme() == 0)
        postContentRebuild();
}
} // namespace orbisel
