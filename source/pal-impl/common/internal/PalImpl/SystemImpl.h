#pragma once

#include "Pal/System.h"
#include "PalImpl/TransportManager.h"

#include <chrono>
#include <memory>
#include <vector>

namespace Pal
{
    // The process-wide system object: owns the transport managers while it lives.
    class SystemImpl : public System
    {
    public:
        enum RunningStatus
        {
            NotInitialised = 0,
            Initialised = 1,
            Stopped = 2
        };

        explicit SystemImpl (SystemDelegate* delegate);
        ~SystemImpl() override;

        SystemImpl (const SystemImpl&) = delete;
        SystemImpl& operator= (const SystemImpl&) = delete;

        // Creates and starts the managers; the kernel-driver manager's first scan has run
        // when this returns.
        void initialise();
        void shutdown() override;

        RunningStatus runningStatus() const { return m_runningStatus; }
        SystemDelegate* delegate() const { return m_delegate; }
        const std::vector<std::shared_ptr<TransportManager>>& managers() const { return m_managers; }

    private:
        SystemDelegate* const m_delegate;
        std::vector<std::shared_ptr<TransportManager>> m_managers;
        RunningStatus m_runningStatus = NotInitialised;
    };

    // createSystem with the time a system still being torn down on another thread is waited
    // for (Pal::deadline::systemTeardown there); past it, std::runtime_error.
    std::shared_ptr<System> createSystemWithin (SystemDelegate* delegate, std::chrono::milliseconds teardownWait);
} // namespace Pal
