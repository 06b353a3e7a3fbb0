/*
 * Drives a Windows kernel driver through one overlapped handle that carries both command exchanges
 * and a pending wait for notifications. Opening gets the handle, checks the driver's API version,
 * attaches, lets the base class open and then starts the notification thread. Commands go through
 * ioctl(), which frames the request, waits for its turn and leaves the transfer and its retries to
 * deviceIoControl(). The notification thread refreshes and dispatches under m_rootMutex, which
 * close() holds while it joins that thread, so the thread tries for the mutex a limited number of
 * times instead of blocking on it.
 */
#include "PalImpl/DiceRootDriverWin.h"
#include "PalImpl/Deadlines.h"
#include "PalImpl/DiceDevice.h"
#include "PalImpl/LibraryThread.h"
#include "PalImpl/PalTrace.h"

#include "platform/DeviceIo.h"
#include "platform/Events.h"
#include "platform/LastError.h"
#include "platform/Sleep.h"

#include <chrono>
#include <cstring>
#include <stdexcept>

namespace Pal
{
    namespace
    {
        // The values run in order from 1 to 20, so an entry inserted in the middle renumbers those
        // after it; append new ones at the end.
        enum TraceId : std::uint32_t
        {
            traceOpen = 1,
            traceOpened,
            traceOpenBusy,
            traceOpenFailed,
            traceClose,
            traceIoctl,
            traceIoctlArgument,
            traceIoctlFailed,
            traceIoctlRetry,
            traceIoctlShortTransfer,
            traceNotificationWaitFailed,
            traceNotificationShort,
            traceNotificationRecord,
            traceNotificationLockRetry,
            traceNotificationLockFailed,
            traceNotificationUnknown,
            traceNotificationFailed,
            traceNotificationThreadEnd,
            traceDetachFailed,
            traceIoctlTurnTimedOut
        };

        using Clock = std::chrono::steady_clock;
        // Checked after a failed attempt, so with a pause of 200 ms between tries, opening gives
        // up shortly after 10 s, not exactly at it.
        constexpr auto openTimeout = std::chrono::seconds (10);
        constexpr DWORD openRetryMs = 200;
        // The ninth failure ends the loop before its pause, which leaves eight pauses of 10 ms:
        // roughly 80 ms of waiting in total.
        constexpr int notificationLockTries = 9;

        // Rounds down to whole milliseconds (1.9 ms gives 1) and turns a deadline already past
        // into 0, which makes the wait a mere poll. Without that clamp, -1 would convert to
        // 0xFFFFFFFF, which Windows reads as an infinite wait.
        DWORD millisecondsUntil (Clock::time_point deadline)
        {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds> (deadline - Clock::now()).count();
            return left > 0 ? static_cast<DWORD> (left) : 0;
        }
    } // namespace

    DiceRootDriverWin::DiceRootDriverWin (SystemDelegate* delegate, std::string path)
        : DiceRootDriver (delegate)
        , m_path (std::move (path))
    {
    }

    // Destroying a std::thread that is still joinable terminates the process, so the notification
    // thread has to be joined before the members go.
    DiceRootDriverWin::~DiceRootDriverWin()
    {
        close();
    }

    void DiceRootDriverWin::open()
    {
        trace::info (traceOpen);
        // Opening again starts over. The earlier thread must be joined first, because assigning to
        // m_thread while it is joinable would terminate the process.
        close();

        openHandle();
        try
        {
            // Comes before the attach, so a driver that needs a newer API is turned down before
            // any command is sent to it.
            checkVersion();
            ioctl (0, static_cast<uint16_t> (CommandCategory::RootDriver), static_cast<uint16_t> (RootCommand::Attach), nullptr, 0, nullptr, nullptr);
            DiceRootDriver::open();
        }
        catch (...)
        {
            // Nothing of a failed open stays behind: devices already offered are taken
            // back, and the handle is closed so that a later open is not refused.
            trace::error (traceOpenFailed);
            removeAllDevices();
            closeHandle();
            throw;
        }

        // Both flags are set before the thread starts: the thread stops at its first record if
        // m_opened is false, and clearing m_connectionLost any later could wipe out a loss it had
        // just reported.
        m_connectionLost = false;
        m_opened = true;
        m_thread = std::thread ([this] { notificationThread(); });
        trace::info (traceOpened);
    }

    void DiceRootDriverWin::openHandle()
    {
        const auto start = Clock::now();
        for (;;)
        {
            SetLastError (ERROR_SUCCESS);
            // Share mode 0 makes the handle exclusive, so a further open is refused while this one
            // exists. FILE_FLAG_OVERLAPPED lets a command run while the notification wait is still
            // pending on the same handle.
            HANDLE handle = CreateFileA (m_path.c_str(),
                                         GENERIC_READ | GENERIC_WRITE,
                                         0,
                                         nullptr,
                                         OPEN_ALWAYS,
                                         FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OVERLAPPED,
                                         nullptr);
            const DWORD error = GetLastError();

            // A valid handle is success whatever the last error says (opening an existing
            // object sets ERROR_ALREADY_EXISTS).
            if (handle != INVALID_HANDLE_VALUE)
            {
                m_handle = handle;
                return;
            }

            // Just these two errors count as temporary and are retried; any other, such as
            // ERROR_ACCESS_DENIED, fails the open at once.
            if (error != ERROR_GEN_FAILURE && error != ERROR_BUSY)
                throw std::runtime_error ("CreateFile error opening driver: " + std::to_string (error));
            if (Clock::now() - start > openTimeout)
                throw std::runtime_error ("Driver opening timed out");
            trace::verbose (traceOpenBusy, { error });
            Sleep (openRetryMs);
        }
    }

    void DiceRootDriverWin::checkVersion()
    {
        DriverVersionInfo info {};
        DWORD bytes = 0;
        if (! DeviceIoControl (m_handle.load(), static_cast<DWORD> (DriverIoctl::GetVersion), nullptr, 0, &info, sizeof (info), &bytes, nullptr)
            || bytes < sizeof (info))
            throw std::runtime_error ("Error requesting driver version");

        m_versionWord = info.word8;
        // The driver states the oldest API it accepts: with PalApiVersion 4, a minimum of 4 passes
        // and a minimum of 5 throws.
        if (info.minimumApi > PalApiVersion)
            throw std::runtime_error ("Driver API mismatch. PAL " + std::to_string (PalApiVersion) + " != Driver minimum "
                                      + std::to_string (info.minimumApi));
    }

    void DiceRootDriverWin::closeHandle()
    {
        // After the exchanges already waiting: each of them ends by its own deadline.
        m_commandTurn.take();
        TurnHolder command (m_commandTurn);
        // Swapping in the invalid value first means that a handle is closed once even if two
        // callers get here, and that an exchange whose turn comes later finds no handle and throws
        // in deviceIoControl().
        if (HANDLE handle = m_handle.exchange (INVALID_HANDLE_VALUE); handle != INVALID_HANDLE_VALUE)
            CloseHandle (handle);
    }

    void DiceRootDriverWin::close()
    {
        trace::info (traceClose);
        if (! isOpen())
            return;

        // Set before anything is torn down, so that the notification thread, when it ends during
        // the close, does not report a lost connection.
        m_closing = true;
        // Held until the thread has been joined. Nothing on the notification thread may therefore
        // wait for this mutex without a limit, or the join would not return.
        std::lock_guard root (m_rootMutex);
        // The client hears its devices leave while the driver is still open; devices it
        // keeps fail cleanly from then on instead of reaching a closed root driver.
        removeAllDevices();
        try
        {
            // A driver that has already gone cannot answer the detach. That failure is just
            // traced, so the handle is still closed and the thread still joined.
            ioctl (0, static_cast<uint16_t> (CommandCategory::RootDriver), static_cast<uint16_t> (RootCommand::Detach), nullptr, 0, nullptr, nullptr);
        }
        catch (const std::exception&)
        {
            trace::warning (traceDetachFailed);
        }
        closeHandle();

        if (m_thread.joinable())
        {
            // Cleared before the join, so a thread that wakes with a record at this moment leaves
            // its loop instead of handling it.
            m_opened = false;
            CancelSynchronousIo (reinterpret_cast<HANDLE> (m_thread.native_handle()));
            m_thread.join();
        }
        m_connectionLost = false; // closed on purpose
        m_closing = false;
    }

    // Sends one command and waits for its reply. Device id 0 goes with the root driver's own
    // commands, as in attach and detach. Failures are thrown, std::invalid_argument for bad
    // arguments and std::runtime_error for a failed exchange, so the return value is always 0. On
    // a throw, the caller's response and responseSize are left untouched.
    int DiceRootDriverWin::ioctl (uint64_t deviceId, uint16_t category, uint16_t opcode, const void* data, std::size_t dataSize, void* response, std::size_t* responseSize)
    {
        trace::verbose (traceIoctl, { deviceId, category, opcode, dataSize });
        const auto deadline = Clock::now() + deadline::exchange;

        auto refuse = [] (const char* text) {
            trace::error (traceIoctlArgument);
            throw std::invalid_argument (text);
        };
        if (data == nullptr && dataSize != 0)
            refuse ("Data size is non-zero, but data is null");
        if (response == nullptr && responseSize != nullptr)
            refuse ("Response size is non-zero, but response is null");
        // Together with the check before it, this demands that response and responseSize are
        // either both given or both null.
        if (response != nullptr && responseSize == nullptr)
            refuse ("Response size is zero, but response is non-null");

        // responseSize works both ways: on entry it holds the room in response, on return the
        // length named in the reply.
        const std::size_t capacity = responseSize != nullptr ? *responseSize : 0;

        std::vector<uint8_t> input (sizeof (CommandRequestHeader) + dataSize);
        const CommandRequestHeader header { deviceId, category, opcode, 0 };
        std::memcpy (input.data(), &header, sizeof (header));
        // memcpy must not be given a null pointer even for zero bytes, and data may be null when
        // dataSize is 0.
        if (dataSize > 0)
            std::memcpy (input.data() + sizeof (header), data, dataSize);

        std::vector<uint8_t> output (sizeof (CommandResponseHeader) + capacity, 0);
        wire::write (output.data(), 0, uint32_t (1));

        // The wait for the turn counts against the exchange's deadline: with the driver
        // frozen, a call queued behind others still ends within 5 s.
        if (! m_commandTurn.take (deadline))
        {
            trace::error (traceIoctlTurnTimedOut, { category, opcode });
            throw std::runtime_error ("ioctl error: DiceRootDriverWin::ioctl() timed out waiting for its turn");
        }
        // The turn is kept until the reply has been evaluated, so exchanges run one at a time.
        TurnHolder command (m_commandTurn);

        try
        {
            deviceIoControl (static_cast<DWORD> (DriverIoctl::Command), input, output, deadline);
        }
        catch (const std::exception& e)
        {
            trace::error (traceIoctlFailed, { category, opcode });
            throw std::runtime_error (std::string ("ioctl error: ") + e.what());
        }

        const auto reply = wire::read<CommandResponseHeader> (output.data());
        // A completed transfer is not yet a success: the driver can deliver a full reply whose
        // status reports that the command failed.
        if (reply.status != 0)
            throw std::runtime_error ("Device returned an error: " + std::to_string (reply.status));

        if (responseSize != nullptr)
            *responseSize = reply.length;
        // Copies the full capacity whatever length the reply names. That many bytes are there,
        // because deviceIoControl() returns only once the entire output buffer has been
        // transferred.
        if (response != nullptr && capacity > 0)
            std::memcpy (response, output.data() + sizeof (CommandResponseHeader), capacity);
        trace::verbose (traceIoctl, { deviceId, category, opcode, reply.length });
        return 0;
    }

    void DiceRootDriverWin::deviceIoControl (DWORD code, std::vector<uint8_t>& input, std::vector<uint8_t>& output, Clock::time_point deadline)
    {
        // One read is enough for the whole exchange: the caller holds the command turn, and
        // closeHandle() needs that turn before it can close the handle.
        const HANDLE handle = m_handle.load();
        if (handle == INVALID_HANDLE_VALUE)
            throw std::runtime_error ("Pal::DiceRootDriverWin::ioctl() Trying to send ioctl with invalid file handle");

        // Each pass sends the same request again, so after a short transfer the driver can see a
        // command more than once. The deadline is checked after an attempt, so at least one is
        // made.
        for (;;)
        {
            SetLastError (ERROR_SUCCESS);
            OVERLAPPED overlapped {};
            overlapped.hEvent = CreateEventA (nullptr, TRUE, FALSE, nullptr);
            const BOOL started = DeviceIoControl (handle,
                                                  code,
                                                  input.data(),
                                                  static_cast<DWORD> (input.size()),
                                                  output.data(),
                                                  static_cast<DWORD> (output.size()),
                                                  nullptr,
                                                  &overlapped);
            const DWORD error = GetLastError();
            // ERROR_IO_PENDING is the normal start of an overlapped request. A false return that
            // leaves the last error at the ERROR_SUCCESS set above is also treated as started.
            if (! started && error != ERROR_IO_PENDING && error != ERROR_SUCCESS)
            {
                CloseHandle (overlapped.hEvent);
                if (Clock::now() > deadline)
                    throw std::runtime_error ("DiceRootDriverWin::ioctl() DeviceIoControl failed fatally!");
                trace::warning (traceIoctlRetry, { error });
                continue;
            }

            DWORD transferred = 0;
            if (! GetOverlappedResultEx (handle, &overlapped, &transferred, millisecondsUntil (deadline), FALSE))
            {
                // Until the request has ended, the system may still write to overlapped and
                // output. Cancelling only asks for the end, so the blocking call that follows has
                // to confirm it before the exception frees them.
                CancelIoEx (handle, &overlapped);
                GetOverlappedResult (handle, &overlapped, &transferred, TRUE);
                CloseHandle (overlapped.hEvent);
                throw std::runtime_error ("DiceRootDriverWin::ioctl() GetOverlappedResultEx timed-out!");
            }
            CloseHandle (overlapped.hEvent);

            // Only a completely filled buffer counts: with a capacity of 64, the reply must be the
            // response header plus 64 bytes. Anything shorter is sent again until the deadline.
            if (transferred == output.size())
            {
                SetLastError (ERROR_SUCCESS);
                return;
            }

            trace::warning (traceIoctlShortTransfer, { transferred, output.size() });
            if (Clock::now() > deadline)
                throw std::runtime_error ("DiceRootDriverWin::ioctl() incomplete transfer: " + std::to_string (transferred) + " of "
                                          + std::to_string (output.size()) + " bytes");
        }
    }

    void DiceRootDriverWin::notificationThread()
    {
        LibraryThreadScope libraryThread;
        HANDLE event = CreateEventA (nullptr, TRUE, FALSE, nullptr);
        for (;;)
        {
            // Loaded anew on each pass, so once closeHandle() has swapped in the invalid value the
            // next wait fails and the loop ends.
            const HANDLE handle = m_handle.load();
            DriverNotification record {};
            OVERLAPPED overlapped {};
            overlapped.hEvent = event;
            // The event is manual-reset and shared by every pass; left signalled from the last
            // record, it would make the next wait return at once.
            ResetEvent (event);

            if (! DeviceIoControl (handle, static_cast<DWORD> (DriverIoctl::WaitNotification), nullptr, 0, &record, sizeof (record), nullptr, &overlapped))
            {
                const DWORD error = GetLastError();
                if (error == ERROR_OPERATION_ABORTED || error == ERROR_CANCELLED)
                    break;
                if (error != ERROR_IO_PENDING)
                {
                    trace::error (traceNotificationWaitFailed, { error });
                    break;
                }
            }

            DWORD transferred = 0;
            // Waits without a timeout, so an idle thread rests here. record and overlapped belong
            // to this pass and must outlive the request, which this wait ensures.
            if (! GetOverlappedResult (handle, &overlapped, &transferred, TRUE))
            {
                const DWORD error = GetLastError();
                if (error != ERROR_OPERATION_ABORTED && error != ERROR_CANCELLED)
                    trace::error (traceNotificationWaitFailed, { error });
                break;
            }

            if (transferred != sizeof (record))
            {
                trace::warning (traceNotificationShort, { transferred });
                continue;
            }

            trace::info (traceNotificationRecord, { record.type, record.value, record.deviceId });
            if (! m_opened)
                break;

            // Deferred because a blocking lock could deadlock with close(), which holds this mutex
            // while it joins this thread.
            std::unique_lock root (m_rootMutex, std::defer_lock);
            int attempt = 0;
            while (! root.try_lock())
            {
                ++attempt;
                trace::warning (traceNotificationLockRetry, { static_cast<uint64_t> (attempt) });
                if (attempt == notificationLockTries)
                    break;
                Sleep (10);
            }
            // Giving up ends the thread, and unless a close is under way that is reported as a
            // lost connection. Code that holds m_rootMutex must therefore release it well within
            // the retry time.
            if (! root.owns_lock())
            {
                trace::error (traceNotificationLockFailed);
                break;
            }

            // An exception leaving the thread function would terminate the process. A record that
            // fails is traced instead, and the loop goes on to the next one.
            try
            {
                handleNotification (record);
            }
            catch (const std::exception&)
            {
                trace::error (traceNotificationFailed, { record.type });
            }
            catch (...)
            {
                trace::error (traceNotificationFailed, { record.type });
            }
        }
        // Ended without close: the driver has gone (or stopped answering). Whoever keeps
        // this root driver is told, so that its devices leave with it.
        if (m_opened && ! m_closing)
        {
            m_connectionLost = true;
            // Runs on this thread, after the loop has released the root mutex. The handler must
            // not call close() or open() directly, since close() would then try to join the thread
            // it is running on.
            if (m_connectionLostHandler)
                m_connectionLostHandler();
        }
        trace::info (traceNotificationThreadEnd);
        CloseHandle (event);
    }

    // Called on the notification thread with the root mutex held.
    void DiceRootDriverWin::handleNotification (const DriverNotification& record)
    {
        // In each case the state is refreshed or the device informed before changes are
        // dispatched, so that the dispatch sees the new state.
        switch (static_cast<DriverNotificationType> (record.type))
        {
            case DriverNotificationType::FullRefresh:
                refreshStatus();
                refreshDevices();
                dispatchRootChanges();
                dispatchDeviceChanges();
                break;
            case DriverNotificationType::DeviceListChanged:
                refreshStatus();
                refreshDevices();
                dispatchRootChanges();
                break;
            case DriverNotificationType::StatusChanged:
                refreshStatus();
                dispatchRootChanges();
                break;
            case DriverNotificationType::DeviceNotification:
                for (auto& device : m_devices)
                {
                    if (device->deviceId() == record.deviceId)
                    {
                        device->handleNotification (record.value);
                        // Leaves the loop over the devices, not the switch: the dispatch calls
                        // below run whether or not a device matched.
                        break;
                    }
                }
                dispatchRootChanges();
                dispatchDeviceChanges();
                break;
            default:
                // An unknown type is traced and dropped without an exception, so the thread keeps
                // waiting for further records.
                trace::error (traceNotificationUnknown, { record.type });
                break;
        }
    }
} // namespace Pal
