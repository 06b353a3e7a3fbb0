#pragma once

// The high-resolution counter: a monotonic clock counted in nanoseconds.
#include "platform/Com.h"

BOOL QueryPerformanceCounter (LARGE_INTEGER* count);
BOOL QueryPerformanceFrequency (LARGE_INTEGER* frequency);
