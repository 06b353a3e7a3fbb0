/*
 * Times a plain full repaint and a Light to Dark switch on one on-screen gallery, then prints both
 * sets of figures and their ratio. CountingGallery raises a counter whenever it paints, and
 * Window::paintPending drives the native window until that counter moves, which tells main when to
 * stop the clock. The scopes in main nest so that the model outlives the look and feel, which
 * outlives the gallery, which outlives the window.
 */
#include <WidgetGallery.h>

#include <bench/Program.h>
#include <bench/Statistics.h>

#include <cstdio>
#include <cstdlib>

void ignoreXErrors();

namespace
{
const char* const help = R"(ui-theme-switch-bench [runs]: a colour-scheme change with every widget on screen.

What a colour-scheme change costs with every widget on screen: Light to Dark, from the model's
change until the window has repainted, against one full repaint of the same gallery in the
same run.

Each run (default 40) times one full repaint, then, from Light, one switch to Dark; the
switch re-applies the palette, has every component re-read its colours and repaints the
window. Prints medians and p99 of both, in milliseconds, and the ratio of the medians.

Run under a display, from the source folder:
  xvfb-run -a <tree>/bench/ui/ui-theme-switch-bench [runs]
)";

constexpr int defaultRuns = 40;

class CountingGallery : public gallery::WidgetGallery
{
public:
    using WidgetGallery::WidgetGallery;

    void paint (juce::Graphics& g) override
    {
        WidgetGallery::paint (g);
        ++paints;
    }

    int paints = 0;
};

class Window : public juce::Component
{
public:
    explicit Window (CountingGallery& galleryToShow)
        : widgets (galleryToShow)
    {
        setOpaque (true);
        setBounds (10, 10, gallery::WidgetGallery::width, gallery::WidgetGallery::height);
        addAndMakeVisible (widgets);
        // Creates the native peer; without one, paintPending has nothing to drive and returns
        // false at once.
        addToDesktop (0);
        setVisible (true);
    }

    ~Window() override
    {
        removeFromDesktop();
    }

    // Opaque: whatever the gallery leaves uncovered must be painted.
    void paint (juce::Graphics& g) override
    {
        g.fillAll (juce::Colours::black);
    }

    /** Paints the pending repaints now, as the window's repaint timer would; the window does
        not paint again until the X server has taken its last image, so this waits for that. */
    bool paintPending()
    {
        // A null peer skips the loop. Otherwise it runs until the gallery's count moves or 5000 ms
        // pass, and the result says which.
        auto* peer = getPeer();
        const auto before = widgets.paints;
        const auto deadline = juce::Time::getMillisecondCounter() + 5000;

        while (peer != nullptr && widgets.paints == before && juce::Time::getMillisecondCounter() < deadline)
        {
            peer->performAnyPendingRepaintsNow();

            if (widgets.paints == before)
                juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
        }

        return widgets.paints != before;
    }

private:
    CountingGallery& widgets;
};

int fail (const char* message)
{
    std::fprintf (stderr, "%s\n", message);
    return 1;
}

void print (const char* what, const bench::Figures& figures)
{
    std::printf ("  %-44s median %8.2f ms   p99 %8.2f ms\n", what, figures.median, figures.p99);
}
} // namespace

int main (int argc, char** argv)
{
    if (bench::answersHelp (argc, argv, help))
        return 0;

    // atoi gives 0 for text that is not a number, so "abc", "0" and "-5" all mean one run, and the
    // summaries never get an empty list.
    const auto runs = argc > 1 ? std::max (1, std::atoi (argv[1])) : defaultRuns;

    // Xlib's error handler is process-wide, so it can be set before a display is opened and covers
    // the start-up too.
    ignoreXErrors();
    juce::ScopedJuceInitialiser_GUI gui;

    orbisel::Model model;
    model.setColourScheme (orbisel::colourScheme::light);
    {
        orbisel::LookAndFeel lookAndFeel (model);
        juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);

        {
            CountingGallery widgets (orbisel::colourScheme::light);
            Window window (widgets);
            widgets.setLookAndFeel (&lookAndFeel);
            widgets.showLevels();

            // The first paint stays outside the samples, so the cost of bringing the window up
            // does not count.
            if (! window.paintPending())
                return fail ("the gallery was never painted");

            std::vector<double> repaints, switches;

            for (int run = 0; run < runs; ++run)
            {
                // Only marks the gallery dirty; the painting itself happens in paintPending,
                // inside the timed span.
                widgets.repaint();
                auto start = bench::Clock::now();

                if (! window.paintPending())
                    return fail ("a full repaint did not happen");

                repaints.push_back (bench::millisecondsSince (start));

                // Back to Light, untimed, painted, then the timed switch.
                model.setColourScheme (orbisel::colourScheme::light);
                widgets.setScheme (orbisel::colourScheme::light);
                window.paintPending();

                // Started before the model changes, so the sample holds the palette and colour
                // work as well as the repaint.
                start = bench::Clock::now();
                model.setColourScheme (orbisel::colourScheme::dark);
                widgets.setScheme (orbisel::colourScheme::dark);

                if (! window.paintPending())
                    return fail ("the switch was not repainted");

                switches.push_back (bench::millisecondsSince (start));
            }

            const auto repaint = bench::summarise (repaints);
            const auto switched = bench::summarise (switches);
            std::printf ("Colour scheme Light to Dark with the gallery of every widget (%d x %d pixels), %d runs\n", gallery::WidgetGallery::width, gallery::WidgetGallery::height, runs);
            print ("one full repaint of the gallery", repaint);
            print ("switch to Dark, until repainted", switched);
            // For example, medians of 12 ms for the switch and 8 ms for the repaint print 1.50.
            std::printf ("  ratio of the medians (switch / repaint): %.2f\n", switched.median / repaint.median);

            // Components keep a plain pointer to their look and feel, so it is cleared before that
            // object goes.
            widgets.setLookAndFeel (nullptr);
        }

        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    }

    return 0;
}
