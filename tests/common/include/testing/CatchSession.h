#pragma once

namespace testing
{
/** Runs one Catch2 session over the given arguments (the first is the program's path).
    Answers 1 when registering the cases raised errors, the command-line parse result when the
    framework rejects an argument (no case runs then), and otherwise the run's result.
    Catch2 allows one session per process. */
int runCatchSession (int argc, const char* const* argv);
} // namespace testing
