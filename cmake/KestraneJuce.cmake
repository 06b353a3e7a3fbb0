# JUCE's modules, compiled once each, in two static libraries:
#
#   juce-core  juce_core and juce_cryptography: all the device side (tavik, ada) may link
#   juce-gui   the message loop, graphics and GUI modules, for the layers with windows;
#              it links juce-core
#
# JUCE's module targets are INTERFACE libraries that carry their sources and pull in the
# modules they depend on, so linking two of them from two libraries would compile the shared
# ones twice. Each library here takes only its own modules' sources, include folders,
# definitions and system libraries.
set(KESTRANE_JUCE_CORE_MODULES juce_core juce_cryptography)
set(KESTRANE_JUCE_GUI_MODULES
    juce_events
    juce_data_structures
    juce_graphics
    juce_gui_basics
    juce_gui_extra
    juce_analytics)

# kestrane_add_juce_library(<target> <modules...>)
function(kestrane_add_juce_library target)
    add_library(${target} STATIC)
    foreach(module IN LISTS ARGN)
        get_target_property(module_sources juce::${module} INTERFACE_SOURCES)
        target_sources(${target} PRIVATE ${module_sources})
        target_include_directories(${target} SYSTEM
            PUBLIC $<TARGET_PROPERTY:juce::${module},INTERFACE_INCLUDE_DIRECTORIES>)
        target_compile_definitions(${target}
            PUBLIC $<TARGET_PROPERTY:juce::${module},INTERFACE_COMPILE_DEFINITIONS>)
        # The module's system libraries, without the other modules it names.
        get_target_property(module_links juce::${module} INTERFACE_LINK_LIBRARIES)
        if(module_links)
            list(FILTER module_links EXCLUDE REGEX "^juce_")
            target_link_libraries(${target} PUBLIC ${module_links})
        endif()
    endforeach()
    target_compile_options(${target} PRIVATE -w)
endfunction()

kestrane_add_juce_library(juce-core ${KESTRANE_JUCE_CORE_MODULES})
target_link_libraries(juce-core
    PUBLIC
        juce::pkgconfig_JUCE_CURL_LINUX_DEPS
        Threads::Threads
        ${CMAKE_DL_LIBS})
target_compile_definitions(juce-core
    PUBLIC
        JUCE_STANDALONE_APPLICATION=1
        JUCE_GLOBAL_MODULE_SETTINGS_INCLUDED=1
        JUCE_WEB_BROWSER=0
        JUCE_USE_CURL=1
        JUCE_LOAD_CURL_SYMBOLS_LAZILY=0
        JUCE_DISPLAY_SPLASH_SCREEN=0
        JUCE_REPORT_APP_USAGE=0
        JUCE_MODAL_LOOPS_PERMITTED=1
        JUCE_STRICT_REFCOUNTEDPOINTER=1
        $<$<CONFIG:Debug>:DEBUG=1>
        $<$<CONFIG:Debug>:_DEBUG=1>
        $<$<NOT:$<CONFIG:Debug>>:NDEBUG=1>)

kestrane_add_juce_library(juce-gui ${KESTRANE_JUCE_GUI_MODULES})
target_link_libraries(juce-gui PUBLIC juce-core juce::pkgconfig_JUCE_IMG_LINUX_DEPS)
# Pictures go to the X server in the request, not through shared memory: the server answers
# every shared-memory picture with an event, one per changed area of the window, and those
# woke the message thread two to three times a frame while the meters moved, where one frame
# is one wake. The areas a frame sends are small (a meter's moving edge); a whole window is a
# few megabytes, which a local server takes in a few milliseconds.
target_compile_definitions(juce-gui PUBLIC JUCE_USE_XSHM=0)

# The one library's former name, for branches written before the split: it is the GUI set.
add_library(juce-modules ALIAS juce-gui)
