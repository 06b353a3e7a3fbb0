/*
 * Reads the panel's command line from the registry, splits it at the first slash and has the shell
 * start the program. WOW64 file redirection is off for the calling thread meanwhile, and the
 * returned status is that of the registry calls.
 */
#include "AsioControlPanel.h"

#include <platform/Module.h>
#include <platform/Shell.h>

#include <string>

namespace asio_driver
{
LSTATUS launchControlPanel()
{
    // A 32-bit host on 64-bit Windows must see the real system folders to find the panel.
    using RedirectionOff = BOOL (*) (void**);
    using RedirectionRevert = BOOL (*) (void*);
    HMODULE kernel = GetModuleHandleA ("kernel32.dll");
    auto disable = reinterpret_cast<RedirectionOff> (GetProcAddress (kernel, "Wow64DisableWow64FsRedirection"));
    auto revert = reinterpret_cast<RedirectionRevert> (GetProcAddress (kernel, "Wow64RevertWow64FsRedirection"));
    void* redirection = nullptr;
    // Redirection is a setting of the host's own thread, so it is switched off only when the
    // function that restores it was found too.
    const bool redirected = disable != nullptr && revert != nullptr && disable (&redirection);

    HKEY key = nullptr;
    LSTATUS status = RegOpenKeyExA (HKEY_LOCAL_MACHINE, "Software\\Kestrane\\Drivers", 0, KEY_READ, &key);
    char panel[261] {}; // one more than the value may fill, so it always ends
    if (status == 0)
    {
        DWORD size = 260;
        status = RegQueryValueExA (key, "Panel", nullptr, nullptr, reinterpret_cast<BYTE*> (panel), &size);
        RegCloseKey (key);
    }

    if (status == 0)
    {
        std::string program (panel);
        std::string parameters;
        const auto slash = program.find ('/');
        const bool hasParameters = slash != std::string::npos;
        if (hasParameters)
        {
            // The slash belongs to neither part: "panel.exe/tray" gives the program "panel.exe"
            // and the parameters "tray".
            parameters = program.substr (slash + 1);
            program.resize (slash);
        }
        ShellExecuteA (GetForegroundWindow(), nullptr, program.c_str(), hasParameters ? parameters.c_str() : nullptr, "", SW_SHOWNORMAL);
    }

    if (redirected)
        revert (redirection);
    return status;
}
} // namespace asio_driver
