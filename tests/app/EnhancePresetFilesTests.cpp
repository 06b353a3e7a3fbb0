#include "CapturedLog.h"
#include "DeviceRoad.h"
#include "ModelTestSupport.h"
#include "TemporaryFolder.h"

#include <orbisel/EnhancePresetAutoSave.h>

#include <kestrane/files/ApplicationDataDirectory.h>

#include <cmath>
#include <csignal>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace orbisel;
using apptest::CapturedLog;
using apptest::DeviceRoad;
using apptest::runFor;
using apptest::runUntil;
using apptest::TemporaryFolder;
using testing::ScopedEnvironment;

namespace
{
utils::Level levelOf (double decibels)
{
    return utils::Level { static_cast<float> (std::pow (10.0, decibels / 20.0)) };
}

juce::File presetFolder()
{
    return kestrane::getApplicationDataDirectory().getChildFile ("Enhance");
}

juce::StringArray presetFileNames()
{
    juce::StringArray names;

    for (const auto& file : presetFolder().findChildFiles (juce::File::findFiles, false))
        names.add (file.getFileName());

    names.sort (false);
    return names;
}

/** A preset node as another program run would have saved it. */
juce::MemoryBlock savedPreset (PreampRole role, int index, const std::function<void (EnhancePresetModel&)>& edit)
{
    Model model;
    test::attachDevice (model);
    auto preset = *model.getEnhancePresetModel (role, index);
    edit (preset);

    juce::MemoryOutputStream stream;
    preset.writeToStream (stream);
    return stream.getMemoryBlock();
}

/** The preset as its file holds it now, read as a later run reads it; nothing while the file
    is missing or unreadable. */
std::optional<EnhancePresetModel> presetInFile (PreampRole role, int index)
{
    Model later;
    test::attachDevice (later);
    auto preset = *later.getEnhancePresetModel (role, index);
    juce::FileInputStream stream (makeEnhancePresetFile (presetFolder(), preset));

    if (! stream.openedOk() || preset.readFromStream (stream).failed())
        return std::nullopt;

    return preset;
}

/** A home folder of its own and a Model that gets a device when the test says so. */
struct PresetFiles
{
    TemporaryFolder home;
    ScopedEnvironment homeVariable { "HOME", home.getFile().getFullPathName() };
    Model model;
};
} // namespace

TEST_CASE ("The auto-save makes its folder; one edit writes exactly that preset's file", "[enhance-files]")
{
    PresetFiles f;
    REQUIRE_FALSE (presetFolder().exists());

    enhance::EnhancePresetAutoSave autoSave (f.model);
    CHECK (presetFolder().isDirectory());
    CHECK (autoSave.getPresetFolder() == presetFolder());

    test::attachDevice (f.model);
    CHECK (presetFileNames().isEmpty());

    f.model.getEnhancePresetModel (PreampRole::guest, 3)->setEqBandLevel (0, levelOf (-4.0));
    autoSave.flush();
    CHECK (presetFileNames() == juce::StringArray { "GuestBright_V1.enhance" });

    // What the file holds is the whole preset, as a later run reads it.
    Model later;
    test::attachDevice (later);
    auto preset = *later.getEnhancePresetModel (PreampRole::guest, 3);
    juce::FileInputStream stream (presetFolder().getChildFile ("GuestBright_V1.enhance"));
    REQUIRE (preset.readFromStream (stream).wasOk());
    CHECK (preset.getEqBandLevel (0) == levelOf (-4.0));
    CHECK (preset.getCompressionAmount().getValue() == 75.0f);
}

TEST_CASE ("Edits are written once they have been quiet, the latest of each, and what still waits when the auto-save ends", "[enhance-files]")
{
    PresetFiles f;
    const auto bassInFile = [] {
        const auto preset = presetInFile (PreampRole::host, 2);
        return preset ? preset->getEqBandLevel (0) : utils::Level { -1.0f };
    };

    {
        // A drag: the worker writes its last edit without being asked.
        enhance::EnhancePresetAutoSave autoSave (f.model, std::chrono::milliseconds (20));
        test::attachDevice (f.model);
        auto warm = *f.model.getEnhancePresetModel (PreampRole::host, 2);

        for (int step = 0; step <= 40; ++step)
            warm.setEqBandLevel (0, levelOf (-4.0 + 0.1 * step));

        CHECK (runUntil ([&] { return bassInFile() == levelOf (0.0); }));
    }

    {
        // An edit just before the program quits is not lost.
        enhance::EnhancePresetAutoSave autoSave (f.model, std::chrono::hours (1));
        f.model.getEnhancePresetModel (PreampRole::host, 2)->setEqBandLevel (0, levelOf (3.0));
    }

    CHECK (bassInFile() == levelOf (3.0));
}

TEST_CASE ("A preset file is loaded when a device's specification becomes known, without being written back", "[enhance-files]")
{
    PresetFiles f;
    presetFolder().createDirectory();
    const auto file = presetFolder().getChildFile ("HostWarm_V1.enhance");
    const auto saved = savedPreset (PreampRole::host, 2, [] (EnhancePresetModel& p) { p.setCompressionAmount (enhance::CompressionAmount { 20.0f }); });
    REQUIRE (file.replaceWithData (saved.getData(), saved.getSize()));
    file.setLastModificationTime (juce::Time (2001, 0, 1, 0, 0));

    enhance::EnhancePresetAutoSave autoSave (f.model);
    test::attachDevice (f.model);

    CHECK (f.model.getEnhancePresetModel (PreampRole::host, 2)->getCompressionAmount().getValue() == 20.0f);
    CHECK (f.model.getEnhancePresetModel (PreampRole::guest, 2)->getCompressionAmount().getValue() == 75.0f);
    autoSave.flush();
    CHECK (file.getLastModificationTime().getYear() == 2001);
    CHECK (presetFileNames().size() == 1);
}

TEST_CASE ("A damaged, cut-off, empty or foreign preset file changes nothing, and stays as it was", "[enhance-files]")
{
    const auto whole = savedPreset (PreampRole::host, 0, [] (EnhancePresetModel& p) { p.setCompressionAmount (enhance::CompressionAmount { 10.0f }); });
    // Another preset's node: by its name it would be Radio's, but its index says Warm.
    const auto foreign = savedPreset (PreampRole::guest, 2, [] (EnhancePresetModel& p) { p.setCompressionAmount (enhance::CompressionAmount { 10.0f }); });

    const std::pair<const char*, juce::MemoryBlock> contents[] = {
        { "damaged", juce::MemoryBlock ("\x07garbage\x00\xff\xff\xff\xff", 13) },
        { "cut off", juce::MemoryBlock (whole.getData(), whole.getSize() - 5) },
        { "empty", juce::MemoryBlock() },
        { "another preset's", foreign },
    };

    for (const auto& [kind, bytes] : contents)
    {
        CAPTURE (kind);
        PresetFiles f;
        presetFolder().createDirectory();
        const auto file = presetFolder().getChildFile ("HostRadio_V1.enhance");
        REQUIRE (file.replaceWithData (bytes.getData(), bytes.getSize()));

        enhance::EnhancePresetAutoSave autoSave (f.model);
        test::attachDevice (f.model);

        const auto radio = *f.model.getEnhancePresetModel (PreampRole::host, 0);
        CHECK (radio.hasDefaultParameters());
        CHECK (radio.getIndex() == 0);

        autoSave.flush();
        juce::MemoryBlock after;
        file.loadFileAsData (after);
        CHECK (after == bytes);
    }
}

TEST_CASE ("A preset file with a band level outside the editor's range is traced and ignored, and stays as it was; levels at the ends load", "[enhance-files]")
{
    struct Row
    {
        const char* level;
        int band;
        float gain;
        bool loads;
    };

    const Row rows[] = {
        { "bass at +600 dB", 0, 1e30f, false },
        { "treble at +6.5 dB", 2, levelOf (6.5).getGain(), false },
        { "mid at -7 dB", 1, levelOf (-7.0).getGain(), false },
        { "bass silenced", 0, 0.0f, false },
        { "treble at +6 dB", 2, levelOf (6.0).getGain(), true },
        // As the device gives it back, a hair beyond the end.
        { "bass at -6.003 dB", 0, levelOf (-6.003).getGain(), true },
    };

    for (const auto& row : rows)
    {
        CAPTURE (row.level);
        PresetFiles f;
        presetFolder().createDirectory();
        const auto file = presetFolder().getChildFile ("GuestClean_V1.enhance");
        const auto bytes = savedPreset (PreampRole::guest, 1, [&] (EnhancePresetModel& p) { p.setEqBandLevel (row.band, utils::Level { row.gain }); });
        REQUIRE (file.replaceWithData (bytes.getData(), bytes.getSize()));

        CapturedLog log;
        enhance::EnhancePresetAutoSave autoSave (f.model);
        test::attachDevice (f.model);

        const auto clean = *f.model.getEnhancePresetModel (PreampRole::guest, 1);
        CHECK (clean.hasDefaultParameters() == ! row.loads);

        if (row.loads)
            CHECK (clean.getEqBandLevel (row.band).getGain() == row.gain);

        CHECK (log.mentions (file.getFullPathName()) == ! row.loads);

        autoSave.flush();
        juce::MemoryBlock after;
        file.loadFileAsData (after);
        CHECK (after == bytes);
    }
}

TEST_CASE ("A write cut off half way, or killed, leaves the previous preset file whole and readable", "[enhance-files]")
{
    // A child process edits the preset under a file-size limit: at half a preset the kernel
    // cuts the write off; at zero it kills the writer (SIGXFSZ) once the temporary file is
    // made. The child only writes files, then exits.
    const auto killed = GENERATE (false, true);
    CAPTURE (killed);

    PresetFiles f;
    // Only flushes write here: the worker must not be busy when the child is made.
    enhance::EnhancePresetAutoSave autoSave (f.model, std::chrono::hours (1));
    test::attachDevice (f.model);

    auto preset = *f.model.getEnhancePresetModel (PreampRole::host, 1);
    preset.setCompressionAmount (enhance::CompressionAmount { 40.0f });
    autoSave.flush();
    const auto file = presetFolder().getChildFile ("HostClean_V1.enhance");
    juce::MemoryBlock before;
    REQUIRE (file.loadFileAsData (before));

    const auto child = ::fork();
    REQUIRE (child >= 0);

    if (child == 0)
    {
        const auto size = static_cast<rlim_t> (killed ? 0 : before.getSize() / 2);
        const rlimit limit { size, size };
        ::signal (SIGXFSZ, SIG_DFL);
        ::setrlimit (RLIMIT_FSIZE, &limit);
        preset.setCompressionAmount (enhance::CompressionAmount { 90.0f });
        autoSave.flush();
        ::_exit (0);
    }

    int status = 0;
    REQUIRE (::waitpid (child, &status, 0) == child);
    CHECK (WIFSIGNALED (status) == killed);

    juce::MemoryBlock after;
    REQUIRE (file.loadFileAsData (after));
    CHECK (after == before);

    Model later;
    enhance::EnhancePresetAutoSave laterAutoSave (later);
    test::attachDevice (later);
    CHECK (later.getEnhancePresetModel (PreampRole::host, 1)->getCompressionAmount().getValue() == 40.0f);
}

TEST_CASE ("The preset the device uses is read from it on attach and saved; edits and target changes reach the device", "[device-road][enhance-files]")
{
    DeviceRoad road;
    auto& emulator = road.startEmulator ({ "--model", "orbisel-two" });
    const auto id = emulator.find()->id;
    emulator.set (id, "DSPPreset", 1, 0);

    {
        // A first run: the user edits the preset the host preamp uses.
        auto autoSave = std::make_unique<enhance::EnhancePresetAutoSave> (road.model);
        road.createMediator();
        REQUIRE (road.waitForAttachedDevice());

        auto clean = *road.model.getEnhancePresetModel (PreampRole::host, 1);
        clean.setCompressionAmount (enhance::CompressionAmount { 50.0f });
        clean.setEqBandLevel (0, levelOf (4.0));
        clean.setRumbleReduction (enhance::RumbleReduction::high);

        // The filters are written on the device's worker; a read after them sees them.
        REQUIRE (road.mediator->getDeviceMediator().getDevice()->getDspForChannel (0).get().has_value());
        road.mediator.reset();
        autoSave.reset();
    }

    // The files are lost; the device still holds the preset.
    presetFolder().deleteRecursively();
    road.model = Model();

    enhance::EnhancePresetAutoSave autoSave (road.model);
    road.createMediator();
    REQUIRE (road.waitForAttachedDevice());

    auto clean = *road.model.getEnhancePresetModel (PreampRole::host, 1);
    CHECK (clean.getCompressionAmount().getValue() == Approx (50.0f).margin (0.01));
    CHECK (clean.getEqBandLevel (0).getGain() == Approx (levelOf (4.0).getGain()).margin (1e-5));
    CHECK (clean.getRumbleReduction() == enhance::RumbleReduction::high);

    // The presets in use took the device's values, and the auto-save kept them; the guest's
    // compressor was never written, which reads as no compression.
    autoSave.flush();
    CHECK (presetFileNames() == juce::StringArray { "GuestRadio_V1.enhance", "HostClean_V1.enhance" });
    CHECK (road.model.getEnhancePresetModel (PreampRole::guest, 0)->getCompressionAmount().getValue() == 0.0f);

    // A target change sends the compressor again, for the preset each preamp uses only.
    const auto compressorWrites = emulator.writes (id, "compressorParams");
    road.model.setAutoGainTarget (autoGain::Target::camera);
    CHECK (runUntil ([&] { return emulator.get (id, "hotTargetNegDBFS") == 9; }));
    runFor (300);
    CHECK (emulator.writes (id, "compressorParams") == compressorWrites + 2);

    // An edit of a preset the device is not using still reaches the preamp's filters.
    const auto equaliserWrites = emulator.writes (id, "PEQCoeffs");
    road.model.getEnhancePresetModel (PreampRole::host, 3)->setEqBandLevel (0, levelOf (-5.0));
    CHECK (runUntil ([&] { return emulator.writes (id, "PEQCoeffs") == equaliserWrites + 1; }));
}
