#pragma once

#include "Pal/PalExport.h"

namespace Pal
{
    // Implemented by the client, one per device. Every callback arrives on a library
    // thread (window or notification thread), except firmwareProgress, which runs on the
    // thread that called the memory operation.
    class PAL_API DeviceDelegate
    {
    public:
        enum class FirmwareOperation
        {
            Erase = 0,
            Write = 1,
            Read = 2,
            Verify = 3
        };

        DeviceDelegate();
        DeviceDelegate (const DeviceDelegate&);
        DeviceDelegate& operator= (const DeviceDelegate&);
        virtual ~DeviceDelegate();

        virtual void mount();
        virtual void unmount();
        virtual void firmwareProgress (unsigned percent, FirmwareOperation operation);
        virtual void sampleRateChanged();
        virtual void clockSourceChanged();
        virtual void clockLockChanged();
        virtual void bufferSizeChanged();
        // bits: the pending notification mask with only the user bits 21 to 31 kept.
        virtual void userDcpReceived (unsigned bits);
    };
} // namespace Pal
