#pragma once

#include "platform/WinTypes.h"

// Suspends the calling thread for the given number of milliseconds.
void Sleep (DWORD milliseconds);
