#pragma once

// Stand-ins for the Windows interfaces used by the platform library and the ASIO drivers.
// Each stand-in keeps the shape and numeric codes its callers expect.

#include "platform/DeviceInterfacePath.h"
#include "platform/DeviceIo.h"
#include "platform/Events.h"
#include "platform/Handles.h"
#include "platform/LastError.h"
#include "platform/Sleep.h"
#include "platform/Trace.h"
#include "platform/WinTypes.h"
