#include "PalImpl/SystemImpl.h"
#include "PalImpl/Deadlines.h"
#include "PalImpl/DiceDriverManagerWin.h"
#include "PalImpl/LibraryThread.h"
#include "PalImpl/PalTrace.h"

#include <cassert>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace Pal
{
    namespace
    {
        enum TraceId : std::uint32_t
        {
            traceCreateSystem = 1,
            traceExistingSystem,
            traceInitialiseBegin,
            traceInitialiseEnd,
            traceDestroyBegin,
            traceDestroyEnd,
            traceShutdown,
            traceManagerStopFailed,
            traceTeardownTooLong
        };

        // createSystem's state. Creation is serialised, and waits for a system that is still
        // being torn down on another thread: two systems would fight over the same driver
        // interfaces. Leaked on purpose: systems may be released during static destruction.
        struct Registry
        {
            std::mutex creation;
            std::mutex mutex;
            std::condition_variable tornDown;
            std::weak_ptr<System> current;
            int living = 0; // SystemImpl objects constructed and not yet fully destroyed
        };

        Registry& registry()
        {
            static auto* instance = new Registry;
            return *instance;
        }
    } // namespace

    std::shared_ptr<TransportManager> createTransportManager (int index, SystemDelegate* delegate)
    {
        std::shared_ptr<TransportManager> manager;
        switch (index)
        {
            case KernelDriverTransport:
                manager = DiceDriverManagerWin::create (delegate);
                break;
            case UsbTransport:
                manager = std::make_shared<USBManager> (delegate);
                break;
            default:
                return nullptr;
        }
        try
        {
            manager->start();
        }
        catch (const std::exception& e)
        {
            throw std::runtime_error (std::string ("Error creating transport manager: ") + e.what());
        }
        return manager;
    }

    SystemImpl::SystemImpl (SystemDelegate* delegate)
        : m_delegate (delegate)
    {
        auto& r = registry();
        std::lock_guard lock (r.mutex);
        ++r.living;
    }

    namespace
    {
        void stopManagers (std::vector<std::shared_ptr<TransportManager>>& managers)
        {
            for (auto& manager : managers)
            {
                try
                {
                    manager->stop();
                }
                catch (...)
                {
                    trace::error (traceManagerStopFailed);
                }
            }
            managers.clear();
        }

        void countTornDown()
        {
            auto& r = registry();
            {
                std::lock_guard lock (r.mutex);
                --r.living;
            }
            r.tornDown.notify_all();
        }
    } // namespace

    SystemImpl::~SystemImpl()
    {
        trace::info (traceDestroyBegin);
        m_runningStatus = Stopped;
        if (onLibraryThread)
        {
            // Released inside a delegate callback: stopping here would wait for the very
            // thread that is running. The managers stop on a thread of their own; a new
            // system waits until they have.
            std::thread ([managers = std::move (m_managers)]() mutable {
                stopManagers (managers);
                countTornDown();
            })
                .detach();
            trace::info (traceDestroyEnd);
            return;
        }
        stopManagers (m_managers);
        trace::info (traceDestroyEnd);
        countTornDown();
    }

    void SystemImpl::initialise()
    {
        trace::info (traceInitialiseBegin);
        assert (m_runningStatus == NotInitialised && "m_runningStatus == NotInitialised");
        assert (m_delegate != nullptr && "m_delegate != nullptr");

        if (auto manager = createTransportManager (KernelDriverTransport, m_delegate))
            m_managers.push_back (std::move (manager));
        if (m_delegate->supportsUsb())
            if (auto manager = createTransportManager (UsbTransport, m_delegate))
                m_managers.push_back (std::move (manager));

        m_runningStatus = Initialised;
        trace::info (traceInitialiseEnd);
    }

    void SystemImpl::shutdown()
    {
        // The teardown happens when the last reference goes.
        trace::warning (traceShutdown);
    }

    std::shared_ptr<System> System::createSystem (SystemDelegate* delegate)
    {
        return createSystemWithin (delegate, deadline::systemTeardown);
    }

    std::shared_ptr<System> createSystemWithin (SystemDelegate* delegate, std::chrono::milliseconds teardownWait)
    {
        assert (delegate != nullptr && "delegate");
        trace::info (traceCreateSystem);

        auto& r = registry();
        // Held throughout, so that concurrent first calls give one system. The system's
        // destructor never takes it: a teardown on another thread can finish meanwhile.
        std::lock_guard creating (r.creation);
        {
            std::unique_lock lock (r.mutex);
            if (auto existing = r.current.lock())
            {
                trace::info (traceExistingSystem);
                return existing;
            }
            // A teardown ends within its exchanges' deadlines unless a client callback of it
            // hangs; then this fails rather than hanging the caller too.
            if (! r.tornDown.wait_for (lock, teardownWait, [&] { return r.living == 0; }))
            {
                trace::error (traceTeardownTooLong);
                throw std::runtime_error ("The previous system is still being shut down");
            }
        }

        auto system = std::make_shared<SystemImpl> (delegate);
        system->initialise(); // on failure the system is freed and the current one stays as it was

        std::lock_guard lock (r.mutex);
        r.current = system;
        return system;
    }
} // namespace Pal
