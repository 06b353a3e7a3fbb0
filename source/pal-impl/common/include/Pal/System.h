#pragma once

#include "Pal/PalExport.h"

#include <memory>

namespace Pal
{
    class SystemDelegate;

    // The process-wide system object. It lives while any shared pointer to it lives;
    // dropping the last one stops the transports.
    class PAL_API System
    {
    public:
        System();
        System (const System&);
        System& operator= (const System&);
        virtual ~System();

        virtual void shutdown() = 0;

        // Returns the living system, or creates and starts one with this delegate. Returns
        // after the first device scan: every device present has been offered by then.
        static std::shared_ptr<System> createSystem (SystemDelegate* delegate);
    };
} // namespace Pal
