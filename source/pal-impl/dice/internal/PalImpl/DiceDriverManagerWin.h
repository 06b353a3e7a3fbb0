#pragma once

#include "PalImpl/DiceRootDriverWin.h"
#include "PalImpl/TransportManager.h"

#include "platform/SetupApi.h"
#include "platform/Window.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace Pal
{
    class DiceDriverManager : public TransportManager
    {
    };

    // Finds the kernel driver's control interfaces and keeps one root driver per interface
    // class. A message-only window on a thread of its own hears interfaces arrive and leave
    // and rescans; every delegate call a rescan causes runs on that thread.
    class DiceDriverManagerWin : public DiceDriverManager
    {
    public:
        enum RunningState
        {
            NotStarted = 0,
            Running = 1,
            StoppedState = 2
        };

        static std::shared_ptr<DiceDriverManagerWin> create (SystemDelegate* delegate);

        explicit DiceDriverManagerWin (SystemDelegate* delegate);
        ~DiceDriverManagerWin() override;

        DiceDriverManagerWin (const DiceDriverManagerWin&) = delete;
        DiceDriverManagerWin& operator= (const DiceDriverManagerWin&) = delete;

        // Returns once the window thread has set up and run the first scan; throws the
        // set-up failure.
        void start() override;
        // Stops notifications and the window thread, which closes every root driver (their
        // devices are unmounted and removed on it). Must not be called from the window thread
        // (a delegate callback).
        void stop() override;

        // The first of members 0 to 3 of the class whose path contains "\pal"; empty if none.
        static std::string findPalInterfacePath (HDEVINFO set, const GUID& interfaceGuid);
        // Closes root drivers whose interface has gone and opens new ones; an interface that
        // fails to open is looked at again a little later, a few times. Returns whether the
        // set of root drivers changed. Runs on the window thread, under the manager mutex
        // (except the first).
        bool rescan();
        bool addRootDriver (const std::string& path);

        RunningState runningState() const { return m_state.load(); }
        std::vector<std::shared_ptr<DiceRootDriverWin>> rootDrivers() const;
        const std::vector<GUID>& interfaceGuids() const { return m_guids; }

    private:
        void windowThread();
        void setUpWindow();
        void tearDownWindow();
        bool isPathPresent (const std::string& path) const;
        void closeRootDrivers();
        void scheduleOpenRetry();
        static LRESULT windowProc (HWND window, UINT message, WPARAM wParam, LPARAM lParam);

        SystemDelegate* const m_delegate;
        std::atomic<RunningState> m_state { NotStarted };
        std::thread m_thread;
        char m_className[64] {};
        HWND m_windowHandle = nullptr;
        std::vector<HDEVNOTIFY> m_notifications;
        std::vector<GUID> m_guids;
        mutable std::mutex m_mutex;
        std::condition_variable m_startedOrFailed;
        std::string m_startError;
        bool m_startFailed = false;
        std::vector<std::shared_ptr<DiceRootDriverWin>> m_rootDrivers;
        // The window thread's own: whether the last rescan failed to open an interface, and
        // how many retries since the last device change or successful rescan.
        bool m_openFailed = false;
        int m_openRetries = 0;
    };
} // namespace Pal
