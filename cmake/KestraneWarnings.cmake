# Strict warnings for our own sources only; JUCE's module sources are not warning-free
# under g++ 12, so the JUCE library target never gets these.
function(kestrane_set_warnings target)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Werror)
endfunction()
