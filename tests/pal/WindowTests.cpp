/*
 * Exercises window classes, device-change notifications and timers through the Win32 calls of the
 * platform library. For notifications, a helper thread creates a window and pumps it, the window
 * procedure appends what it hears to a shared record, and the test thread polls that record. The
 * procedure finds the record through a global pointer, which is set before the window exists and
 * cleared after its thread has ended. The other tests check return values together with the
 * last-error code.
 */
#include "PalFixture.h"

#include "platform/LastError.h"
#include "platform/Window.h"

#include <catch2/catch.hpp>

#include <future>
#include <optional>

namespace
{
// Written on the pump thread and read on the test thread, so both sides hold the mutex.
struct Received
{
    std::mutex mutex;
    std::vector<std::pair<WPARAM, std::string>> changes; // event, interface path
};

// A window procedure is a plain function without a context argument, hence a global. While it is
// null, device changes go to the default procedure unrecorded.
Received* received = nullptr;

LRESULT procedure (HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_DEVICECHANGE && received != nullptr)
    {
        // The cast fits because the window below registers for device interfaces, whose broadcasts
        // have this layout.
        const auto* broadcast = reinterpret_cast<const DEV_BROADCAST_DEVICEINTERFACE_A*> (lParam);
        std::lock_guard lock (received->mutex);
        received->changes.emplace_back (wParam, broadcast->dbcc_name);
    }
    return DefWindowProcA (window, message, wParam, lParam);
}

// A message-only window registered for one interface class, pumped on its own thread.
struct NotificationWindow
{
    explicit NotificationWindow (const std::string& classGuid)
    {
        platform::guidFromString (classGuid.c_str(), guid);
        std::promise<void> ready;
        // A window's messages go to the queue of the thread that created it, so creation,
        // registration and the message loop share this thread. The promise is captured by
        // reference, which works because the constructor waits before leaving its scope.
        pump = std::thread ([this, &ready] {
            WNDCLASSEXA windowClass {};
            windowClass.cbSize = sizeof (windowClass);
            windowClass.lpfnWndProc = procedure;
            windowClass.lpszClassName = "window-test";
            RegisterClassExA (&windowClass);
            window = CreateWindowExA (0, "window-test", nullptr, 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
            DEV_BROADCAST_DEVICEINTERFACE_A filter {};
            filter.dbcc_size = sizeof (filter);
            filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
            filter.dbcc_classguid = guid;
            notification = RegisterDeviceNotificationA (window, &filter, DEVICE_NOTIFY_WINDOW_HANDLE);
            // Set after the window and notification handles are stored, so the constructor's
            // caller can read both.
            ready.set_value();
            MSG message {};
            // WM_QUIT makes GetMessageA return 0 and ends the loop, with the exit code left in the
            // message's wParam.
            while (GetMessageA (&message, nullptr, 0, 0) > 0)
                DispatchMessageA (&message);
            quitCode = static_cast<int> (message.wParam);
        });
        ready.get_future().wait();
    }

    ~NotificationWindow()
    {
        // The order matters: stop the notifications, end the loop, wait for the thread, and then
        // destroy the window it was serving. The class goes last, since it cannot be unregistered
        // while it still has a window.
        UnregisterDeviceNotification (notification);
        PostMessageA (window, WM_QUIT, 7, 0);
        pump.join();
        DestroyWindow (window);
        UnregisterClassA ("window-test", nullptr);
    }

    GUID guid {};
    HWND window = nullptr;
    HDEVNOTIFY notification = nullptr;
    int quitCode = -1;
    std::thread pump;
};

// Takes the lock itself, so a caller that already holds the mutex would deadlock.
bool hasChange (Received& r, WPARAM event, const std::string& path)
{
    std::lock_guard lock (r.mutex);
    return std::find (r.changes.begin(), r.changes.end(), std::make_pair (event, path)) != r.changes.end();
}
} // namespace

TEST_CASE ("A message-only window hears interfaces of its class arrive and leave")
{
    TempDeviceDir dir;
    Received r;
    received = &r;
    std::optional<NotificationWindow> window;
    window.emplace (emulator::defaultControlClassGuid);
    REQUIRE (window->notification != nullptr);

    std::optional<emulator::Emulator> emu;
    emu.emplace();
    const auto path = emu->controlPath();
    CHECK (PalFixture::eventually ([&] { return hasChange (r, DBT_DEVICEARRIVAL, path); }));
    emu.reset();
    CHECK (PalFixture::eventually ([&] { return hasChange (r, DBT_DEVICEREMOVECOMPLETE, path); }));

    // Another class is not this window's business.
    {
        // If the second emulator gets the same path as the first, the earlier arrival would
        // otherwise satisfy the wait below.
        std::lock_guard lock (r.mutex);
        r.changes.clear();
    }
    emulator::Emulator::Options other;
    other.classGuid = "{00000000-1111-2222-3333-444444444444}";
    // Started before the wanted device, so that waiting for the wanted arrival gives a wrongly
    // delivered one time to show up.
    emulator::Emulator unrelated (other);
    emu.emplace();
    CHECK (PalFixture::eventually ([&] { return hasChange (r, DBT_DEVICEARRIVAL, emu->controlPath()); }));
    {
        std::lock_guard lock (r.mutex);
        for (auto& change : r.changes)
            CHECK (change.second.find (platform::deviceinterface::normaliseGuid (other.classGuid)) == std::string::npos);
    }

    // Joins the pump thread. The procedure reads the global pointer without a lock, so the pointer
    // is cleared after this and not before.
    window.reset();
    received = nullptr;
}

TEST_CASE ("Window stand-in errors keep the Windows codes")
{
    WNDCLASSEXA windowClass {};
    windowClass.cbSize = sizeof (windowClass);
    windowClass.lpfnWndProc = procedure;
    windowClass.lpszClassName = "twice";
    REQUIRE (RegisterClassExA (&windowClass) != 0);
    CHECK (RegisterClassExA (&windowClass) == 0);
    CHECK (GetLastError() == ERROR_CLASS_ALREADY_EXISTS);

    HWND window = CreateWindowExA (0, "twice", nullptr, 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    REQUIRE (window != nullptr);
    CHECK_FALSE (UnregisterClassA ("twice", nullptr));
    CHECK (GetLastError() == ERROR_CLASS_HAS_WINDOWS);
    CHECK (DestroyWindow (window));
    // The handle is stale by now, and posting to it has to fail with its own error code.
    CHECK_FALSE (PostMessageA (window, WM_USER, 0, 0));
    CHECK (GetLastError() == ERROR_INVALID_WINDOW_HANDLE);
    CHECK (UnregisterClassA ("twice", nullptr));
    CHECK (CreateWindowExA (0, "twice", nullptr, 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr) == nullptr);
    CHECK (GetLastError() == ERROR_CLASS_DOES_NOT_EXIST);
}

TEST_CASE ("A window's timers come after what is posted, the earliest first, until killed")
{
    // On a thread of its own: the queue is the thread's, and this one starts empty.
    std::async (std::launch::async, [] {
        // A failed REQUIRE throws; the future carries the exception out of this thread and get()
        // throws it again in the test.
        WNDCLASSEXA windowClass {};
        windowClass.cbSize = sizeof (windowClass);
        windowClass.lpfnWndProc = procedure;
        windowClass.lpszClassName = "timers";
        REQUIRE (RegisterClassExA (&windowClass) != 0);
        HWND window = CreateWindowExA (0, "timers", nullptr, 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
        REQUIRE (window != nullptr);

        // Takes one message off the queue without dispatching it, and blocks until there is one.
        const auto next = [] {
            MSG message {};
            REQUIRE (GetMessageA (&message, nullptr, 0, 0) == TRUE);
            return std::make_pair (message.message, message.wParam);
        };

        CHECK (SetTimer (window, 5, 1, nullptr) == 5); // raised to 10 ms
        // An hour is far beyond the test's run, so this timer shows up below only once its period
        // has been replaced.
        CHECK (SetTimer (window, 6, 3600000, nullptr) == 6);
        CHECK (PostMessageA (window, WM_USER, 1, 0));
        CHECK (next() == std::make_pair (WM_USER, WPARAM { 1 }));
        CHECK (next() == std::make_pair (WM_TIMER, WPARAM { 5 }));
        CHECK (next() == std::make_pair (WM_TIMER, WPARAM { 5 })); // again and again

        // The same id again replaces the timer.
        CHECK (KillTimer (window, 5));
        // Had the hour-long period stayed, the next call would block for that hour.
        CHECK (SetTimer (window, 6, 20, nullptr) == 6);
        CHECK (next() == std::make_pair (WM_TIMER, WPARAM { 6 }));
        CHECK_FALSE (KillTimer (window, 5));
        CHECK (GetLastError() == ERROR_INVALID_PARAMETER);

        // Only the window's own thread sets its timers, and only window timers are kept.
        std::thread ([window] {
            // The last error belongs to the calling thread, so it is read here and not after the
            // join.
            CHECK (SetTimer (window, 7, 10, nullptr) == 0);
            CHECK (GetLastError() == ERROR_ACCESS_DENIED);
        }).join();
        CHECK (SetTimer (window, 8, 10, [] (HWND, UINT, UINT_PTR, DWORD) {}) == 0);
        CHECK (GetLastError() == ERROR_INVALID_PARAMETER);

        // A destroyed window's timers go with it.
        CHECK (DestroyWindow (window));
        CHECK_FALSE (KillTimer (window, 6));
        CHECK (GetLastError() == ERROR_INVALID_WINDOW_HANDLE);
        PostQuitMessage (3);
        MSG message {};
        CHECK (GetMessageA (&message, nullptr, 0, 0) == FALSE);
        CHECK (UnregisterClassA ("timers", nullptr));
    }).get();
}
