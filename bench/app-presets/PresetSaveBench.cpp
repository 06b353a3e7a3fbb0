/*
 * Measures how long an edit of an Enhance preset holds the calling thread, once with a file
 * written on every edit and once with the auto-save. No message loop runs here: the main thread
 * makes the edits itself, in drag, against a Model given a made-up device. HOME is pointed at a
 * fresh folder before the Model is made, so that the preset files land on the chosen disk. Each
 * round runs both ways and then times plain writes with fsync, and the folder is deleted after the
 * figures are printed.
 */
#include <orbisel/EnhancePresetAutoSave.h>
#include <orbisel/Model.h>

#include <kestrane/files/ApplicationDataDirectory.h>
#include <kestrane/files/FileReplacement.h>

#include <bench/Program.h>
#include <bench/Statistics.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
const char* const help = R"(app-preset-save-bench [--drags N] [--dir PATH]: saving an Enhance preset during a drag.

How long the message thread stalls while a slider drag edits an Enhance preset 60 times a
second and the preset is kept on disk, two ways in the same run, drags alternating:
- each edit's file written on the message thread (a temporary file flushed to the disk, then
  renamed over the preset's file), as the auto-save used to save;
- the auto-save as it is.
And the raw time of one small write and fsync on the same disk, between the drags.

The preset files go to a fresh folder inside PATH (by default the current folder, so the disk
is the build's). Prints, per way, the median, p99 and largest time the message thread spent
in an edit, and the same figures for the fsync.

Drags: 10 by default. Run from the source folder:
  <tree>/bench/app-presets/app-preset-save-bench [--drags N] [--dir PATH]
)";

using bench::Clock;
using namespace orbisel;

constexpr int editsPerSecond = 60;
// Two seconds of dragging at 60 edits a second; ten drags give 1200 samples for each way.
constexpr int editsPerDrag = 120;
constexpr int defaultDrags = 10;

/** The save as it was: every edit of the preset written at once, on the message thread. */
class WriteOnEveryEdit : private EnhancePresetModel::Listener
{
public:
    explicit WriteOnEveryEdit (const EnhancePresetModel& presetToSave)
        : preset (presetToSave)
        , file (makeEnhancePresetFile (kestrane::getApplicationDataDirectory().getChildFile ("Enhance"), preset))
    {
        preset.addListener (this);
    }

private:
    // The write happens inside the callback, so the edit that set it off has to wait for the disk.
    void eqBandLevelChanged (EnhancePresetModel&, int) override
    {
        (void) kestrane::replaceFileContent (file, [this] (juce::OutputStream& stream) { preset.writeToStream (stream); });
    }

    // Must stay declared before file, whose initialiser reads it.
    EnhancePresetModel preset;
    juce::File file;
};

/** One drag: the bass level swept across the editor's range, an edit every frame; the time
    each edit keeps the message thread. */
void drag (Model& model, std::vector<double>& stalls)
{
    // The Model must already hold a device with a host preamp, as main sets up, because the result
    // is dereferenced here.
    auto preset = *model.getEnhancePresetModel (PreampRole::host, 1);
    // Whole microseconds: 1,000,000 / 60 gives 16666.
    const auto period = std::chrono::microseconds (1'000'000 / editsPerSecond);
    auto next = Clock::now();

    for (int edit = 0; edit < editsPerDrag; ++edit)
    {
        // Waits for a point in time and not for a length, so a slow edit does not shift the later
        // ones; those overdue follow without a pause.
        std::this_thread::sleep_until (next);
        next += period;

        // Edit 0 is -6 dB, edit 30 is 0 dB (a factor of 1.0) and edit 59 is 5.8 dB. Edit 60 jumps
        // back to -6, so a drag makes two sweeps.
        const auto decibels = -6.0 + 12.0 * (edit % 60) / 60.0;
        const auto begin = Clock::now();
        preset.setEqBandLevel (0, utils::Level { static_cast<float> (std::pow (10.0, decibels / 20.0)) });
        // Only the call itself is timed; work the auto-save leaves for later does not show up
        // here.
        stalls.push_back (bench::millisecondsSince (begin));
    }
}

/** Writes a preset-sized file and syncs it, as often as a drag edits. */
void timeFsync (const juce::File& folder, std::vector<double>& times)
{
    const auto path = folder.getChildFile ("fsync-probe").getFullPathName().toStdString();
    const std::vector<char> bytes (200, 'x');

    for (int i = 0; i < editsPerDrag; ++i)
    {
        const auto fd = ::open (path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);

        if (fd < 0)
            return;

        // The clock covers the write and the fsync, but not opening, emptying or closing the file.
        const auto begin = Clock::now();
        const auto written = ::write (fd, bytes.data(), bytes.size());
        ::fsync (fd);
        times.push_back (bench::millisecondsSince (begin));
        ::close (fd);

        if (written != static_cast<ssize_t> (bytes.size()))
            return;
    }
}

void print (const char* name, const std::vector<double>& samples)
{
    // The percentile at 1.0 is the largest sample.
    std::printf ("%-34s p50 %8.3f ms   p99 %8.3f ms   max %8.3f ms   (%zu)\n",
                 name,
                 bench::percentile (samples, 0.5),
                 bench::percentile (samples, 0.99),
                 bench::percentile (samples, 1.0),
                 samples.size());
}
} // namespace

int main (int argc, char** argv)
{
    if (bench::answersHelp (argc, argv, help))
        return 0;

    int drags = defaultDrags;
    juce::File parent = juce::File::getCurrentWorkingDirectory();

    // Arguments are taken in pairs of option and value, so a last one without a value is not
    // looked at. "--drags 0" becomes 1.
    for (int i = 1; i + 1 < argc; i += 2)
    {
        if (std::strcmp (argv[i], "--drags") == 0)
            drags = std::max (1, std::atoi (argv[i + 1]));
        else if (std::strcmp (argv[i], "--dir") == 0)
            parent = juce::File (juce::String (argv[i + 1]));
    }

    // The application-data folder follows HOME: a home of the bench's own on the chosen disk.
    const auto home = parent.getNonexistentChildFile ("preset-save-bench", {}, false);

    if (! home.createDirectory())
    {
        std::fprintf (stderr, "cannot make %s\n", home.getFullPathName().toRawUTF8());
        return 1;
    }

    ::setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);

    // Made only after HOME is set, as are the savers, which look up the application-data folder.
    Model model;
    DeviceSpecification specification;
    specification.identity.serialNumber = "S1";
    specification.identity.productId = 0x8217;
    specification.identity.firmwareVersion = "1.1.1769.0";
    specification.preamps = { PreampRole::host, PreampRole::guest };
    // The device is added before its specification is set, both with the same identity.
    model.addDevice (specification.identity);
    model.setDeviceSpecification (specification);

    std::vector<double> before, after, fsyncs;

    {
        // Makes the preset folder for both ways.
        enhance::EnhancePresetAutoSave folderMaker (model);
    }

    // The two ways take turns, so that a slow spell of the disk weighs on both. Each saver lives
    // in its own block and is gone before the other starts.
    for (int i = 0; i < drags; ++i)
    {
        {
            WriteOnEveryEdit save (*model.getEnhancePresetModel (PreampRole::host, 1));
            drag (model, before);
        }

        {
            // Its end writes what is left: at quit, outside the drag.
            enhance::EnhancePresetAutoSave autoSave (model);
            drag (model, after);
        }

        // Runs after the auto-save has ended, so its last write does not compete with the probe.
        timeFsync (home, fsyncs);
    }

    std::printf ("Enhance preset drag, %d edits/s, %d drags of %d edits, files in %s\n",
                 editsPerSecond,
                 drags,
                 editsPerDrag,
                 home.getFullPathName().toRawUTF8());
    std::printf ("Message thread time per edit:\n");
    print ("  written on every edit (before)", before);
    print ("  auto-save (after)", after);
    std::printf ("Raw write and fsync of 200 bytes:\n");
    print ("  fsync", fsyncs);

    // Removes only the folder this run made; the folder given with --dir stays.
    home.deleteRecursively();
    return 0;
}
