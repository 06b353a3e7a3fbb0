# For scripts run with cmake -P that build a tree of their own: JOBS, when the caller gave none,
# is $KESTRANE_JOBS, else every core.
if(NOT JOBS AND DEFINED ENV{KESTRANE_JOBS})
    set(JOBS $ENV{KESTRANE_JOBS})
endif()
if(NOT JOBS)
    include(ProcessorCount)
    ProcessorCount(JOBS)
endif()
