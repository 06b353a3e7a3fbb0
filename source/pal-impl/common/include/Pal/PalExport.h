/*
 * PAL_API gives symbols default visibility where the building macro is defined.
 */
#pragma once

#if defined(KESTRANE_PAL_BUILDING)
    #define PAL_API __attribute__ ((visibility ("default")))
#else
    #define PAL_API
#endif
