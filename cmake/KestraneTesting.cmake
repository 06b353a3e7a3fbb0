# Layer test programs: one Catch2 program per layer, each one CTest test with its label.
#
#   kestrane_add_layer_test(<name> LABEL <label> SOURCES <files...>
#                           [LINK <targets...>] [XVFB] [TIMEOUT <seconds>])
#
# XVFB runs the program under xvfb-run for tests that open windows.
function(kestrane_add_layer_test name)
    cmake_parse_arguments(ARG "XVFB" "LABEL;TIMEOUT" "SOURCES;LINK" ${ARGN})

    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE kestrane-catch-main ${ARG_LINK})
    kestrane_set_warnings(${name})

    set(command $<TARGET_FILE:${name}>)
    if(ARG_XVFB)
        set(command xvfb-run -a -s "-screen 0 1280x1024x24" $<TARGET_FILE:${name}>)
    endif()

    add_test(NAME ${name} COMMAND ${command} --use-colour no)
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT 600)
    endif()
    set_tests_properties(${name} PROPERTIES LABELS "${ARG_LABEL}" TIMEOUT ${ARG_TIMEOUT})
endfunction()

# A layer test program built with a sanitizer and run, in the tree build/sanitize-<sanitizer>
# that every test of that sanitizer shares (so they run one at a time). Label "sanitizers".
#
#   kestrane_add_sanitized_test(<name> SANITIZER <address|thread> TARGET <test program>
#                               [ARGS <program arguments...>])
function(kestrane_add_sanitized_test name)
    cmake_parse_arguments(ARG "" "SANITIZER;TARGET" "ARGS" ${ARGN})

    file(RELATIVE_PATH folder ${CMAKE_BINARY_DIR} ${CMAKE_CURRENT_BINARY_DIR})
    add_test(NAME ${name}
        COMMAND ${CMAKE_COMMAND}
            -DSOURCE=${PROJECT_SOURCE_DIR}
            -DBINARY=${CMAKE_BINARY_DIR}/sanitize-${ARG_SANITIZER}
            -DSANITIZER=${ARG_SANITIZER}
            -DGENERATOR=${CMAKE_GENERATOR}
            -DTARGET=${ARG_TARGET}
            -DPROGRAM=${folder}/${ARG_TARGET}
            "-DARGS=${ARG_ARGS}"
            -P ${PROJECT_SOURCE_DIR}/tests/asio/RunSanitized.cmake)
    set_tests_properties(${name} PROPERTIES
        LABELS sanitizers
        TIMEOUT 2400
        RESOURCE_LOCK sanitize-${ARG_SANITIZER})
endfunction()
