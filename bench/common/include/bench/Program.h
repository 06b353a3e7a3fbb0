#pragma once

// The main of a bench program: its answer to --help, and its failures reported as errors.

#include <cstdio>
#include <cstring>
#include <exception>
#include <functional>

namespace bench
{
/** Answers --help (or -h) with `help`, what the program measures and how to run it; otherwise
    returns what `body` returns. A failure `body` throws is printed and ends the program with 1
    once the stack is unwound, so the folders and programs it started are cleaned up. */
inline int run (int argc, char** argv, const char* help, const std::function<int()>& body)
{
    for (int i = 1; i < argc; ++i)
    {
        if (std::strcmp (argv[i], "--help") == 0 || std::strcmp (argv[i], "-h") == 0)
        {
            std::fputs (help, stdout);
            return 0;
        }
    }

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
