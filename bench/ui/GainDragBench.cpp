/*
 * Sends synthetic mouse events to a PreampPanel's gain slider and to a plain juce::Slider in the
 * same window, and compares how long each event takes. Each slider has a counter that its writes
 * raise: a Model listener for the gain slider, the value callback for the plain one. timeDrag
 * reads the counter around every event and keeps the time only if it rose. The drags of the two
 * alternate, with the message loop run between the pairs.
 */
#include <orbisel/Model.h>
#include <orbisel/preamp/PreampPanel.h>

#include <bench/Program.h>
#include <bench/Statistics.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

void ignoreXErrors();

namespace
{
const char* const help = R"(ui-gain-drag-bench [drags]: a drag on a preamp's gain slider.

How long a drag on a preamp's gain slider takes from each mouse event to the Model's write,
against a bare framework slider dragged the same way in the same run (event to its value
callback). Each drag is 100 one-decibel steps (10 dB up to 60 dB and back), the events
delivered through the window's peer as X delivers them; repainting is left out (it happens
later, on the message loop, for both).

Prints the median and p99 of the per-event times in microseconds for each, and their ratios.

Run under a display, from the source folder:
  xvfb-run -a <tree>/bench/ui/ui-gain-drag-bench [drags]
)";

constexpr int defaultDrags = 30;
// Must agree with the values timeDrag builds: 11 to 60 is 50 steps and 59 down to 10 is another
// 50. It is used only in the printed heading.
constexpr int stepsPerDrag = 100;
constexpr double lowDecibels = 10.0;
constexpr double highDecibels = 60.0;

/** The window the sliders live in, events sent through its peer. */
class Window : public juce::Component
{
public:
    Window()
    {
        setBounds (20, 20, 760, 340);
        // Creates the native peer that send() passes its events to.
        addToDesktop (0);
        setVisible (true);
    }

    ~Window() override
    {
        removeFromDesktop();
    }

    void send (juce::Component& target, juce::Point<int> local, bool buttonDown)
    {
        // The peer tells press, drag and release apart by the button flag from one event to the
        // next, so the flag alone decides what an event means. The point is converted from the
        // target's coordinates to the window's, which is what the peer expects.
        const juce::ModifierKeys modifiers { buttonDown ? juce::ModifierKeys::leftButtonModifier : 0 };
        juce::ModifierKeys::currentModifiers = modifiers;
        getPeer()->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse,
                                     getLocalPoint (&target, local).toFloat(),
                                     modifiers,
                                     juce::MouseInputSource::defaultPressure,
                                     juce::MouseInputSource::defaultOrientation,
                                     juce::Time::currentTimeMillis());
    }
};

/** Drags `target` through the positions of the values, one event a step, timing each event
    until `written` says the write happened. Steps that wrote nothing are not counted. */
void timeDrag (Window& window,
               juce::Component& target,
               const std::function<juce::Point<int> (double)>& positionOf,
               const std::function<int()>& writes,
               std::vector<double>& samples)
{
    std::vector<double> values;

    // Starts one step above the low end because the button is pressed there: a first step to the
    // same value would write nothing.
    for (auto v = lowDecibels + 1.0; v <= highDecibels; v += 1.0)
        values.push_back (v);
    for (auto v = highDecibels - 1.0; v >= lowDecibels; v -= 1.0)
        values.push_back (v);

    const auto start = positionOf (lowDecibels);
    // The pointer first moves to the thumb with no button held, then presses there, so the drag
    // starts on the target.
    window.send (target, start, false);
    window.send (target, start, true);

    for (const auto value : values)
    {
        // The handlers run inside the send call, so a write caused by this event shows in the
        // counter as soon as the call returns.
        const auto before = writes();
        const auto begin = bench::Clock::now();
        window.send (target, positionOf (value), true);
        const auto elapsed = bench::microsecondsSince (begin);

        if (writes() > before)
            samples.push_back (elapsed);
    }

    // Releases where the drag ended, so that the next drag begins with a new press.
    window.send (target, positionOf (lowDecibels), false);
    juce::ModifierKeys::currentModifiers = {};
}

// Counts the Model's gain notifications, whichever preamp they are for. timeDrag looks only at
// whether the count grew.
struct GainWrites : orbisel::Model::Listener
{
    void preampGainChanged (orbisel::PreampRole) override
    {
        ++count;
    }
    int count = 0;
};

// Gives the Model a device made up of plain data, with no hardware or emulator behind it. The host
// preamp listed here is the one the panel in main is built for.
void attachDevice (orbisel::Model& model)
{
    orbisel::DeviceSpecification spec;
    spec.identity.serialNumber = "S1";
    spec.identity.productId = 0x8217;
    spec.identity.firmwareVersion = "1.1.1769.0";
    spec.preamps = { orbisel::PreampRole::host, orbisel::PreampRole::guest };
    spec.mixerChannels = { orbisel::MixerChannelRole::host, orbisel::MixerChannelRole::guest };
    model.addDevice (spec.identity);
    model.setDeviceSpecification (spec);
}

void print (const char* name, const bench::Figures& figures, std::size_t count)
{
    // The number of events shows how many steps wrote something: with 30 drags it is at most 3000.
    std::printf ("%-22s p50 %8.2f us   p99 %8.2f us   (%zu events)\n", name, figures.median, figures.p99, count);
}
} // namespace

int main (int argc, char** argv)
{
    if (bench::answersHelp (argc, argv, help))
        return 0;

    // Zero, a negative number or text that is no number gives one drag.
    const auto drags = argc > 1 ? std::max (1, std::atoi (argv[1])) : defaultDrags;

    ignoreXErrors();
    juce::ScopedJuceInitialiser_GUI gui;

    // The framework's own look and feel with the application colour ids the preamp reads.
    juce::LookAndFeel_V4 lookAndFeel;

    for (int id = 0; id <= 30; ++id)
        lookAndFeel.setColour (id, juce::Colours::grey);

    juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);

    {
        // The inner scope destroys the panel, the window and the Model while the look and feel is
        // still set and the framework still running.
        orbisel::Model model;
        attachDevice (model);
        GainWrites gainWrites;
        model.addListener (&gainWrites);

        Window window;
        orbisel::PreampPanel panel { model, orbisel::PreampRole::host };
        window.addAndMakeVisible (panel);
        panel.setBounds (10, 10, 360, 300);
        // A reference into the panel, so it is valid only as long as the panel lives.
        auto& gainSlider = panel.getMainControls()->getGainSlider();

        // The same travel and range, nothing between the event and the callback.
        juce::Slider bare { juce::Slider::LinearHorizontal, juce::Slider::NoTextBox };
        // The interval of 1 matches the one-decibel steps, so each step of a drag lands on a new
        // value.
        bare.setRange (0.0, 70.0, 1.0);
        int bareWrites = 0;
        bare.onValueChange = [&] { ++bareWrites; };
        window.addAndMakeVisible (bare);
        // Takes its size from the gain slider and sits to the right of the panel, where the two
        // don't overlap.
        bare.setBounds (390, 10 + gainSlider.getY(), gainSlider.getWidth(), gainSlider.getHeight());

        // Both start at the low end, where each drag begins and ends, and without notification, so
        // that no write is counted for it.
        gainSlider.setValue (lowDecibels, juce::dontSendNotification);
        bare.setValue (lowDecibels, juce::dontSendNotification);
        // Gives the new window 200 ms to deal with its first messages before any timing starts.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (200);

        std::vector<double> gainSamples, bareSamples;

        // Alternating, so both see the same machine.
        for (int drag = 0; drag < drags; ++drag)
        {
            // Each slider maps a value to a position by its own geometry, so both are dragged
            // through the same decibel values whatever their thumbs look like.
            timeDrag (
                window, gainSlider, [&] (double v) { return gainSlider.getThumbPosition (v); }, [&] { return gainWrites.count; }, gainSamples);
            timeDrag (
                window, bare, [&] (double v) { return juce::Point<int> (juce::roundToInt (bare.getPositionOfValue (v)), bare.getHeight() / 2); }, [&] { return bareWrites; }, bareSamples);
            // Let the repaints the drags asked for happen between drags, not during the timing.
            juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
        }

        const auto gain = bench::summarise (gainSamples);
        const auto plain = bench::summarise (bareSamples);
        std::printf ("Gain slider drag, %d drags of %d steps: mouse event to Model write\n", drags, stepsPerDrag);
        print ("PreampGainSlider", gain, gainSamples.size());
        print ("bare juce::Slider", plain, bareSamples.size());
        // The gain slider's time over the plain one's: medians of 30 us and 10 us print 3.00.
        std::printf ("ratio                  p50 %8.2f      p99 %8.2f\n", gain.median / plain.median, gain.p99 / plain.p99);

        model.removeListener (&gainWrites);
    }

    // The default is a pointer to the local object above, so it is cleared before that object goes
    // out of scope.
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    return 0;
}
