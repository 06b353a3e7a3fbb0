# Configures and builds the fuzz tree with clang, then runs every fuzzer for SECONDS on a
# scratch copy of its seeds. Called by CTest (and fuzz/run.sh) with SOURCE, BINARY,
# GENERATOR, CLANGXX, SECONDS and ARTIFACTS (where a crashing input is saved); JOBS (else
# $KESTRANE_JOBS, else every core) is optional: it builds with that many jobs and runs that
# many fuzzers at a time. Prints "fuzz skipped: <why>" when this machine
# cannot build a fuzzer.
cmake_minimum_required(VERSION 3.22) # a fuzzer without a dictionary leaves an empty field
if(NOT CLANGXX OR NOT EXISTS "${CLANGXX}")
    message("fuzz skipped: clang++ is not installed (Debian packages clang and libclang-rt-dev)")
    return()
endif()
get_filename_component(clang_dir "${CLANGXX}" DIRECTORY)
string(REGEX REPLACE "\\+\\+" "" clang_name "${CLANGXX}")
get_filename_component(clang_name "${clang_name}" NAME)

# libFuzzer ships apart from clang itself: say so instead of failing the build.
set(check_dir "${BINARY}/libfuzzer-check")
file(MAKE_DIRECTORY "${check_dir}")
file(WRITE "${check_dir}/check.cpp"
    "#include <cstddef>\n#include <cstdint>\n"
    "extern \"C\" int LLVMFuzzerTestOneInput (const std::uint8_t*, std::size_t) { return 0; }\n")
execute_process(
    COMMAND "${CLANGXX}" -fsanitize=fuzzer,address,undefined check.cpp -o check
    WORKING_DIRECTORY "${check_dir}"
    RESULT_VARIABLE status OUTPUT_QUIET ERROR_VARIABLE error)
if(NOT status EQUAL 0)
    string(REGEX REPLACE "\n.*" "" error "${error}")
    message("fuzz skipped: ${CLANGXX} cannot link a fuzzer (${error}); install libclang-rt-dev")
    return()
endif()

# Line tables are all a report needs; full debug info only slows the build. The project's own
# targets and juce-core take these (fuzz/CMakeLists.txt); JUCE's window and graphics modules,
# which no fuzzer exercises, build plainly, without debug information.
set(flags "-fsanitize=address,undefined -fno-sanitize-recover=undefined -fsanitize=fuzzer-no-link -fno-omit-frame-pointer -O1 -g1")
execute_process(
    COMMAND ${CMAKE_COMMAND} -S ${SOURCE} -B ${BINARY} -G ${GENERATOR}
        -DCMAKE_BUILD_TYPE=Debug
        -DCMAKE_C_COMPILER=${clang_dir}/${clang_name}
        -DCMAKE_CXX_COMPILER=${CLANGXX}
        "-DKESTRANE_INSTRUMENT_FLAGS=${flags}"
        -DCMAKE_C_FLAGS=
        -DCMAKE_CXX_FLAGS=
        -DCMAKE_C_FLAGS_DEBUG=
        -DCMAKE_CXX_FLAGS_DEBUG=
        "-DCMAKE_EXE_LINKER_FLAGS=-fsanitize=address,undefined"
        "-DCMAKE_SHARED_LINKER_FLAGS=-fsanitize=address,undefined"
        -DKESTRANE_FUZZ=ON
        -DKESTRANE_PCH=OFF
        -DKESTRANE_BUILD_PAL32=OFF
        -DBUILD_TESTING=OFF
    RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "configuring the fuzz tree failed")
endif()

include(${CMAKE_CURRENT_LIST_DIR}/../cmake/ScriptJobs.cmake)
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BINARY} --target fuzzers --parallel ${JOBS} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "building the fuzzers failed")
endif()

file(STRINGS "${BINARY}/fuzz/fuzzers.txt" fuzzers)
if(NOT fuzzers)
    message(FATAL_ERROR "the fuzz tree defines no fuzzer")
endif()

file(MAKE_DIRECTORY "${ARTIFACTS}")
set(logs "${BINARY}/logs")
file(MAKE_DIRECTORY "${logs}")

# The fuzzers run side by side, JOBS at a time, each writing to a log of its own; a batch
# ends when its last fuzzer has (they all run for the same time). Each gets the same time
# whatever the number of cores, so a finding does not depend on the machine.
set(failed "")
set(batch_names "")
set(batch_commands "")

# Runs the batch and reports each fuzzer's figures, or the end of its log when it failed.
macro(run_batch)
    if(batch_names)
        execute_process(${batch_commands} RESULTS_VARIABLE results)
        foreach(name IN LISTS batch_names)
            list(POP_FRONT results status)
            file(STRINGS "${logs}/${name}.log" figures REGEX "^(Done [0-9]+ runs|stat::(average_exec_per_sec|peak_rss_mb))")
            list(JOIN figures "; " figures)
            message("${name}: ${figures}")
            if(NOT status EQUAL 0)
                list(APPEND failed "${name}")
                file(READ "${logs}/${name}.log" log)
                string(LENGTH "${log}" length)
                if(length GREATER 12000)
                    math(EXPR from "${length} - 12000")
                    string(SUBSTRING "${log}" ${from} -1 log)
                endif()
                message("${name} failed (${status}); the end of ${logs}/${name}.log:\n${log}")
            endif()
        endforeach()
        set(batch_names "")
        set(batch_commands "")
    endif()
endmacro()

foreach(line IN LISTS fuzzers)
    string(REPLACE "|" ";" fields "${line}")
    list(GET fields 0 program)
    list(GET fields 1 dictionary)
    list(GET fields 2 seeds)
    string(REPLACE "," ";" seeds "${seeds}")
    get_filename_component(name "${program}" NAME)

    # A scratch corpus: the fuzzer adds to it, and nothing committed changes.
    set(corpus "${BINARY}/corpus/${name}")
    file(REMOVE_RECURSE "${corpus}")
    file(MAKE_DIRECTORY "${corpus}")
    foreach(seed IN LISTS seeds)
        file(GLOB inputs LIST_DIRECTORIES false "${seed}/*")
        if(inputs)
            file(COPY ${inputs} DESTINATION "${corpus}")
        endif()
    endforeach()

    set(options -max_total_time=${SECONDS} -max_len=70000 -rss_limit_mb=2048 -timeout=30
        -print_final_stats=1 "-artifact_prefix=${ARTIFACTS}/${name}-")
    if(dictionary)
        list(APPEND options "-dict=${dictionary}")
    endif()

    list(JOIN seeds ", " seed_list)
    message("${name}: ${SECONDS} s from ${seed_list}")
    # sh only sends the fuzzer's output to its log: the commands of one execute_process run
    # at the same time, joined by pipes that must stay empty. (No semicolon: this is a list.)
    list(APPEND batch_commands COMMAND sh -c "exec >\"$1\" 2>&1 && shift && exec \"$@\"" fuzz-run
        "${logs}/${name}.log" "${program}" ${options} "${corpus}")
    list(APPEND batch_names "${name}")
    list(LENGTH batch_names running)
    if(running GREATER_EQUAL JOBS)
        run_batch()
    endif()
endforeach()
run_batch()

if(failed)
    message(FATAL_ERROR "fuzzers that failed: ${failed}. The input that broke each is saved under "
        "${ARTIFACTS}; once fixed, add it to the findings its test replays, named after what broke.")
endif()
