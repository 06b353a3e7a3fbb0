/*
 * Opens web addresses through a launcher that can be swapped: get() gives the installed
 * replacement, or the desktop one when there is none. The base open() launches on the caller's
 * thread, while the desktop one checks the address first and moves the shell call to a thread of
 * its own. Either way the answer comes back as a posted message, so the callback does not run
 * inside open() itself.
 */
#include "orbisel/UrlLauncher.h"

#include <platform/Shell.h>

#include <juce_events/juce_events.h>

#include <cstdint>
#include <thread>

namespace orbisel
{
namespace
{
    // Not owned: ScopedUrlLauncher sets and restores it, and the replacement must outlive that
    // scope.
    UrlLauncher* installed = nullptr;
}

UrlLauncher& UrlLauncher::get()
{
    static DesktopUrlLauncher desktop;
    return installed != nullptr ? *installed : desktop;
}

void UrlLauncher::open (const juce::URL& address, std::function<void (bool)> opened)
{
    tellLater (opened, launch (address));
}

void UrlLauncher::tellLater (const std::function<void (bool)>& opened, bool launched)
{
    if (opened)
        juce::MessageManager::callAsync ([launched, opened] { opened (launched); });
}

bool DesktopUrlLauncher::isWebPage (const juce::URL& address)
{
    const auto scheme = address.getScheme().toLowerCase();

    // Web pages only: the shell would start a local program named by the address.
    if (scheme == "https" || scheme == "http")
        return true;

    juce::Logger::writeToLog ("Not a web page, not opened: " + address.toString (true));
    return false;
}

void DesktopUrlLauncher::open (const juce::URL& address, std::function<void (bool)> opened)
{
    if (! isWebPage (address))
    {
        tellLater (opened, false);
        return;
    }

    // Nobody waits for this thread: the program may end before the shell answers.
    std::thread ([address, opened = std::move (opened)] { tellLater (opened, openInBrowser (address)); }).detach();
}

bool DesktopUrlLauncher::launch (const juce::URL& address)
{
    return isWebPage (address) && openInBrowser (address);
}

bool DesktopUrlLauncher::openInBrowser (const juce::URL& address)
{
    const auto text = address.toString (true);
    const auto result = ShellExecuteA (nullptr, "open", text.toRawUTF8(), nullptr, nullptr, SW_SHOWNORMAL);
    // ShellExecute reports success with a value above 32; 32 and below are error codes.
    const auto launched = reinterpret_cast<std::uintptr_t> (result) > 32;

    if (! launched)
        juce::Logger::writeToLog ("Could not open " + text + " in the browser");

    return launched;
}

// Nested scopes must end in the reverse order of their start, since each puts back the launcher it
// found.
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
