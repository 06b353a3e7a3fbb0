/*
 * Measures painting cost by acting as two processes. The parent launches this same executable
 * under callgrind, then turns the returned counts into a table; the child builds windows of
 * rectangles or meters, drives them frame by frame and dumps counters under a scene name. Those
 * names are the link between the halves, so the dump labels and the parent's lookups must match.
 * Within a scene the order is fixed: build, paint once to settle, zero the counters, paint the
 * frames, dump. The paint counter in the window tells the driver whether a frame really reached
 * painting.
 */
#include <orbisel/widgets/LevelMeter.h>

#include "Callgrind.h"

#include <bench/Program.h>
#include <bench/Statistics.h>

#include <valgrind/callgrind.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <vector>

void ignoreXErrors();

namespace
{
const char* const help = R"(ui-meter-bench [runs]: what level meters cost to paint, in instructions.

What 8 stereo level meters cost to repaint at 60 Hz for 10 s (600 frames), against 8 plain
rectangles repainted at the same rate in the same run, counted in instructions by callgrind.

The program runs itself again under `valgrind --tool=callgrind`; that run paints each scene
`runs` times (default 3), alternating, and dumps the counts of each 10-second run; this one
reads the dumps and prints medians and p99 over the runs, and the ratio of the medians. Frames
are painted back to back (each frame: new levels, then the window's pending repaints are done
at once), so the counts do not depend on how fast the machine is.

Needs valgrind. Run under a display, from the source folder:
  xvfb-run -a <tree>/bench/ui/ui-meter-bench [runs]
)";

constexpr int numMeters = 8;
// 600 frames make one sample; the report divides by this to get per-frame figures.
constexpr int framesPerRun = 60 * 10;
constexpr int defaultRuns = 3;
const char* const childFlag = "--callgrind-child";

/** Flat colours for every part a meter paints: the cost is in the painting, not the palette. */
class BenchLookAndFeel : public juce::LookAndFeel_V4
    , public orbisel::LevelMeter::LookAndFeelMethods
    , public orbisel::ClipIndicator::LookAndFeelMethods
    , public orbisel::SurfaceCutout::LookAndFeelMethods
    , public orbisel::InnerShadowComponent::LookAndFeelMethods
{
public:
    /** Like the application's painter: a gradient bar revealed up to the level. */
    void drawLevelMeter (juce::Graphics& g, orbisel::LevelMeter::Meter& meter) override
    {
        const auto bounds = meter.getLocalBounds().toFloat();
        const auto proportion = kestrane::levelToProportion (meter.getLevel(), meter.getRange());
        // Rounded down so the top of the bar lands on a whole pixel: a bar 201 high at proportion
        // 0.75 gives 150, not 150.75.
        const auto filled = std::floor (bounds.getHeight() * proportion);

        // The gradient spans the full bounds, not the filled part, so a given height keeps its
        // colour as the level moves. Yellow is at the top, green at the bottom.
        juce::ColourGradient gradient (juce::Colours::yellow, bounds.getTopLeft(), juce::Colours::green, bounds.getBottomLeft(), false);
        gradient.addColour (0.2, juce::Colours::greenyellow);
        g.saveState();
        // The whole bar is drawn and the clip hides what lies above the level. With bounds 200
        // high and 150 filled, the clip starts 50 below the top. The saved state is restored
        // afterwards so the clip does not leak into later drawing.
        g.reduceClipRegion (bounds.withTop (bounds.getBottom() - filled).toNearestInt());
        g.setGradientFill (gradient);
        g.fillPath (orbisel::makeRoundedRectangle (bounds, 6.0f, orbisel::corners::all));
        g.restoreState();
    }

    void drawClipIndicator (juce::Graphics& g, orbisel::ClipIndicator& indicator) override
    {
        if (indicator.getToggleState())
            g.fillAll (juce::Colours::red);
    }

    void drawSurfaceCutout (juce::Graphics& g, orbisel::SurfaceCutout& cutout) override
    {
        g.setColour (juce::Colours::darkgrey);
        g.fillPath (orbisel::makeRoundedRectangle (cutout.getLocalBounds(), cutout.getCornerRadius(), orbisel::corners::all));
    }

    void drawInnerShadow (juce::Graphics& g, const orbisel::ShadowShape& shape) override
    {
        g.saveState();
        // Keeps the shadow inside the shape; the path built below lies outside it, and its blur
        // would otherwise show there too.
        g.reduceClipRegion (shape.shape);
        // A copy, because the rectangle is added to it while the caller's shape stays const.
        auto path = shape.shape;
        const auto r = static_cast<float> (shape.shadow.radius);
        path.addRectangle (shape.shape.getBounds().expanded (r));
        // Even-odd filling turns the larger rectangle plus the shape into a frame with a hole. The
        // shadow of that frame falls inwards over the hole's edges, which gives the inner shadow.
        path.setUsingNonZeroWinding (false);
        shape.shadow.drawForPath (g, path);
        g.restoreState();
    }
};

/** The baseline: a component that fills itself with one colour, opaque like the meters' bars. */
struct Rectangle : juce::Component
{
    Rectangle()
    {
        // Opaque promises that paint covers the full bounds, which fillAll does, so JUCE need not
        // paint the window behind it.
        setOpaque (true);
    }

    void paint (juce::Graphics& g) override
    {
        g.fillAll (juce::Colours::darkgrey);
    }
};

class Window : public juce::Component
{
public:
    explicit Window (juce::LookAndFeel& lookAndFeel)
    {
        setOpaque (true);
        // The window keeps a pointer and does not own the look and feel, which must therefore
        // outlive it. Child components without their own inherit it from here.
        setLookAndFeel (&lookAndFeel);
        // Eight slots of 40 plus 20 for the margins give a width of 340.
        setBounds (10, 10, 20 + numMeters * 40, 240);
        // Creates the native peer that paintPending needs.
        addToDesktop (0);
        setVisible (true);
    }

    ~Window() override
    {
        removeFromDesktop();
        setLookAndFeel (nullptr);
    }

    void paint (juce::Graphics& g) override
    {
        g.fillAll (juce::Colours::black);
    }

    // Every paint of the window ends here, also one that paints only opaque children (the
    // meters' bars), where the window's own paint is left out.
    void paintOverChildren (juce::Graphics&) override
    {
        ++paints;
    }

    /** Paints the pending repaints now, as the window's repaint timer would, and handles the
        X server's answers. The window does not paint again until the server has taken the last
        image, so this waits for that (blocked, not spinning) when it has to. */
    bool paintPending()
    {
        auto* peer = getPeer();
        const auto before = paints;
        const auto deadline = juce::Time::getMillisecondCounter() + 5000;

        while (peer != nullptr && paints == before && juce::Time::getMillisecondCounter() < deadline)
        {
            peer->performAnyPendingRepaintsNow();

            // Lets messages through for about a millisecond before the next try; skipped once the
            // paint has happened.
            if (paints == before)
                juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
        }

        return paints != before;
    }

    int paints = 0;
};

// Slots are 30 wide with gaps of 10. The last, index 7, runs from x 290 to 320, inside the
// window's 340. Both scenes use the same slots, so they cover equal areas.
juce::Rectangle<int> slot (int index)
{
    return { 10 + index * 40, 20, 30, 200 };
}

/** A level that moves like speech: a few bars rise and fall each second, never clipping. */
utils::Level levelAt (int frame, int meter, int channel)
{
    // The absolute sine keeps the level between 0.05 and 0.95, and one hump takes about 15 frames
    // (pi / 0.21). Meter and channel shift the phase so the bars differ. Nothing is random, so
    // every run sees the same levels.
    const auto phase = 0.21 * frame + 0.9 * meter + 0.4 * channel;
    return utils::Level { static_cast<float> (0.05 + 0.9 * std::abs (std::sin (phase))) };
}

/** Answers whether every frame was painted. */
bool paintRun (Window& window, const std::function<void (int frame)>& update)
{
    auto painted = true;

    for (int frame = 0; frame < framesPerRun; ++frame)
    {
        update (frame);
        // paintPending stands first so that it still runs after an earlier failure; the other way
        // round, && would skip the remaining frames.
        painted = window.paintPending() && painted;
    }

    return painted;
}

// Returns the exit code, so callers can report and leave in one statement.
int fail (const char* message)
{
    std::fprintf (stderr, "%s\n", message);
    return 1;
}

/** Under callgrind: paints each scene `runs` times and dumps the count of every run. */
int runScenes (int runs)
{
    ignoreXErrors();
    // Declared before the look and feel and the windows, so JUCE is shut down after they are
    // destroyed.
    juce::ScopedJuceInitialiser_GUI gui;
    BenchLookAndFeel lookAndFeel;

    for (int run = 0; run < runs; ++run)
    {
        {
            // The inner block destroys this window before the meters' window is made, so the
            // scenes do not share the screen or each other's repaints.
            Window window (lookAndFeel);
            std::vector<std::unique_ptr<Rectangle>> rectangles;

            for (int i = 0; i < numMeters; ++i)
            {
                rectangles.push_back (std::make_unique<Rectangle>());
                window.addAndMakeVisible (*rectangles.back());
                rectangles.back()->setBounds (slot (i));
            }

            // The first paint covers the whole new window; doing it here keeps it, and the
            // building of the scene, out of the counts.
            window.paintPending();
            CALLGRIND_ZERO_STATS;
            const auto painted = paintRun (window, [&] (int) {
                for (auto& r : rectangles)
                    r->repaint();
            });
            CALLGRIND_DUMP_STATS_AT ("rectangles");

            if (! painted)
                return fail ("a frame of rectangles was not painted");
        }

        {
            Window window (lookAndFeel);
            std::vector<std::unique_ptr<orbisel::LevelMeter>> meters;

            for (int i = 0; i < numMeters; ++i)
            {
                meters.push_back (std::make_unique<orbisel::LevelMeter>());
                meters.back()->setChannelLayout (1);
                window.addAndMakeVisible (*meters.back());
                meters.back()->setBounds (slot (i));
            }

            window.paintPending();
            CALLGRIND_ZERO_STATS;
            // Both channels of all the meters are set before the single paint of the frame, so 16
            // level changes share one repaint pass.
            const auto painted = paintRun (window, [&] (int frame) {
                for (int i = 0; i < numMeters; ++i)
                    for (int channel = 0; channel < 2; ++channel)
                        meters[static_cast<size_t> (i)]->setLevel (channel, levelAt (frame, i, channel));
            });
            // Dumped before the check and before the window is destroyed, so teardown is not
            // counted.
            CALLGRIND_DUMP_STATS_AT ("meters");

            if (! painted)
                return fail ("a frame of meters was not painted");
        }
    }

    return 0;
}

int runUnderCallgrind (const juce::String& self, int runs)
{
    const auto run = benchui::runUnderCallgrind ({ self, childFlag, juce::String (runs) }, juce::ChildProcess::wantStdErr, "ui-meter-bench");

    if (! run)
        return 1;

    const auto& counts = run->counts;

    // Gives null for a scene that is missing or has no samples, so the summaries below get at
    // least one value. The pointer refers into the counts held by run and is valid while that
    // lives.
    const auto find = [&] (const char* name) -> const std::vector<double>* {
        const auto found = counts.find (name);
        return found != counts.end() && ! found->second.empty() ? &found->second : nullptr;
    };

    const auto* rectangles = find ("rectangles");
    const auto* meters = find ("meters");

    if (rectangles == nullptr || meters == nullptr)
    {
        std::fprintf (stderr, "callgrind wrote no counts for the runs\n");
        return 1;
    }

    std::printf ("%d stereo level meters vs %d plain rectangles, %d frames (60 Hz for 10 s) per run, %zu runs each\n",
                 numMeters,
                 numMeters,
                 framesPerRun,
                 meters->size());
    std::printf ("%-12s %20s %20s %16s\n", "scene", "instructions median", "instructions p99", "per frame (med)");

    for (const auto& [name, samples] : { std::pair { "rectangles", rectangles }, std::pair { "meters", meters } })
    {
        const auto figures = bench::summarise (*samples);
        // A median of 600,000,000 instructions over 600 frames prints as 1,000,000 per frame.
        std::printf ("%-12s %20.0f %20.0f %16.0f\n", name, figures.median, figures.p99, figures.median / framesPerRun);
    }

    const auto meterMedian = bench::summarise (*meters).median;
    const auto rectangleMedian = bench::summarise (*rectangles).median;
    std::printf ("ratio meters / rectangles (medians): %.2f\n", meterMedian / rectangleMedian);
    // Divides by 8 * 600 = 4800 meter-frames: a difference of 480,000,000 prints as 100,000. One
    // meter here means both its channels.
    std::printf ("extra per meter and frame: %.0f instructions\n", (meterMedian - rectangleMedian) / (numMeters * framesPerRun));
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    if (bench::answersHelp (argc, argv, help))
        return 0;

    // The parent passes the flag and then the run count. This test must come before the count is
    // parsed from the first argument.
    if (argc >= 2 && juce::String (argv[1]) == childFlag)
        return runScenes (argc >= 3 ? juce::jmax (1, juce::String (argv[2]).getIntValue()) : defaultRuns);

    // Already under valgrind without the flag: paint directly instead of starting a second
    // valgrind inside this one.
    if (RUNNING_ON_VALGRIND)
        return runScenes (defaultRuns);

    // Text that is not a number parses as 0 and is raised to 1, as are zero and negative counts.
    const auto runs = argc >= 2 ? juce::jmax (1, juce::String (argv[1]).getIntValue()) : defaultRuns;
    return runUnderCallgrind (juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName(), runs);
}
