#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace orbisel
{
/** Methods interfaces of the page components, implemented by `orbisel::LookAndFeel` before the
    pages exist. Each page component names its interface after itself, e.g.

        class WindowBackground : public juce::Component
        {
        public:
            using LookAndFeelMethods = WindowBackgroundLookAndFeelMethods;
            ...
            LookAndFeelView<LookAndFeelMethods> view { *this };
        };

    and resolves it through `orbisel::LookAndFeelView` like every widget. */

/** The textured window background. */
class WindowBackgroundLookAndFeelMethods
{
public:
    virtual ~WindowBackgroundLookAndFeelMethods() = default;
    /** Fills `background` with colour id 0, then tiles `texture` from its top-left corner (a
        null image adds nothing). */
    virtual void drawWindowBackground (juce::Graphics&, juce::Component& background, const juce::Image& texture) = 0;
};

/** The logo strip of the main window. */
class MainWindowFooterLookAndFeelMethods
{
public:
    virtual ~MainWindowFooterLookAndFeelMethods() = default;
    virtual float getLogoHeight() = 0;
};

/** A mixer channel strip. */
class ChannelStripLookAndFeelMethods
{
public:
    virtual ~ChannelStripLookAndFeelMethods() = default;
    /** Taken off the strip's bounds before it lays out its controls. */
    virtual juce::BorderSize<int> getChannelStripInsets() = 0;
};

/** The analytics consent check box and link of the settings page. */
class AnalyticsConsentLookAndFeelMethods
{
public:
    virtual ~AnalyticsConsentLookAndFeelMethods() = default;
    virtual juce::FlexItem::Margin getCheckBoxMargin() = 0;
    virtual int getCheckBoxTickSize() = 0;
    virtual juce::FlexItem::Margin getLinkMargin() = 0;
};

/** The auto-gain countdown view. Its five measures are supplied but read by no component. */
class AutoGainInProgressLookAndFeelMethods
{
public:
    virtual ~AutoGainInProgressLookAndFeelMethods() = default;
    virtual int getAutoGainFirstInt() = 0;
    virtual int getAutoGainSecondInt() = 0;
    virtual juce::BorderSize<int> getAutoGainFirstBorder() = 0;
    virtual juce::BorderSize<int> getAutoGainSecondBorder() = 0;
    virtual int getAutoGainThirdInt() = 0;
};
} // namespace orbisel
