#include "orbisel/UrlLauncher.h"

#include <platform/Shell.h>

#include <cstdint>

namespace orbisel
{
namespace
{
    UrlLauncher* installed = nullptr;
}

UrlLauncher& UrlLauncher::get()
{
    static DesktopUrlLauncher desktop;
    return installed != nullptr ? *installed : desktop;
}

bool DesktopUrlLauncher::launch (const juce::URL& address)
{
    const auto text = address.toString (true);
    const auto scheme = address.getScheme().toLowerCase();

    // Web pages only: the shell would start a local program named by the address.
    if (scheme != "https" && scheme != "http")
    {
        juce::Logger::writeToLog ("Not a web page, not opened: " + text);
        return false;
    }

    const auto result = ShellExecuteA (nullptr, "open", text.toRawUTF8(), nullptr, nullptr, SW_SHOWNORMAL);
    const auto launched = reinterpret_cast<std::uintptr_t> (result) > 32;

    if (! launched)
        juce::Logger::writeToLog ("Could not open " + text + " in the browser");

    return launched;
}

ScopedUrlLauncher::ScopedUrlLauncher (UrlLauncher& replacement)
    : previous (installed)
{
    installed = &replacement;
}

ScopedUrlLauncher::~ScopedUrlLauncher()
{
    installed = previous;
}
} // namespace orbisel
