#pragma once

// Message-only windows, per-thread message queues and device-interface notifications.
// A window belongs to the thread that created it: messages posted to it wait in that
// thread's queue until GetMessageA takes them and DispatchMessageA hands them to the
// window class's procedure. RegisterDeviceNotificationA watches the device-interface
// directory of one interface class (inotify); an interface appearing or leaving there is
// posted to the window as WM_DEVICECHANGE with DBT_DEVICEARRIVAL or
// DBT_DEVICEREMOVECOMPLETE, lParam pointing at a DEV_BROADCAST_DEVICEINTERFACE_A that
// lives until the procedure returns.
#include "platform/Com.h"
#include "platform/Types.h"

#include <cstdint>

using LRESULT = std::intptr_t;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using ATOM = std::uint16_t;
using LONG_PTR = std::intptr_t;
using UINT_PTR = std::uintptr_t;
using HDEVNOTIFY = struct DeviceNotifyStandIn*;
using HICON = void*;
using HCURSOR = void*;
using HBRUSH = void*;
using HMENU = void*;

using WNDPROC = LRESULT (*) (HWND window, UINT message, WPARAM wParam, LPARAM lParam);
using TIMERPROC = void (*) (HWND window, UINT message, UINT_PTR id, DWORD time);

inline HWND const HWND_MESSAGE = reinterpret_cast<HWND> (static_cast<std::intptr_t> (-3));
constexpr int CW_USEDEFAULT = static_cast<int> (0x80000000);
constexpr int GWLP_USERDATA = -21;

constexpr UINT WM_NULL = 0x0000;
constexpr UINT WM_DESTROY = 0x0002;
constexpr UINT WM_QUIT = 0x0012;
constexpr UINT WM_TIMER = 0x0113;
constexpr UINT WM_DEVICECHANGE = 0x0219;
constexpr UINT WM_USER = 0x0400;

constexpr WPARAM DBT_DEVICEARRIVAL = 0x8000;
constexpr WPARAM DBT_DEVICEREMOVECOMPLETE = 0x8004;
constexpr DWORD DBT_DEVTYP_DEVICEINTERFACE = 0x5;
constexpr DWORD DEVICE_NOTIFY_WINDOW_HANDLE = 0x0;

constexpr DWORD ERROR_INVALID_WINDOW_HANDLE = 1400;
constexpr DWORD ERROR_CLASS_ALREADY_EXISTS = 1410;
constexpr DWORD ERROR_CLASS_DOES_NOT_EXIST = 1411;
constexpr DWORD ERROR_CLASS_HAS_WINDOWS = 1412;

struct WNDCLASSEXA
{
    UINT cbSize;
    UINT style;
    WNDPROC lpfnWndProc;
    int cbClsExtra;
    int cbWndExtra;
    HINSTANCE hInstance;
    HICON hIcon;
    HCURSOR hCursor;
    HBRUSH hbrBackground;
    LPCSTR lpszMenuName;
    LPCSTR lpszClassName;
    HICON hIconSm;
};

struct POINT
{
    LONG x;
    LONG y;
};

struct MSG
{
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD time;
    POINT pt;
};

struct DEV_BROADCAST_HDR
{
    DWORD dbch_size;
    DWORD dbch_devicetype;
    DWORD dbch_reserved;
};

struct DEV_BROADCAST_DEVICEINTERFACE_A
{
    DWORD dbcc_size;
    DWORD dbcc_devicetype;
    DWORD dbcc_reserved;
    GUID dbcc_classguid;
    char dbcc_name[1]; // the interface's enumerated path, NUL-terminated
};

// 0 with the last error set on failure (a name already registered).
ATOM RegisterClassExA (const WNDCLASSEXA* windowClass);
BOOL UnregisterClassA (LPCSTR className, HINSTANCE instance);

// Only message-only windows (parent HWND_MESSAGE) exist here.
HWND CreateWindowExA (DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y, int width, int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID parameter);
BOOL DestroyWindow (HWND window);
BOOL IsWindow (HWND window);

LONG_PTR SetWindowLongPtrA (HWND window, int index, LONG_PTR value);
LONG_PTR GetWindowLongPtrA (HWND window, int index);

// Waits for the next message of the calling thread: > 0 for a message, 0 for WM_QUIT, -1
// on failure. Only a null window filter and no range are supported.
BOOL GetMessageA (MSG* message, HWND window, UINT filterMin, UINT filterMax);
BOOL TranslateMessage (const MSG* message);
LRESULT DispatchMessageA (const MSG* message);
BOOL PostMessageA (HWND window, UINT message, WPARAM wParam, LPARAM lParam);
void PostQuitMessage (int exitCode);
LRESULT DefWindowProcA (HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// recipient: a window handle; filter: a DEV_BROADCAST_DEVICEINTERFACE_A naming the class.
// Timers of a window of the calling thread: WM_TIMER (wParam the id) comes every interval,
// from GetMessageA once nothing else is queued, until KillTimer or DestroyWindow. The same id
// again replaces the timer. Only window timers: a timer procedure is refused.
UINT_PTR SetTimer (HWND window, UINT_PTR id, UINT elapse, TIMERPROC procedure);
BOOL KillTimer (HWND window, UINT_PTR id);

HDEVNOTIFY RegisterDeviceNotificationA (HANDLE recipient, LPVOID filter, DWORD flags);
BOOL UnregisterDeviceNotification (HDEVNOTIFY handle);
