# Strict warnings for our own sources only; JUCE's module sources are not warning-free
# under g++ 12, so the JUCE library target never gets these.
#
# g++ 12's -Wrestrict, -Warray-bounds, -Wstringop-overread and -Wstringop-overflow fire on
# libstdc++'s own string and vector code when optimising (known false positives;
# `"e" + std::to_string (i)` is enough), and -Wdangling-pointer on juce::ListenerList, whose
# iterator registers itself with the list for the length of a call; they are left out of
# optimised builds.
function(kestrane_set_warnings target)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Werror
        $<$<AND:$<CXX_COMPILER_ID:GNU>,$<NOT:$<CONFIG:Debug>>>:-Wno-restrict -Wno-array-bounds -Wno-stringop-overread -Wno-stringop-overflow -Wno-dangling-pointer>)
endfunction()
