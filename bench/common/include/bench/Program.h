#pragma once

// The main of a bench program: its answer to --help, and its failures reported as errors.

#include <cstdio>
#include <cstring>
#include <exception>
#include <functional>

namespace bench
{
/** True, after printing `help` (what the program measures and how to run it), when the command
    line asks for help (--help or -h). */
inline bool answersHelp (int argc, char** argv, const char* help)
{
    for (int i = 1; i < argc; ++i)
    {
        if (std::strcmp (argv[i], "--help") == 0 || std::strcmp (argv[i], "-h") == 0)
        {
            std::fputs (help, stdout);
#ifndef __OPTIMIZE__
            std::puts ("\nThis copy is built without optimisation: its figures are not the program's. Measure in an\n"
                       "optimised tree (the README's Benchmarks).");
#endif
            return true;
        }
    }

    return false;
}

/** Answers --help with `help`; otherwise returns what `body` returns. A failure `body` throws is
    printed and ends the program with 1 once the stack is unwound, so the folders and programs
    it started are cleaned up. */
inline int run (int argc, char** argv, const char* help, const std::function<int()>& body)
{
    if (answersHelp (argc, argv, help))
        return 0;

    try
    {
        return body();
    }
    catch (const std::exception& failure)
    {
        std::fprintf (stderr, "%s: %s\n", argv[0], failure.what());
        return 1;
    }
}
} // namespace bench
