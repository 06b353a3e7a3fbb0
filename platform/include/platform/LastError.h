#pragma once

#include "platform/WinTypes.h"

// The calling thread's last error, with the Windows numeric codes.
DWORD GetLastError();
void SetLastError (DWORD error);
