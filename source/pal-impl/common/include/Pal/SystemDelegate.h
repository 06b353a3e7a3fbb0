#pragma once

#include "Pal/PalExport.h"

#include <memory>

namespace Pal
{
    class Device;

    // Implemented by the client; told of devices as they arrive and leave. Must outlive
    // the system object it was given to.
    class PAL_API SystemDelegate
    {
    public:
        SystemDelegate();
        SystemDelegate (const SystemDelegate&);
        SystemDelegate& operator= (const SystemDelegate&);
        virtual ~SystemDelegate();

        virtual void deviceAdded (std::shared_ptr<Device> device);
        virtual void deviceRemoved (std::shared_ptr<Device> device);
        virtual bool supportsUsb();
        // By default: the maker's built-in product ids, and every id of the form 0x82xx.
        virtual bool supportsUsbDevice (unsigned productId);
    };
} // namespace Pal
