# Device metadata packed at build time.
#
#   kestrane_pack_metadata(<document.json> <output> [SYMBOL [namespace::]name] [MINIFY]
#                          [ALLOW_PROBLEMS])
#
# Runs kestrane-metadata-pack on the document (relative to the current source folder) and
# writes <output> (relative to the current binary folder): the packed text a device serves, or,
# with SYMBOL, a C++ header that defines it as `inline constexpr char name[]`, for programs
# that link no JUCE (the emulator). List <output> among a target's sources so it is made before
# the target builds. The build fails when the document is not a JSON object, does not fit the
# device's 16-bit size, or has broken app-space members (unless ALLOW_PROBLEMS).
#
# A tree built with other flags (the sanitizer trees) sets KESTRANE_METADATA_PACK to the main
# tree's packer: it is a build tool, and building it would build the protocol and JUCE too.
set(KESTRANE_METADATA_PACK "" CACHE FILEPATH "A kestrane-metadata-pack program to use instead of building one")

function(kestrane_pack_metadata document output)
    cmake_parse_arguments(ARG "MINIFY;ALLOW_PROBLEMS" "SYMBOL" "" ${ARGN})

    get_filename_component(document "${document}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
    get_filename_component(output "${output}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_BINARY_DIR}")

    set(options)
    if(ARG_SYMBOL)
        list(APPEND options --symbol "${ARG_SYMBOL}")
    endif()
    if(ARG_MINIFY)
        list(APPEND options --minify)
    endif()
    if(ARG_ALLOW_PROBLEMS)
        list(APPEND options --allow-problems)
    endif()

    set(packer kestrane-metadata-pack)
    if(KESTRANE_METADATA_PACK)
        set(packer "${KESTRANE_METADATA_PACK}")
    endif()

    add_custom_command(
        OUTPUT "${output}"
        COMMAND ${packer} "${document}" "${output}" ${options}
        DEPENDS ${packer} "${document}"
        COMMENT "Packing device metadata ${document}"
        VERBATIM)
endfunction()
