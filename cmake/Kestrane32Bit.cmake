# How this machine runs 32-bit programs. Some kernels build them fine but refuse to execute
# them (no IA-32 emulation); there qemu-i386 (Debian's qemu-user) runs them instead.
#
#   kestrane_find_32bit_runner()
#
# Builds and runs a tiny 32-bit program, natively first and then under qemu-i386, and sets:
#   KESTRANE_32BIT_RUN_MODE     "native", "emulator" or "none"
#   KESTRANE_32BIT_LAUNCHER     what goes before a 32-bit program's path (empty natively)
#   KESTRANE_32BIT_SKIP_REASON  why 32-bit programs cannot run here (mode "none" only)
#
# The option KESTRANE_RUN32_UNDER_EMULATOR skips the native run, so the emulator path can be
# exercised where 32-bit programs also run natively. Nothing is cached: a kernel or package
# that changes is seen at the next configure.
option(KESTRANE_RUN32_UNDER_EMULATOR "Run 32-bit test programs under qemu-i386 even where they run natively" OFF)

# "status <status>: <first line of the error output>", to explain a probe that did not run.
function(kestrane_describe_failure out status error)
    string(REGEX REPLACE "\n.*" "" first_line "${error}")
    set(text "status ${status}")
    if(first_line)
        string(APPEND text ": ${first_line}")
    endif()
    set(${out} "${text}" PARENT_SCOPE)
endfunction()

function(kestrane_find_32bit_runner)
    set(dir "${CMAKE_BINARY_DIR}/CMakeFiles/kestrane-probe32")
    set(probe "${dir}/probe32")
    file(WRITE "${dir}/probe.cpp"
        "#include <cstdio>\n"
        "int main() { std::puts (sizeof (void*) == 4 ? \"probe32 ran\" : \"not 32-bit\"); return sizeof (void*) == 4 ? 0 : 1; }\n")
    try_compile(built "${dir}/build"
        SOURCES "${dir}/probe.cpp"
        COMPILE_DEFINITIONS -m32
        LINK_OPTIONS -m32
        COPY_FILE "${probe}"
        OUTPUT_VARIABLE build_log)

    set(mode none)
    set(launcher "")
    set(reason "")

    if(NOT built)
        set(reason "the compiler did not build the 32-bit probe program")
    else()
        set(native_error "not tried (KESTRANE_RUN32_UNDER_EMULATOR is ON)")
        if(NOT KESTRANE_RUN32_UNDER_EMULATOR)
            execute_process(COMMAND "${probe}" RESULT_VARIABLE status OUTPUT_VARIABLE output
                ERROR_VARIABLE error TIMEOUT 60)
            if(status EQUAL 0 AND output MATCHES "probe32 ran")
                set(mode native)
            else()
                kestrane_describe_failure(native_error "${status}" "${error}")
            endif()
        endif()

        if(mode STREQUAL "none")
            find_program(KESTRANE_QEMU_I386 qemu-i386)
            if(NOT KESTRANE_QEMU_I386)
                set(reason "this kernel does not run 32-bit programs (${native_error}) and qemu-i386 is not installed (Debian package qemu-user)")
            else()
                execute_process(COMMAND "${KESTRANE_QEMU_I386}" "${probe}" RESULT_VARIABLE status
                    OUTPUT_VARIABLE output ERROR_VARIABLE error TIMEOUT 60)
                if(status EQUAL 0 AND output MATCHES "probe32 ran")
                    set(mode emulator)
                    set(launcher "${KESTRANE_QEMU_I386}")
                else()
                    kestrane_describe_failure(qemu_error "${status}" "${error}")
                    set(reason "neither this kernel (${native_error}) nor ${KESTRANE_QEMU_I386} (${qemu_error}) runs 32-bit programs")
                endif()
            endif()
        endif()
    endif()

    if(KESTRANE_RUN32_UNDER_EMULATOR AND NOT mode STREQUAL "emulator")
        message(FATAL_ERROR "KESTRANE_RUN32_UNDER_EMULATOR is ON, but ${reason}")
    endif()

    if(mode STREQUAL "native")
        message(STATUS "32-bit test programs: run natively")
    elseif(mode STREQUAL "emulator")
        message(STATUS "32-bit test programs: run under ${launcher}")
    else()
        message(WARNING "32-bit test programs are built but skipped: ${reason}")
    endif()

    set(KESTRANE_32BIT_RUN_MODE "${mode}" PARENT_SCOPE)
    set(KESTRANE_32BIT_LAUNCHER "${launcher}" PARENT_SCOPE)
    set(KESTRANE_32BIT_SKIP_REASON "${reason}" PARENT_SCOPE)
endfunction()
