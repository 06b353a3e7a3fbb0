// Runs one reader of the settings files as the application does, in a process of its own, so
// a reader that crashes or hangs on what it finds ends this program, not the test's:
//
//     settings-reader-helper [--full-disk] <theme|feedback|due-resets|kept-segments|presets|analytics|analytics-decline>
//
// The settings folder is the one below $HOME. Prints what the reader made of the files as
// "key=value" lines, and the framework's log lines as "log: ...". The address space is
// limited, so a reader that takes in a file without end fails fast instead of exhausting the
// machine.
//
// --full-disk first turns the "Analytics" folder into a full disk holding what it held: a
// small tmpfs in a mount namespace of its own where the system allows one ("full-disk=tmpfs"),
// else a file-size limit of zero ("full-disk=file-size-limit"). The files' contents are then
// printed at the end as "file <name>=<JSON string>", as only this process sees that disk.
#include "../ModelTestSupport.h"

#include <kestrane/analytics/Controller.h>
#include <kestrane/files/ApplicationDataDirectory.h>
#include <orbisel/DueFactoryResets.h>
#include <orbisel/EnhancePresetAutoSave.h>
#include <orbisel/KeptSegmentContents.h>
#include <orbisel/UserFeedbackController.h>
#include <orbisel/main-window/ThemeManager.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

namespace
{
class PrintingLogger : public juce::Logger
{
    void logMessage (const juce::String& message) override
    {
        for (const auto& line : juce::StringArray::fromLines (message))
            std::printf ("log: %s\n", line.toRawUTF8());

        std::fflush (stdout);
    }
};

void print (const juce::String& key, const juce::String& value)
{
    std::printf ("%s=%s\n", key.toRawUTF8(), value.toRawUTF8());
    std::fflush (stdout);
}

juce::File analyticsFolder()
{
    return kestrane::getApplicationDataDirectory().getChildFile ("Analytics");
}

bool writeWhole (const char* path, const std::string& text)
{
    const int fd = ::open (path, O_WRONLY | O_TRUNC | O_CLOEXEC);

    if (fd < 0)
        return false;

    const auto written = ::write (fd, text.data(), text.size());
    ::close (fd);
    return written == static_cast<ssize_t> (text.size());
}

/** A mount namespace of our own: as root directly, else as root of a user namespace of our own
    (which only a process with one thread may enter: this runs before anything starts one). */
bool enterMountNamespace()
{
    if (::unshare (CLONE_NEWNS) != 0)
    {
        const auto uid = ::getuid(), gid = ::getgid();

        if (::unshare (CLONE_NEWUSER | CLONE_NEWNS) != 0)
            return false;

        if (! writeWhole ("/proc/self/setgroups", "deny") || ! writeWhole ("/proc/self/uid_map", "0 " + std::to_string (uid) + " 1")
            || ! writeWhole ("/proc/self/gid_map", "0 " + std::to_string (gid) + " 1"))
            return false;
    }

    // Nothing mounted here may reach the system's namespace.
    return ::mount ("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

/** Fills the disk under the folder until a write fails for want of space. */
bool fill (const juce::File& folder)
{
    const auto path = folder.getChildFile ("filler").getFullPathName();
    const int fd = ::open (path.toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);

    if (fd < 0)
        return false;

    char block[4096] = {};
    bool full = false;

    for (;;)
    {
        if (::write (fd, block, sizeof (block)) < 0)
        {
            full = errno == ENOSPC;
            break;
        }
    }

    // What a block does not take, a byte may.
    while (::write (fd, block, 1) == 1)
    {
    }

    ::close (fd);
    return full;
}

/** Makes the folder a full disk holding what it held; says how, or fails. */
juce::String makeFullDisk (const juce::File& folder)
{
    std::map<juce::String, juce::MemoryBlock> contents;

    for (const auto& file : folder.findChildFiles (juce::File::findFiles, false))
        file.loadFileAsData (contents[file.getFileName()]);

    if (enterMountNamespace() && ::mount ("tmpfs", folder.getFullPathName().toRawUTF8(), "tmpfs", 0, "size=64k") == 0)
    {
        for (const auto& [name, data] : contents)
            if (! folder.getChildFile (name).replaceWithData (data.getData(), data.getSize()))
                return {};

        return fill (folder) ? "tmpfs" : juce::String();
    }

    // Every write that makes a file larger than nothing now fails, as on a disk with no room.
    const rlimit none { 0, 0 };
    std::signal (SIGXFSZ, SIG_IGN);
    return ::setrlimit (RLIMIT_FSIZE, &none) == 0 ? "file-size-limit" : juce::String();
}

void printFiles (const juce::File& folder)
{
    for (const auto& file : folder.findChildFiles (juce::File::findFiles, false))
        if (file.getFileName() != "filler")
            print ("file " + file.getFileName(), juce::JSON::toString (file.loadFileAsString(), true));
}

/** The consent and analytics reading of the main window's construction, then its closing. */
void runAnalytics (bool decline)
{
    kestrane::analytics::CountlySettings settings;
    settings.serverAddress = juce::URL ("http://127.0.0.1:9"); // nobody answers
    settings.applicationKey = "0123456789abcdef0123456789abcdef01234567";
    settings.dataFolder = analyticsFolder();
    settings.applicationVersion = "1.6.0";

    juce::ValueTree tree ("Analytics");
    kestrane::analytics::Model page (tree);

    {
        kestrane::analytics::Controller controller (page, settings);
        print ("consent", juce::String (static_cast<int> (page.getConsent())));
        print ("device-id", controller.getSessionControl().getDeviceId());

        if (decline)
            page.setConsent (kestrane::analytics::Model::Consent::declined);
    }
}
} // namespace

int main (int argc, char* argv[])
{
    juce::StringArray arguments;

    for (int i = 1; i < argc; ++i)
        arguments.add (argv[i]);

    const auto fullDisk = arguments.contains ("--full-disk");
    arguments.removeString ("--full-disk");

    if (arguments.size() != 1)
    {
        std::fprintf (stderr, "usage: %s [--full-disk] <theme|feedback|due-resets|kept-segments|presets|analytics|analytics-decline>\n", argv[0]);
        return 2;
    }

    if (fullDisk)
    {
        const auto how = makeFullDisk (analyticsFolder());

        if (how.isEmpty())
        {
            std::fprintf (stderr, "no full disk could be made: %s\n", std::strerror (errno));
            return 3;
        }

        print ("full-disk", how);
    }

    const rlimit addressSpace { rlim_t { 2 } << 30, rlim_t { 2 } << 30 };
    ::setrlimit (RLIMIT_AS, &addressSpace);

    const juce::ScopedJuceInitialiser_GUI framework;
    PrintingLogger logger;
    juce::Logger::setCurrentLogger (&logger);

    const auto& mode = arguments[0];

    if (mode == "theme")
    {
        orbisel::Model model;
        const orbisel::ThemeManager themeManager (model);
        print ("scheme", juce::String (model.getColourScheme()));
    }
    else if (mode == "feedback")
    {
        const orbisel::UserFeedbackController::FeedbackSettingsCache cache (orbisel::UserFeedbackController::getDefaultSettingsFile(),
                                                                            [] { return juce::Time::getCurrentTime(); });
        print ("dismissed", juce::String (cache.getTime (orbisel::feedbackTreeConstant::lastDismissal).toMilliseconds()));
    }
    else if (mode == "due-resets")
    {
        const auto entry = orbisel::DueFactoryResets().find ({ "ORB3000002" });
        print ("due-reset", entry.has_value() ? entry->fromVersion + " " + entry->imageVersion : juce::String ("none"));
    }
    else if (mode == "kept-segments")
    {
        const auto kept = orbisel::KeptSegmentContents().find (3000002);

        if (kept.empty())
            print ("kept", "none");

        for (const auto& [segment, contents] : kept)
            print ("kept " + juce::String (segment), juce::String (std::string (contents.begin(), contents.end())));
    }
    else if (mode == "presets")
    {
        orbisel::Model model;
        const orbisel::enhance::EnhancePresetAutoSave autoSave (model);
        orbisel::test::attachDevice (model);
        const auto radio = *model.getEnhancePresetModel (orbisel::PreampRole::host, 0);
        print ("default", radio.hasDefaultParameters() ? "1" : "0");
        print ("compression", juce::String (radio.getCompressionAmount().getValue()));
    }
    else if (mode == "analytics" || mode == "analytics-decline")
    {
        runAnalytics (mode == "analytics-decline");
    }
    else
    {
        std::fprintf (stderr, "unknown reader %s\n", mode.toRawUTF8());
        return 2;
    }

    if (fullDisk)
        printFiles (analyticsFolder());

    juce::Logger::setCurrentLogger (nullptr);
    print ("done", "1");
    return 0;
}
