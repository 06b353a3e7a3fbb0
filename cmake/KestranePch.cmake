# Precompiled JUCE headers. Reading JUCE's module headers is most of what compiling one of the
# project's sources costs (about 3 s of 6 for a widget), so the targets that include them
# share one precompiled copy: one for the targets with windows (juce_gui_basics) and one for
# the device side (juce_core), each for libraries (-fPIC) and for programs (-fPIE), which the
# compiler keeps apart. Each build tree (the main one, each sanitizer's, the release one) makes
# its own with its own flags. The holders carry only JUCE's definitions, so a target's own
# definitions never make the copy unusable; one that does (-Winvalid-pch, an error under the
# project's warnings) is found at once.
#
#   kestrane_use_juce_pch(<target> GUI|CORE)
#
# KESTRANE_PCH=OFF builds without them (the fuzz tree, whose compiler checks the definitions of
# every target against the copy's).
option(KESTRANE_PCH "Share precompiled JUCE headers among the project's targets" ON)

set(KESTRANE_PCH_GUI_HEADER <juce_gui_basics/juce_gui_basics.h>)
set(KESTRANE_PCH_CORE_HEADER <juce_core/juce_core.h>)

# kestrane-pch-<gui|core>-<library|program>: made on first use, built only when a target uses it.
function(kestrane_pch_holder kind type out_name)
    set(name kestrane-pch-${kind}-${type})
    set(${out_name} ${name} PARENT_SCOPE)
    if(TARGET ${name})
        return()
    endif()

    set(source ${PROJECT_BINARY_DIR}/kestrane-pch/${name}.cpp)
    if(type STREQUAL "program")
        file(WRITE ${source} "int main() { return 0; }\n")
        add_executable(${name} EXCLUDE_FROM_ALL ${source})
    else()
        file(WRITE ${source} "int kestranePchHolder = 0;\n")
        add_library(${name} STATIC EXCLUDE_FROM_ALL ${source})
    endif()

    string(TOUPPER ${kind} upper)
    if(kind STREQUAL "gui")
        target_link_libraries(${name} PRIVATE juce-gui)
    else()
        target_link_libraries(${name} PRIVATE juce-core)
    endif()
    kestrane_set_warnings(${name})
    target_precompile_headers(${name} PRIVATE ${KESTRANE_PCH_${upper}_HEADER})
endfunction()

function(kestrane_use_juce_pch target kind)
    if(NOT KESTRANE_PCH)
        return()
    endif()
    string(TOLOWER ${kind} kind)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "EXECUTABLE")
        kestrane_pch_holder(${kind} program holder)
    else()
        kestrane_pch_holder(${kind} library holder)
    endif()
    target_precompile_headers(${target} REUSE_FROM ${holder})
endfunction()
