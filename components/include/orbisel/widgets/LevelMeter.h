#pragma once

#include "orbisel/widgets/LookAndFeelView.h"
#include "orbisel/widgets/SurfaceCutout.h"

#include <kestrane/keyboard/KeyMapper.h>
#include <kestrane/values/DecayingLevel.h>
#include <utils/Level.h>

#include <array>
#include <functional>

namespace orbisel
{
/** Draws the part of `image` (at `scale` physical pixels per unit, its top left at the origin)
    that lies inside the clip. Drawing only that part keeps the cost to the clip's size rather
    than the image's, which matters for the thin strips a meter repaints. */
void drawImageInsideClip (juce::Graphics& g, const juce::Image& image, float scale);

/** Which way a level meter's bars grow: horizontal ones from the left, left of the clip
    indicator; vertical ones from the bottom, under it. */
enum class MeterOrientation
{
    horizontal,
    vertical
};

/** Lights when a level reached full scale; the user clicks it to dismiss the clip indicators.
    Enabled exactly while lit. Its owner clears it. */
class ClipIndicator : public juce::Button
{
public:
    class LookAndFeelMethods
    {
    public:
        virtual ~LookAndFeelMethods() = default;
        virtual void drawClipIndicator (juce::Graphics&, ClipIndicator&) = 0;
    };

    ClipIndicator();
    ~ClipIndicator() override;

    /** Above vertical bars, right of horizontal ones. Read by the painter. */
    void setOrientation (MeterOrientation newOrientation);
    MeterOrientation getOrientation() const;

    void paintButton (juce::Graphics& g, bool isHighlighted, bool isDown) override;
    void buttonStateChanged() override;

private:
    LookAndFeelView<LookAndFeelMethods> view { *this };
    kestrane::ButtonKeyMapper<ClipIndicator> keyMapper { *this };
    MeterOrientation orientation = MeterOrientation::vertical;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ClipIndicator)
};

/** One or two level bars on an inset surface, with a clip indicator. A bar jumps to each new
    peak and falls back over 1.5 s; it is repainted on every level, so the owner's update rate
    is the animation rate. Message thread only. */
class LevelMeter : public juce::Component
{
public:
    class Meter;

    class LookAndFeelMethods
    {
    public:
        virtual ~LookAndFeelMethods() = default;
        virtual void drawLevelMeter (juce::Graphics&, Meter&) = 0;
    };

    /** One bar. Opaque: it paints what lies beneath it itself, from a picture of those layers
        it keeps, so a level that moves the bar repaints the bar's pixels and nothing under
        them. The picture is made again whenever the bar is repainted for any reason other
        than its own level (a layer beneath or above changed, the window was exposed, the
        look, theme or enablement changed) and when its size, place or pixel scale changes. */
    class Meter : public juce::Component
    {
    public:
        Meter();
        ~Meter() override;

        /** The level to show now (the last peak, falling). */
        utils::Level getLevel() const;
        /** The bar's scale in decibels. */
        const juce::NormalisableRange<float>& getRange() const;
        MeterOrientation getOrientation() const;
        /** 0 for a lone bar; 1 and 2 for the first and second bar of a pair. */
        int getChannelPosition() const;

        /** The part of the bar the level lit at the last update, in the bar's coordinates:
            from the left when horizontal, from the bottom when vertical, whole pixels. The
            painter reveals exactly this, so the picture changes only where this area did. */
        juce::Rectangle<int> getLitArea() const;

        void paint (juce::Graphics& g) override;
        void resized() override;
        void moved() override;
        /** Levels repaint only what they change, so the colour change is repainted here. */
        void enablementChanged() override;
        void lookAndFeelChanged() override;
        void parentHierarchyChanged() override;
        void visibilityChanged() override;

        /** How many times the bar has painted the layers beneath it again (for tests). */
        int getBackdropRefreshCount() const noexcept;

    private:
        friend class LevelMeter;

        void setLevel (utils::Level level);
        void setOrientation (MeterOrientation newOrientation);
        void setChannelPosition (int newPosition);
        juce::Rectangle<int> litAreaFor (utils::Level shown) const;
        void updateLitArea();
        bool paintsOnlyWhatLevelsRequested (juce::Graphics& g) const;
        void refreshBackdrop (float scale);
        void invalidateBackdrop();

        int channelPosition = 0;
        MeterOrientation orientation = MeterOrientation::vertical;
        juce::Rectangle<int> litArea;
        // What the layers beneath look like here, in physical pixels; valid while `backdropValid`.
        juce::Image backdrop;
        float backdropScale = 0.0f;
        bool backdropValid = false;
        int backdropRefreshes = 0;
        // The strips the level asked to repaint since the bar last painted.
        juce::RectangleList<int> levelRepaints;
        kestrane::DecayingLevel level;
        juce::NormalisableRange<float> range;
        LookAndFeelView<LookAndFeelMethods> view { *this };

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Meter)
    };

    static constexpr int decayTimeMs = 1500;
    static constexpr int clipIndicatorDepth = 14;
    static constexpr int horizontalClipIndicatorWidth = 24;

    LevelMeter();
    ~LevelMeter() override;

    /** Called when the user clicks the clip indicator; the indicator stays lit. */
    std::function<void()> onClipIndicatorClicked;

    /** `channel` 0 or 1; others are ignored. A clipping level lights the indicator. */
    void setLevel (int channel, utils::Level level);

    /** Dims the indicator; if it had the keyboard focus, the focus moves on to the next component. */
    void clearClip();

    /** 0: one bar; 1: two bars. */
    void setChannelLayout (int layout);
    void setOrientation (MeterOrientation newOrientation);

    /** The clock the bars fall by (tests freeze it so a snapshot does not depend on load). */
    void setDecayClock (kestrane::DecayingLevel::Clock clock);

    /** Replaces what counts as a clip (by default: at or above full scale). */
    void setClipDetector (std::function<bool (utils::Level)> detector);

    /** Whether every bar shown stands at the bottom of its scale: nothing falls any more, and
        only a new level can move it. */
    bool isStill() const;

    /** Where the bars are, in the parent's coordinates. */
    juce::Rectangle<int> getMeterArea() const;

    ClipIndicator& getClipIndicator();
    const Meter& getMeter (int channel) const;

    void resized() override;

private:
    juce::Rectangle<int> getLocalMeterArea() const;
    void layOut();

    SurfaceCutout cutout;
    ClipIndicator clipIndicator;
    int channelLayout = 0;
    MeterOrientation orientation = MeterOrientation::vertical;
    std::array<Meter, 2> meters;
    std::function<bool (utils::Level)> clipDetector;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LevelMeter)
};
} // namespace orbisel
