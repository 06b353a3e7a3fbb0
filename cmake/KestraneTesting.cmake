# The X server of the tests that open windows: a screen of their own. It keeps running when its
# last client leaves: a server that resets then drops the connections still being set up, so a
# test that closes one display and opens the next at once (or a program that starts as another
# ends) would find no display now and then.
set(KESTRANE_XVFB_RUN xvfb-run -a -s "-screen 0 1280x1024x24 -noreset")

# Layer test programs: one Catch2 program per layer, each one CTest test with its label.
#
#   kestrane_add_layer_test(<name> LABEL <label> SOURCES <files...>
#                           [LINK <targets...>] [XVFB] [TIMEOUT <seconds>]
#                           [ARGS <test spec...>] [PCH GUI|CORE])
#
# XVFB runs the program under xvfb-run for tests that open windows. ARGS choose the cases the
# CTest test runs (Catch2 test specs, e.g. "[notifier]"); by default it runs them all. PCH
# compiles the sources with JUCE's headers precompiled (cmake/KestranePch.cmake).
function(kestrane_add_layer_test name)
    cmake_parse_arguments(ARG "XVFB" "LABEL;TIMEOUT;PCH" "SOURCES;LINK;ARGS" ${ARGN})

    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE kestrane-catch-main ${ARG_LINK})
    kestrane_set_warnings(${name})
    if(ARG_PCH)
        kestrane_use_juce_pch(${name} ${ARG_PCH})
    endif()

    set(command $<TARGET_FILE:${name}>)
    if(ARG_XVFB)
        set(command ${KESTRANE_XVFB_RUN} $<TARGET_FILE:${name}>)
    endif()

    add_test(NAME ${name} COMMAND ${command} ${ARG_ARGS} --use-colour no)
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT 600)
    endif()
    set_tests_properties(${name} PROPERTIES LABELS "${ARG_LABEL}" TIMEOUT ${ARG_TIMEOUT})
endfunction()

# A layer test program built with a sanitizer and run, in the tree build/sanitize-<sanitizer>
# that every test of that sanitizer shares (so they run one at a time). The tree builds only what
# the program links. Label "sanitizers"; a high cost starts them first, as they take longest.
# XVFB runs the program (not the build) under xvfb-run, for programs that open windows.
#
#   kestrane_add_sanitized_test(<name> SANITIZER <address|thread> TARGET <test program>
#                               [XVFB] [ARGS <program arguments...>])
function(kestrane_add_sanitized_test name)
    cmake_parse_arguments(ARG "XVFB" "SANITIZER;TARGET" "ARGS" ${ARGN})

    set(launcher "")
    if(ARG_XVFB)
        set(launcher ${KESTRANE_XVFB_RUN})
    endif()

    file(RELATIVE_PATH folder ${CMAKE_BINARY_DIR} ${CMAKE_CURRENT_BINARY_DIR})
    add_test(NAME ${name}
        COMMAND ${CMAKE_COMMAND}
            -DSOURCE=${PROJECT_SOURCE_DIR}
            -DBINARY=${CMAKE_BINARY_DIR}/sanitize-${ARG_SANITIZER}
            -DSANITIZER=${ARG_SANITIZER}
            -DGENERATOR=${CMAKE_GENERATOR}
            -DPACKER=$<TARGET_FILE:kestrane-metadata-pack>
            -DTARGET=${ARG_TARGET}
            -DPROGRAM=${folder}/${ARG_TARGET}
            "-DARGS=${ARG_ARGS}"
            "-DLAUNCHER=${launcher}"
            -P ${PROJECT_SOURCE_DIR}/tests/asio/RunSanitized.cmake)
    set_tests_properties(${name} PROPERTIES
        LABELS sanitizers
        TIMEOUT 2400
        COST 1000
        RESOURCE_LOCK sanitize-${ARG_SANITIZER})
endfunction()

# A CTest test that only reports why it cannot run: CTest counts it as skipped, and the test
# command prints the reason (CTest itself hides a skipped test's output).
#
#   kestrane_add_skipped_test(<name> <reason> [<test property> <value>...])
function(kestrane_add_skipped_test name reason)
    add_test(NAME ${name} COMMAND sh -c "echo \"$1 skipped: $2\"; exit 77" sh ${name} "${reason}")
    set_tests_properties(${name} PROPERTIES SKIP_RETURN_CODE 77 ${ARGN})
endfunction()
