#pragma once

// Message boxes and shell launches. Tests install recorders; by default a message box is a
// line on stderr and a launch starts the program (or opens the document with xdg-open)
// without any shell, so parameters can never become commands. Opening a document waits, as
// the shell does, until the opener reports (15 seconds at most): one that fails (nothing
// can open the document) is a failed launch. When the environment names a
// record file (KESTRANE_MESSAGE_BOX_RECORD, KESTRANE_SHELL_RECORD) the default appends one
// line per call to it instead (caption/text, or verb/file/parameters/folder, tab-separated),
// which lets a test observe a copy of this library loaded inside a plug-in.
#include "platform/Types.h"

#include <functional>
#include <string>

constexpr UINT MB_OK = 0x0;
constexpr UINT MB_ICONERROR = 0x10;
constexpr int IDOK = 1;
constexpr int SW_SHOWNORMAL = 1;

int MessageBoxA (HWND owner, const char* text, const char* caption, UINT type);

// Returns a value above 32 on success, as the shell does.
HINSTANCE ShellExecuteA (HWND owner, const char* verb, const char* file, const char* parameters, const char* directory, int show);

HWND GetForegroundWindow();

namespace platform
{
    struct MessageBoxCall
    {
        std::string text, caption;
        UINT type = 0;
    };

    struct ShellLaunch
    {
        std::string verb, file, parameters, directory;
        int show = 0;
    };

    // Replace the defaults (empty function: back to the default).
    void setMessageBoxHandler (std::function<int (const MessageBoxCall&)> handler);
    void setShellLauncher (std::function<bool (const ShellLaunch&)> launcher);
} // namespace platform
