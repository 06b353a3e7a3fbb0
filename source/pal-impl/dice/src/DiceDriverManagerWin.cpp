#include "PalImpl/DiceDriverManagerWin.h"
#include "PalImpl/LibraryThread.h"
#include "PalImpl/PalTrace.h"

#include "platform/LastError.h"
#include "platform/Module.h"

#include <chrono>
#include <cstdio>
#include <random>
#include <stdexcept>

namespace Pal
{
    namespace
    {
        enum TraceId : std::uint32_t
        {
            traceStart = 1,
            traceStarted,
            traceStop,
            traceThreadFailed,
            traceRescan,
            traceRootDriverGone,
            traceRootDriverAdded,
            traceRootDriverFailed,
            traceDeviceChange,
            traceDeviceChangeFailed,
            traceOpenRetryScheduled,
            traceOpenRetriesExhausted
        };

        // An interface that is listed but cannot be opened yet (its driver still starting, or
        // going while it is still listed) is looked at again a little later: a few times,
        // each wait twice the last, then only at the next device change.
        constexpr UINT_PTR openRetryTimer = 1;
        constexpr UINT firstOpenRetryMs = 250;
        constexpr int maxOpenRetries = 5;

        constexpr const char* interfaceGuidTexts[] = {
            "{429A7462-F176-411E-8DA9-AE6C0A258098}",
            "{AC4D0455-50D7-4498-B3CD-9A41D130B759}",
            "{429A7462-F176-411F-8DA9-AE6C0A258098}",
        };

        constexpr DWORD detailRecordSize = 256;

        // Frees an information set however the scope is left.
        struct InfoSet
        {
            HDEVINFO set;
            ~InfoSet()
            {
                if (set != INVALID_DEVICE_INFO_SET)
                    SetupDiDestroyDeviceInfoList (set);
            }
        };

        // Set-up failures of the window thread; start rethrows the text.
        struct SetupFailure : std::runtime_error
        {
            using std::runtime_error::runtime_error;
        };
    } // namespace

    std::shared_ptr<DiceDriverManagerWin> DiceDriverManagerWin::create (SystemDelegate* delegate)
    {
        return std::make_shared<DiceDriverManagerWin> (delegate);
    }

    DiceDriverManagerWin::DiceDriverManagerWin (SystemDelegate* delegate)
        : m_delegate (delegate)
    {
        for (const auto* text : interfaceGuidTexts)
        {
            GUID guid {};
            platform::guidFromString (text, guid);
            m_guids.push_back (guid);
        }
    }

    DiceDriverManagerWin::~DiceDriverManagerWin()
    {
        stop();
    }

    std::vector<std::shared_ptr<DiceRootDriverWin>> DiceDriverManagerWin::rootDrivers() const
    {
        std::lock_guard lock (m_mutex);
        return m_rootDrivers;
    }

    void DiceDriverManagerWin::start()
    {
        trace::info (traceStart);
        std::unique_lock lock (m_mutex);
        m_thread = std::thread ([this] { windowThread(); });
        m_startedOrFailed.wait (lock, [this] { return m_state.load() != NotStarted || m_startFailed; });
        if (m_startFailed)
        {
            lock.unlock();
            m_thread.join();
            throw std::runtime_error (m_startError);
        }
        trace::info (traceStarted);
    }

    void DiceDriverManagerWin::setUpWindow()
    {
        HMODULE module = GetModuleHandleA (nullptr);
        if (module == nullptr)
            throw SetupFailure ("Error creating module class");

        const auto ticks = static_cast<unsigned> (
            std::chrono::duration_cast<std::chrono::milliseconds> (std::chrono::steady_clock::now().time_since_epoch()).count());
        std::snprintf (m_className, sizeof (m_className), "KestranePCIe %d", static_cast<int> (std::random_device {}() + ticks));

        WNDCLASSEXA windowClass {};
        windowClass.cbSize = sizeof (windowClass);
        windowClass.lpfnWndProc = &DiceDriverManagerWin::windowProc;
        windowClass.hInstance = module;
        windowClass.lpszClassName = m_className;
        if (RegisterClassExA (&windowClass) == 0)
            throw SetupFailure ("Unable to register Window class");

        m_windowHandle = CreateWindowExA (0, m_className, nullptr, 0, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, HWND_MESSAGE, nullptr, module, nullptr);
        if (m_windowHandle == nullptr)
            throw SetupFailure ("Unable to create notification Window");
        SetWindowLongPtrA (m_windowHandle, GWLP_USERDATA, reinterpret_cast<LONG_PTR> (this));

        for (const auto& guid : m_guids)
        {
            DEV_BROADCAST_DEVICEINTERFACE_A filter {};
            filter.dbcc_size = sizeof (filter);
            filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
            filter.dbcc_classguid = guid;
            HDEVNOTIFY handle = RegisterDeviceNotificationA (m_windowHandle, &filter, DEVICE_NOTIFY_WINDOW_HANDLE);
            if (handle == nullptr)
                throw SetupFailure ("Unable to register for device notifications");
            m_notifications.push_back (handle);
        }
    }

    void DiceDriverManagerWin::tearDownWindow()
    {
        for (auto handle : m_notifications)
            UnregisterDeviceNotification (handle);
        m_notifications.clear();
        if (m_windowHandle != nullptr)
        {
            DestroyWindow (m_windowHandle);
            m_windowHandle = nullptr;
        }
        if (m_className[0] != 0)
        {
            UnregisterClassA (m_className, GetModuleHandleA (nullptr));
            m_className[0] = 0;
        }
    }

    void DiceDriverManagerWin::windowThread()
    {
        LibraryThreadScope libraryThread;
        try
        {
            setUpWindow();
            rescan(); // start is still waiting: nothing else touches the list yet
            {
                std::lock_guard lock (m_mutex);
                m_state = Running;
            }
            m_startedOrFailed.notify_all();

            MSG message {};
            for (;;)
            {
                const BOOL got = GetMessageA (&message, nullptr, 0, 0);
                if (got == 0 || got == -1 || m_state.load() != Running)
                    break;
                TranslateMessage (&message);
                DispatchMessageA (&message);
            }
            // Stopping: the root drivers close here, so that the removal callbacks they
            // raise arrive on this thread like every other device callback.
            closeRootDrivers();
        }
        catch (const std::exception& e)
        {
            trace::error (traceThreadFailed);
            std::lock_guard lock (m_mutex);
            if (m_state.load() == NotStarted)
            {
                // start is waiting: it fails with this text, and nothing set up stays behind.
                tearDownWindow();
                m_startError = e.what();
                m_startFailed = true;
                m_startedOrFailed.notify_all();
            }
        }
    }

    LRESULT DiceDriverManagerWin::windowProc (HWND window, UINT message, WPARAM wParam, LPARAM lParam)
    {
        const bool deviceChange = message == WM_DEVICECHANGE && (wParam == DBT_DEVICEARRIVAL || wParam == DBT_DEVICEREMOVECOMPLETE);
        const bool openRetry = message == WM_TIMER && wParam == openRetryTimer;
        if (deviceChange || openRetry)
        {
            // Whatever interface the broadcast names: a rescan finds what changed.
            if (auto* self = reinterpret_cast<DiceDriverManagerWin*> (GetWindowLongPtrA (window, GWLP_USERDATA)))
            {
                trace::verbose (traceDeviceChange, { static_cast<std::uint64_t> (wParam) });
                try
                {
                    std::lock_guard lock (self->m_mutex);
                    if (openRetry)
                        KillTimer (window, openRetryTimer); // once: the rescan schedules the next
                    else
                        self->m_openRetries = 0; // a change starts a new series of retries
                    self->rescan();
                }
                catch (...)
                {
                    trace::error (traceDeviceChangeFailed);
                }
            }
        }
        return DefWindowProcA (window, message, wParam, lParam);
    }

    std::string DiceDriverManagerWin::findPalInterfacePath (HDEVINFO set, const GUID& interfaceGuid)
    {
        alignas (SP_DEVICE_INTERFACE_DETAIL_DATA_A) char record[detailRecordSize];
        for (DWORD member = 0; member < 4; ++member)
        {
            SP_DEVICE_INTERFACE_DATA data {};
            data.cbSize = sizeof (data);
            if (! SetupDiEnumDeviceInterfaces (set, nullptr, &interfaceGuid, member, &data))
                break;

            auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_A*> (record);
            detail->cbSize = deviceInterfaceDetailHeaderSize;
            if (! SetupDiGetDeviceInterfaceDetailA (set, &data, detail, detailRecordSize, nullptr, nullptr))
                break;

            const std::string path (detail->DevicePath);
            if (path.find ("\\pal") != std::string::npos)
                return path;
        }
        return {};
    }

    bool DiceDriverManagerWin::isPathPresent (const std::string& path) const
    {
        for (const auto& guid : m_guids)
        {
            InfoSet info { SetupDiGetClassDevsA (&guid, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE) };
            if (info.set != INVALID_DEVICE_INFO_SET && findPalInterfacePath (info.set, guid) == path)
                return true;
        }
        return false;
    }

    bool DiceDriverManagerWin::rescan()
    {
        bool changed = false;
        m_openFailed = false;
        for (auto it = m_rootDrivers.begin(); it != m_rootDrivers.end();)
        {
            auto& root = *it;
            // A driver that went and came back under the same path before this rescan has
            // dropped the old connection: that root driver is replaced as well.
            if (isPathPresent (root->path()) && ! root->hasLostConnection())
            {
                ++it;
                continue;
            }
            trace::info (traceRootDriverGone);
            root->close();
            it = m_rootDrivers.erase (it);
            changed = true;
        }

        for (const auto& guid : m_guids)
        {
            InfoSet info { SetupDiGetClassDevsA (&guid, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE) };
            if (info.set == INVALID_DEVICE_INFO_SET)
                continue;
            if (const auto path = findPalInterfacePath (info.set, guid); ! path.empty())
                changed = addRootDriver (path) || changed;
        }
        trace::verbose (traceRescan, { changed ? 1u : 0u });
        scheduleOpenRetry();
        return changed;
    }

    void DiceDriverManagerWin::scheduleOpenRetry()
    {
        if (! m_openFailed)
        {
            KillTimer (m_windowHandle, openRetryTimer); // one may still be pending from before a change
            m_openRetries = 0;
            return;
        }
        if (m_openRetries >= maxOpenRetries)
        {
            trace::warning (traceOpenRetriesExhausted);
            return;
        }
        const UINT delay = firstOpenRetryMs << m_openRetries;
        ++m_openRetries;
        trace::verbose (traceOpenRetryScheduled, { delay });
        SetTimer (m_windowHandle, openRetryTimer, delay, nullptr);
    }

    bool DiceDriverManagerWin::addRootDriver (const std::string& path)
    {
        for (const auto& root : m_rootDrivers)
            if (root->path() == path)
                return false;

        try
        {
            auto root = std::make_shared<DiceRootDriverWin> (m_delegate, path);
            // A driver that drops its connection without its interface leaving: the next
            // rescan replaces the root driver, and its devices leave with the old one.
            root->setConnectionLostHandler ([window = m_windowHandle] { PostMessageA (window, WM_DEVICECHANGE, DBT_DEVICEREMOVECOMPLETE, 0); });
            root->open(); // finds and mounts the devices on this thread
            m_rootDrivers.push_back (std::move (root));
            trace::info (traceRootDriverAdded);
            return true;
        }
        catch (const std::exception&)
        {
            // Tried again a little later, and at the next device change.
            trace::error (traceRootDriverFailed);
            m_openFailed = true;
            return false;
        }
    }

    void DiceDriverManagerWin::stop()
    {
        trace::info (traceStop);
        if (m_state.exchange (StoppedState) == StoppedState)
            return;

        if (m_thread.joinable())
        {
            for (auto handle : m_notifications)
                UnregisterDeviceNotification (handle);
            m_notifications.clear();
            // Not under the manager mutex: the window procedure may be waiting for it.
            PostMessageA (m_windowHandle, WM_QUIT, 0, 0);
            m_thread.join();
        }
        tearDownWindow();
        closeRootDrivers(); // those the window thread has not closed (it never ran, or failed)
    }

    void DiceDriverManagerWin::closeRootDrivers()
    {
        std::lock_guard lock (m_mutex);
        for (auto& root : m_rootDrivers)
            root->close();
        m_rootDrivers.clear();
    }
} // namespace Pal
