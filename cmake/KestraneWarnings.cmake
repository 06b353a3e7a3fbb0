# Strict warnings for our own sources only; JUCE's module sources are not warning-free
# under g++ 12, so the JUCE library target never gets these.
#
# g++ 12's -Wrestrict fires on libstdc++'s own string concatenation when optimising
# (a known false positive), so it is left out of optimised builds.
function(kestrane_set_warnings target)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Werror
        $<$<AND:$<CXX_COMPILER_ID:GNU>,$<NOT:$<CONFIG:Debug>>>:-Wno-restrict>)
endfunction()
