/*
 * Collects facts about the machine and the application once, as text, and turns them into the JSON
 * objects for metrics and for crash reports. ofThisSystem fills the fields; toMetrics and
 * toCrashReport just copy them under fixed keys, so neither queries the system again. A fact that
 * could not be found stays empty text and still gets its key.
 */
#include "kestrane/analytics/SystemDescription.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <sys/utsname.h>

namespace kestrane::analytics
{
namespace
{
    juce::String describeResolution()
    {
        // The display list belongs to the message thread; off it, or without one, say nothing.
        auto* messageManager = juce::MessageManager::getInstanceWithoutCreating();

        if (messageManager == nullptr || ! messageManager->isThisTheMessageThread())
            return {};

        // Width and height are joined as in "1920x1080"; without a primary display the text stays
        // empty.
        if (auto* primary = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
            return juce::String (primary->totalArea.getWidth()) + "x" + juce::String (primary->totalArea.getHeight());

        return {};
    }

    juce::var makeObject (std::initializer_list<std::pair<const char*, juce::var>> properties)
    {
        auto object = juce::DynamicObject::Ptr (new juce::DynamicObject());

        for (auto& [name, value] : properties)
            object->setProperty (name, value);

        // The var takes its own reference, so the object outlives the local Ptr that held it until
        // now.
        return juce::var (object.get());
    }
} // namespace

SystemDescription SystemDescription::ofThisSystem (const juce::String& applicationVersion)
{
    SystemDescription description;

    // Zeroed so that machine reads as empty text if uname fails; the device name below relies on
    // that.
    utsname names {};

    if (::uname (&names) == 0)
    {
        // On Linux this gives "Linux" and the kernel release, not the name and version of the
        // distribution.
        description.os = juce::String::fromUTF8 (names.sysname);
        description.osVersion = juce::String::fromUTF8 (names.release);
    }
    else
    {
        description.os = description.osVersion = juce::SystemStats::getOperatingSystemName();
    }

    // The framework's description is empty on most PCs; then name the system and its machine.
    description.device = juce::SystemStats::getDeviceDescription();

    if (description.device.isEmpty())
    {
        const auto machine = juce::String::fromUTF8 (names.machine);
        // Needs os to be set already. With os "Linux" and machine "x86_64" the device becomes
        // "Linux (x86_64)"; with no machine it is os alone.
        description.device = machine.isEmpty() ? description.os : description.os + " (" + machine + ")";
    }

    description.cpu = juce::SystemStats::getCpuModel();
    description.resolution = describeResolution();
    description.language = juce::SystemStats::getDisplayLanguage();
    description.applicationVersion = applicationVersion;
    return description;
}

juce::var SystemDescription::toMetrics() const
{
    return makeObject ({ { "_os", os },
                         { "_os_version", osVersion },
                         { "_device", device },
                         { "_resolution", resolution },
                         { "_app_version", applicationVersion },
                         { "_lang", language } });
}

// Carries the cpu, which toMetrics leaves out, and adds what belongs to this one crash: its name,
// the error text and the run time. runSeconds is a var and goes in with whatever type the caller
// gave it.
juce::var SystemDescription::toCrashReport (const juce::String& name, const juce::String& error, const juce::var& runSeconds) const
{
    return makeObject ({ { "_app_version", applicationVersion },
                         { "_os", os },
                         { "_os_version", osVersion },
                         { "_device", device },
                         { "_cpu", cpu },
                         { "_resolution", resolution },
                         { "_name", name },
                         { "_nonFatal", false },
                         { "_error", error },
                         { "_run", runSeconds } });
}
} // namespace kestrane::analytics
