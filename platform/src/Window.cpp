/*
 * Carries a subset of the Win32 window and message API on Linux: window classes, message-only
 * windows, one message queue per thread, timers and device-change notifications fed by inotify. A
 * class must be registered before a window of it is created; the window then remembers the queue
 * of the thread that created it. Posting threads and the folder watchers append to that queue, and
 * GetMessageA on the owning thread takes entries out for DispatchMessageA to hand to the window
 * procedure. One mutex guards the process-wide tables and another guards each queue; no function
 * here holds both at once, so there is no lock order to keep.
 */
#include "platform/Window.h"

#include "platform/DeviceInterfacePath.h"
#include "platform/LastError.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstring>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
    using Payload = std::shared_ptr<std::vector<std::uint8_t>>;

    // The thread-local pointer in threadQueue() is the lasting owner, and windows refer to the
    // queue weakly. The mutex guards the entries and the timers, which other threads reach through
    // post() and DestroyWindow.
    struct MessageQueue
    {
        struct Entry
        {
            MSG message;
            // When set, message.lParam points into these bytes, so the two must travel together.
            Payload payload;
        };

        struct Timer
        {
            HWND window;
            UINT_PTR id;
            std::chrono::milliseconds interval;
            // On the steady clock, so a change of the wall clock neither delays nor hurries a
            // timer.
            std::chrono::steady_clock::time_point due;
        };

        std::mutex mutex;
        std::condition_variable wake;
        std::deque<Entry> entries;
        std::vector<Timer> timers;
        Payload current; // the payload of the message last taken, kept until the next one
    };

    // Creates the queue on the thread's first call. When the thread ends its reference goes, the
    // weak pointers in the window records expire, and post() starts to fail for those windows.
    std::shared_ptr<MessageQueue>& threadQueue()
    {
        thread_local auto queue = std::make_shared<MessageQueue>();
        return queue;
    }

    // The address of this record doubles as the window's HWND, so a record must stay at one
    // address while its window exists; the table holds it by unique_ptr for that.
    struct WindowRecord
    {
        std::string className;
        // Copied from the class when the window is created, so dispatching needs no class lookup.
        WNDPROC procedure = nullptr;
        LONG_PTR userData = 0;
        std::weak_ptr<MessageQueue> queue;
    };

    // Process-wide tables. Leaked on purpose: threads of other static objects may still post
    // at exit.
    struct Tables
    {
        std::mutex mutex;
        std::map<std::string, WNDPROC> classes;
        std::map<HWND, std::unique_ptr<WindowRecord>> windows;
        std::uint16_t nextAtom = 0xC000;
    };

    Tables& tables()
    {
        static auto* instance = new Tables;
        return *instance;
    }

    // The cast keeps the low 32 bits of the millisecond count, so the value wraps to 0 after about
    // 49.7 days; compare two times by unsigned subtraction.
    DWORD messageTime()
    {
        using namespace std::chrono;
        return static_cast<DWORD> (duration_cast<milliseconds> (steady_clock::now().time_since_epoch()).count());
    }

    // The message queue of a window's thread: none for an unknown window, null once that
    // thread has ended.
    std::optional<std::shared_ptr<MessageQueue>> queueOf (HWND window)
    {
        auto& t = tables();
        // Held for the lookup alone. The shared_ptr handed back keeps the queue alive after the
        // unlock, even if its thread ends meanwhile.
        std::lock_guard lock (t.mutex);
        const auto it = t.windows.find (window);
        if (it == t.windows.end())
            return std::nullopt;
        return it->second->queue.lock();
    }

    // Can be called from any thread. With a payload the lParam argument is ignored, and the
    // message carries the address of the payload's bytes instead.
    bool post (HWND window, UINT message, WPARAM wParam, LPARAM lParam, Payload payload)
    {
        const auto found = queueOf (window);
        if (! found || *found == nullptr)
            return false; // no such window, or its thread has ended
        const auto& queue = *found;

        MSG msg {};
        msg.hwnd = window;
        msg.message = message;
        msg.wParam = wParam;
        // Taken before the payload is moved into the entry. Moving the shared_ptr leaves the
        // vector where it is, so the address stays right.
        msg.lParam = payload != nullptr ? reinterpret_cast<LPARAM> (payload->data()) : lParam;
        msg.time = messageTime();
        {
            std::lock_guard lock (queue->mutex);
            queue->entries.push_back ({ msg, std::move (payload) });
        }
        // Notified after the unlock, so the woken thread need not wait for the mutex at once.
        queue->wake.notify_all();
        return true;
    }
} // namespace

ATOM RegisterClassExA (const WNDCLASSEXA* windowClass)
{
    if (windowClass == nullptr || windowClass->cbSize != sizeof (WNDCLASSEXA) || windowClass->lpszClassName == nullptr
        || windowClass->lpfnWndProc == nullptr)
    {
        SetLastError (ERROR_INVALID_PARAMETER);
        return 0;
    }
    auto& t = tables();
    std::lock_guard lock (t.mutex);
    // emplace leaves an existing entry alone, so registering a name twice fails and the first
    // procedure stays in force.
    if (! t.classes.emplace (windowClass->lpszClassName, windowClass->lpfnWndProc).second)
    {
        SetLastError (ERROR_CLASS_ALREADY_EXISTS);
        return 0;
    }
    // The first atom given is 0xC001. After 0xFFFF the 16-bit counter wraps to 0, which is below
    // 0xC000 and is set back there, so the failure value 0 is not returned for a registered class.
    if (++t.nextAtom < 0xC000)
        t.nextAtom = 0xC000;
    return t.nextAtom;
}

BOOL UnregisterClassA (LPCSTR className, HINSTANCE)
{
    auto& t = tables();
    std::lock_guard lock (t.mutex);
    if (className == nullptr || t.classes.count (className) == 0)
    {
        SetLastError (ERROR_CLASS_DOES_NOT_EXIST);
        return FALSE;
    }
    // The windows are not indexed by class, so all are scanned. One remaining window keeps its
    // class registered.
    for (const auto& [handle, record] : t.windows)
    {
        if (record->className == className)
        {
            SetLastError (ERROR_CLASS_HAS_WINDOWS);
            return FALSE;
        }
    }
    t.classes.erase (className);
    return TRUE;
}

// Creates message-only windows: the parent must be HWND_MESSAGE. The unnamed arguments are
// ignored, and no message goes to the procedure during creation.
HWND CreateWindowExA (DWORD, LPCSTR className, LPCSTR, DWORD, int, int, int, int, HWND parent, HMENU, HINSTANCE, LPVOID)
{
    if (parent != HWND_MESSAGE || className == nullptr)
    {
        SetLastError (ERROR_NOT_SUPPORTED);
        return nullptr;
    }
    auto record = std::make_unique<WindowRecord>();
    record->className = className;
    // Ties the window to the calling thread: its messages arrive there, and SetTimer and KillTimer
    // are refused on other threads.
    record->queue = threadQueue();

    auto& t = tables();
    // The class lookup and the insertion share one lock, so UnregisterClassA cannot remove the
    // class between them.
    std::lock_guard lock (t.mutex);
    const auto it = t.classes.find (className);
    if (it == t.classes.end())
    {
        SetLastError (ERROR_CLASS_DOES_NOT_EXIST);
        return nullptr;
    }
    record->procedure = it->second;
    // Read before the move below, which leaves record null.
    auto* handle = reinterpret_cast<HWND> (record.get());
    t.windows.emplace (handle, std::move (record));
    return handle;
}

// Messages already posted stay in the queue; DispatchMessageA returns 0 for those whose handle is
// no longer in the table.
BOOL DestroyWindow (HWND window)
{
    std::unique_ptr<WindowRecord> record;
    {
        auto& t = tables();
        std::lock_guard lock (t.mutex);
        const auto it = t.windows.find (window);
        if (it == t.windows.end())
        {
            SetLastError (ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        // Moved out so that the record outlives the table lock, and the queue can be locked after
        // the tables are released.
        record = std::move (it->second);
        t.windows.erase (it);
    }
    // Null when the creating thread has ended; its timers went with the queue.
    if (auto queue = record->queue.lock())
    {
        std::lock_guard lock (queue->mutex);
        std::erase_if (queue->timers, [window] (const MessageQueue::Timer& timer) { return timer.window == window; });
    }
    return TRUE;
}

BOOL IsWindow (HWND window)
{
    auto& t = tables();
    std::lock_guard lock (t.mutex);
    return t.windows.count (window) != 0 ? TRUE : FALSE;
}

LONG_PTR SetWindowLongPtrA (HWND window, int index, LONG_PTR value)
{
    auto& t = tables();
    std::lock_guard lock (t.mutex);
    const auto it = t.windows.find (window);
    if (it == t.windows.end() || index != GWLP_USERDATA)
    {
        SetLastError (it == t.windows.end() ? ERROR_INVALID_WINDOW_HANDLE : ERROR_INVALID_PARAMETER);
        return 0;
    }
    // The previous value may itself be 0, so a caller tells success from failure by the last
    // error, which must therefore be cleared here.
    SetLastError (ERROR_SUCCESS);
    const auto previous = it->second->userData;
    it->second->userData = value;
    return previous;
}

LONG_PTR GetWindowLongPtrA (HWND window, int index)
{
    auto& t = tables();
    std::lock_guard lock (t.mutex);
    const auto it = t.windows.find (window);
    if (it == t.windows.end() || index != GWLP_USERDATA)
    {
        SetLastError (it == t.windows.end() ? ERROR_INVALID_WINDOW_HANDLE : ERROR_INVALID_PARAMETER);
        return 0;
    }
    return it->second->userData;
}

// Blocks until there is something to deliver. Returns -1 for arguments it does not support
// (filters or a particular window), FALSE for WM_QUIT and TRUE for other messages.
BOOL GetMessageA (MSG* message, HWND window, UINT filterMin, UINT filterMax)
{
    if (message == nullptr || window != nullptr || filterMin != 0 || filterMax != 0)
    {
        SetLastError (ERROR_INVALID_PARAMETER);
        return -1;
    }
    auto queue = threadQueue();
    std::unique_lock lock (queue->mutex);
    // Frees the payload of the previous message. A window procedure that needs data behind lParam
    // after the next GetMessageA call must copy it.
    queue->current.reset();
    for (;;)
    {
        if (! queue->entries.empty())
        {
            auto entry = std::move (queue->entries.front());
            queue->entries.pop_front();
            *message = entry.message;
            queue->current = std::move (entry.payload);
            return message->message == WM_QUIT ? FALSE : TRUE;
        }

        // Posted messages first; a timer that is due comes only when none is waiting.
        const auto next = std::min_element (queue->timers.begin(), queue->timers.end(), [] (const auto& a, const auto& b) { return a.due < b.due; });
        if (next == queue->timers.end())
        {
            // Releases the mutex while asleep. Waking proves nothing, as it can be spurious, so
            // the loop looks at the entries and timers afresh.
            queue->wake.wait (lock);
            continue;
        }
        const auto now = std::chrono::steady_clock::now();
        if (next->due > now)
        {
            // A posted message ends this wait early and is then delivered before the timer.
            queue->wake.wait_until (lock, next->due);
            continue;
        }
        // Counted from now and not from the missed due time, so late periods merge. A 10 ms timer
        // served 35 ms late gives one WM_TIMER, and the next is due 10 ms later.
        next->due = now + next->interval;
        *message = MSG {};
        message->hwnd = next->window;
        message->message = WM_TIMER;
        message->wParam = next->id;
        message->time = messageTime();
        return TRUE;
    }
}

BOOL TranslateMessage (const MSG*)
{
    return FALSE; // no keyboard messages here
}

LRESULT DispatchMessageA (const MSG* message)
{
    if (message == nullptr)
        return 0;
    WNDPROC procedure = nullptr;
    {
        auto& t = tables();
        std::lock_guard lock (t.mutex);
        const auto it = t.windows.find (message->hwnd);
        // Also the way out for messages without a window, such as the one from PostQuitMessage.
        if (it == t.windows.end())
            return 0;
        // Copied out so that the call below runs without the lock. The procedure may itself
        // create, destroy or query windows, and the mutex is not recursive.
        procedure = it->second->procedure;
    }
    return procedure (message->hwnd, message->message, message->wParam, message->lParam);
}

BOOL PostMessageA (HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (! post (window, message, wParam, lParam, nullptr))
    {
        // An ended owner thread is reported the same way as an unknown handle.
        SetLastError (ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    return TRUE;
}

// Appends WM_QUIT behind what is already waiting, so earlier messages are still delivered. No
// wake-up is needed: the queue is the calling thread's own, and that thread cannot be asleep in
// GetMessageA while it runs this.
void PostQuitMessage (int exitCode)
{
    auto queue = threadQueue();
    MSG msg {};
    msg.message = WM_QUIT;
    msg.wParam = static_cast<WPARAM> (exitCode);
    msg.time = messageTime();
    std::lock_guard lock (queue->mutex);
    queue->entries.push_back ({ msg, nullptr });
}

LRESULT DefWindowProcA (HWND, UINT, WPARAM, LPARAM)
{
    return 0;
}

namespace
{
    // The queue of a window of the calling thread, or null with the last error set.
    std::shared_ptr<MessageQueue> ownQueueOf (HWND window)
    {
        auto queue = queueOf (window);
        if (! queue)
        {
            SetLastError (ERROR_INVALID_WINDOW_HANDLE);
            return nullptr;
        }
        // If the window's thread has ended the pointer is null, which differs from the caller's
        // queue, so that case is refused here too.
        if (*queue != threadQueue())
        {
            SetLastError (ERROR_ACCESS_DENIED);
            return nullptr;
        }
        return std::move (*queue);
    }
} // namespace

// Supports timers delivered as WM_TIMER to a window of the calling thread; a callback, a null
// window or an id of 0 is refused.
UINT_PTR SetTimer (HWND window, UINT_PTR id, UINT elapse, TIMERPROC procedure)
{
    if (window == nullptr || id == 0 || procedure != nullptr)
    {
        SetLastError (ERROR_INVALID_PARAMETER);
        return 0;
    }
    auto queue = ownQueueOf (window);
    if (queue == nullptr)
        return 0;

    // As on Windows, intervals below 10 ms are raised to 10 ms.
    const auto interval = std::chrono::milliseconds (std::max<UINT> (elapse, 10));
    {
        std::lock_guard lock (queue->mutex);
        // Setting a timer again with the same window and id replaces it and restarts its
        // countdown, so a pair occurs at most once in the list.
        std::erase_if (queue->timers, [&] (const MessageQueue::Timer& timer) { return timer.window == window && timer.id == id; });
        queue->timers.push_back ({ window, id, interval, std::chrono::steady_clock::now() + interval });
    }
    queue->wake.notify_all();
    return id;
}

// WM_TIMER is made inside GetMessageA and does not wait among the entries, so no leftover tick of
// this timer follows once it is removed.
BOOL KillTimer (HWND window, UINT_PTR id)
{
    auto queue = ownQueueOf (window);
    if (queue == nullptr)
        return FALSE;

    std::lock_guard lock (queue->mutex);
    if (std::erase_if (queue->timers, [&] (const MessageQueue::Timer& timer) { return timer.window == window && timer.id == id; }) == 0)
    {
        SetLastError (ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return TRUE;
}

// Watches the folders of one interface class: the device-interface directory (for the class
// folder), the class folder (for instance folders) and every instance folder (for
// interfaces). Each change becomes a device-change message to the window.
struct DeviceNotifyStandIn
{
    HWND window = nullptr;
    GUID classGuid {};
    // Names the class folder beneath root, and is the first component of each path announced.
    std::string guidText;
    std::filesystem::path root;
    int inotifyFd = -1;
    // An eventfd that becomes readable when the destructor wants the thread to leave poll().
    int stopFd = -1;
    // Maps inotify watch descriptors to their folders. Filled before the thread starts and touched
    // by that thread alone afterwards, so it has no lock.
    std::map<int, std::filesystem::path> watches;
    std::thread thread;

    // A rename into a folder counts as an arrival and a rename out of it as a removal, as handle()
    // reads these bits.
    static constexpr std::uint32_t watchMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF;

    // Signals, joins, then closes: the thread polls both descriptors, so they must stay open until
    // it has ended. An object without thread or descriptors, as returned for a refused folder,
    // passes each test untouched.
    ~DeviceNotifyStandIn()
    {
        if (thread.joinable())
        {
            const std::uint64_t one = 1;
            [[maybe_unused]] auto written = ::write (stopFd, &one, sizeof (one));
            thread.join();
        }
        if (inotifyFd >= 0)
            ::close (inotifyFd);
        if (stopFd >= 0)
            ::close (stopFd);
    }

    // inotify gives the same descriptor for a folder already watched, so a repeat overwrites its
    // entry. On failure nothing is recorded, which registration uses to detect an unwatchable
    // root.
    void watch (const std::filesystem::path& folder)
    {
        const int wd = ::inotify_add_watch (inotifyFd, folder.c_str(), watchMask | IN_ONLYDIR);
        if (wd >= 0)
            watches[wd] = folder;
    }

    // The depth of the folder decides what the name stands for: under root the class itself, in
    // the class folder an instance, and deeper an interface. For name "x" in root/guidText/inst
    // the components are guidText, "inst" and "x".
    std::string pathFor (const std::filesystem::path& folder, const std::string& name) const
    {
        namespace di = platform::deviceinterface;
        const auto classFolder = root / guidText;
        if (folder == root)
            return di::enumeratedPath ({ guidText, "", "" });
        if (folder == classFolder)
            return di::enumeratedPath ({ guidText, name, "" });
        return di::enumeratedPath ({ guidText, folder.filename().string(), name });
    }

    void announce (bool arrival, const std::string& path)
    {
        // Header, path and terminating NUL. With the name at offset 28, a path of 50 characters
        // gives 79. The buffer is never smaller than the whole struct, while dbcc_size keeps the
        // exact figure.
        const auto size = offsetof (DEV_BROADCAST_DEVICEINTERFACE_A, dbcc_name) + path.size() + 1;
        auto payload = std::make_shared<std::vector<std::uint8_t>> (std::max (size, sizeof (DEV_BROADCAST_DEVICEINTERFACE_A)), 0);
        DEV_BROADCAST_DEVICEINTERFACE_A header {};
        header.dbcc_size = static_cast<DWORD> (size);
        header.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
        header.dbcc_classguid = classGuid;
        std::memcpy (payload->data(), &header, offsetof (DEV_BROADCAST_DEVICEINTERFACE_A, dbcc_name));
        std::memcpy (payload->data() + offsetof (DEV_BROADCAST_DEVICEINTERFACE_A, dbcc_name), path.c_str(), path.size() + 1);
        // The 0 is replaced by the payload's address in post(). If the window is gone, the message
        // is dropped and its payload freed.
        post (window, WM_DEVICECHANGE, arrival ? DBT_DEVICEARRIVAL : DBT_DEVICEREMOVECOMPLETE, 0, std::move (payload));
    }

    // Watches the class folder and its instance folders as far as they exist; announces
    // what is already there when the folders were created before their watch.
    void watchClassFolder (bool announceExisting)
    {
        namespace di = platform::deviceinterface;
        const auto classFolder = root / guidText;
        std::error_code error;
        // A missing class folder is no error: the watch on root reports its creation, and handle()
        // then calls this again.
        if (! std::filesystem::is_directory (classFolder, error))
            return;
        // Watched before it is listed. A folder created in between then shows up in the listing,
        // as an event, or both; the reverse order could miss it.
        watch (classFolder);
        for (const auto& instance : std::filesystem::directory_iterator (classFolder, error))
        {
            if (! instance.is_directory (error) || ! di::isValidName (instance.path().filename().string()))
                continue;
            watchInstanceFolder (instance.path(), announceExisting);
        }
    }

    void watchInstanceFolder (const std::filesystem::path& folder, bool announceExisting)
    {
        namespace di = platform::deviceinterface;
        watch (folder);
        if (! announceExisting)
            return;
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator (folder, error))
            if (di::isValidName (entry.path().filename().string()))
                announce (true, pathFor (folder, entry.path().filename().string()));
    }

    // Runs on the watcher thread. Turns one event into watches and announcements according to the
    // folder it came from.
    void handle (const inotify_event& event)
    {
        namespace di = platform::deviceinterface;
        // The kernel sends this once a watch is gone, for instance after its folder was deleted;
        // the descriptor must not keep pointing at the old path.
        if (event.mask & IN_IGNORED)
        {
            watches.erase (event.wd);
            return;
        }
        const auto it = watches.find (event.wd);
        // Events about the watched folder itself, such as IN_DELETE_SELF, carry no name and end
        // here.
        if (it == watches.end() || event.len == 0)
            return;
        const auto folder = it->second;
        const std::string name = event.name;
        const bool created = (event.mask & (IN_CREATE | IN_MOVED_TO)) != 0;
        const bool removed = (event.mask & (IN_DELETE | IN_MOVED_FROM)) != 0;
        if (! created && ! removed)
            return;

        const auto classFolder = root / guidText;
        if (folder == root)
        {
            // Root holds the folders of other interface classes too; those are not this
            // registration's concern.
            if (name != guidText)
                return;
            if (created)
                watchClassFolder (true);
            else
                announce (false, pathFor (root, ""));
            return;
        }
        if (! di::isValidName (name))
            return; // a socket being set up, or something else of no interest
        // The new folder may have been filled before its watch existed, so its present content is
        // announced here, ahead of the folder itself.
        if (folder == classFolder && created && (event.mask & IN_ISDIR))
            watchInstanceFolder (classFolder / name, true);
        announce (created, pathFor (folder, name));
    }

    void run()
    {
        // Aligned because the bytes are read in place as inotify_event.
        alignas (inotify_event) char buffer[8192];
        for (;;)
        {
            // Waits without a time limit for either a folder change or the stop signal.
            pollfd fds[2] = { { inotifyFd, POLLIN, 0 }, { stopFd, POLLIN, 0 } };
            if (::poll (fds, 2, -1) < 0)
            {
                if (errno == EINTR)
                    continue;
                return;
            }
            // Tested before reading, so events still pending at shutdown are dropped.
            if (fds[1].revents != 0)
                return;
            const auto length = ::read (inotifyFd, buffer, sizeof (buffer));
            if (length <= 0)
            {
                // The descriptor is non-blocking: finding nothing to read leads back to poll(),
                // not to the end of the thread.
                if (length < 0 && (errno == EINTR || errno == EAGAIN))
                    continue;
                return;
            }
            for (char* at = buffer; at < buffer + length;)
            {
                const auto* event = reinterpret_cast<const inotify_event*> (at);
                handle (*event);
                // Records vary in length, as the name follows the fixed part. With 16 fixed bytes
                // and len 16, the next one starts 32 bytes on.
                at += sizeof (inotify_event) + event->len;
            }
        }
    }
};

HDEVNOTIFY RegisterDeviceNotificationA (HANDLE recipient, LPVOID filter, DWORD flags)
{
    const auto* broadcast = static_cast<const DEV_BROADCAST_DEVICEINTERFACE_A*> (filter);
    // The size must reach up to dbcc_name at least; the name itself is not read from the filter.
    if (broadcast == nullptr || flags != DEVICE_NOTIFY_WINDOW_HANDLE || broadcast->dbcc_devicetype != DBT_DEVTYP_DEVICEINTERFACE
        || broadcast->dbcc_size < offsetof (DEV_BROADCAST_DEVICEINTERFACE_A, dbcc_name))
    {
        SetLastError (ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto* window = static_cast<HWND> (recipient);
    if (! IsWindow (window))
    {
        SetLastError (ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }

    auto notify = std::make_unique<DeviceNotifyStandIn>();
    notify->window = window;
    notify->classGuid = broadcast->dbcc_classguid;
    char text[40] {};
    platform::guidToString (broadcast->dbcc_classguid, text, sizeof (text));
    notify->guidText = text;
    notify->root = platform::deviceinterface::directory();

    // Nothing arrives from a folder that is refused: the caller goes on without devices.
    if (platform::deviceinterface::checkFolder (notify->root, true).refused())
        return notify.release();
    // From here a failing return destroys notify, whose destructor closes whichever descriptor was
    // opened.
    notify->inotifyFd = ::inotify_init1 (IN_CLOEXEC | IN_NONBLOCK);
    notify->stopFd = ::eventfd (0, EFD_CLOEXEC);
    if (notify->inotifyFd < 0 || notify->stopFd < 0)
    {
        SetLastError (ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    // Root comes before the class folder, so a class folder created between the two steps still
    // raises an event.
    notify->watch (notify->root);
    if (notify->watches.empty())
    {
        SetLastError (ERROR_PATH_NOT_FOUND);
        return nullptr;
    }
    // What is there already is not announced: the caller enumerates it.
    notify->watchClassFolder (false);
    // Started last, since from now on the watches belong to the thread. The raw pointer stays
    // valid because the destructor joins before the object goes.
    notify->thread = std::thread ([raw = notify.get()] { raw->run(); });
    return notify.release();
}

// Waits for the watcher thread to end, so nothing more is posted through this handle after the
// return. Messages already queued remain, each with its own payload.
BOOL UnregisterDeviceNotification (HDEVNOTIFY handle)
{
    if (handle == nullptr)
    {
        SetLastError (ERROR_INVALID_HANDLE);
        return FALSE;
    }
    delete handle;
    return TRUE;
}
