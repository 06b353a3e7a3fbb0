# Builds one test program (and the modules and programs it runs) with one sanitizer in a build
# tree of its own, then runs it. Called by CTest with SOURCE, BINARY, SANITIZER, GENERATOR,
# TARGET, PROGRAM (its path inside the tree), ARGS (a list) for the program, and PACKER (the
# calling tree's metadata packer, so that this tree builds no JUCE for it); LAUNCHER (a command
# the program runs under, such as xvfb-run) and JOBS (else $KESTRANE_JOBS, else every core) are
# optional.
if(NOT EXISTS "${PACKER}")
    message(FATAL_ERROR "${PACKER} is missing: build the main tree first (scripts/build.sh)")
endif()

# g++ 12 warns of maybe-uninitialised values it cannot prove at -O1 with the instrumentation.
# Line tables are all a report needs; full debug info only slows the build. The project's own
# targets take these; JUCE builds with the main tree's flags (see the top CMakeLists.txt).
set(flags "-fsanitize=${SANITIZER} -fno-omit-frame-pointer -O1 -g1 -Wno-maybe-uninitialized")
execute_process(
    COMMAND ${CMAKE_COMMAND} -S ${SOURCE} -B ${BINARY} -G ${GENERATOR}
        -DCMAKE_BUILD_TYPE=Debug
        "-DKESTRANE_INSTRUMENT_FLAGS=${flags}"
        -DCMAKE_C_FLAGS=
        -DCMAKE_CXX_FLAGS=
        -DCMAKE_C_FLAGS_DEBUG=-g
        -DCMAKE_CXX_FLAGS_DEBUG=-g
        "-DCMAKE_EXE_LINKER_FLAGS=-fsanitize=${SANITIZER}"
        "-DCMAKE_SHARED_LINKER_FLAGS=-fsanitize=${SANITIZER}"
        "-DCMAKE_MODULE_LINKER_FLAGS=-fsanitize=${SANITIZER}"
        "-DKESTRANE_METADATA_PACK=${PACKER}"
        -DKESTRANE_BUILD_PAL32=OFF
    RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "configuring the ${SANITIZER} tree failed")
endif()

include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/ScriptJobs.cmake)
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BINARY} --target ${TARGET} --parallel ${JOBS} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "building the ${SANITIZER} tests failed")
endif()

# Leak checking is off: each unloaded driver module leaves its process-wide singletons,
# which are never freed by design (they outlive the threads that use them).
set(ENV{ASAN_OPTIONS} "detect_leaks=0:abort_on_error=0")
set(ENV{TSAN_OPTIONS} "halt_on_error=1:second_deadlock_stack=1:suppressions=${CMAKE_CURRENT_LIST_DIR}/tsan.supp")
execute_process(COMMAND ${LAUNCHER} ${BINARY}/${PROGRAM} ${ARGS} WORKING_DIRECTORY ${BINARY} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "${TARGET} failed under the ${SANITIZER} sanitizer (${status})")
endif()
