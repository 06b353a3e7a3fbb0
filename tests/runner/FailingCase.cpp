#include <catch2/catch.hpp>

// Hidden: runs only when selected by its tag, to prove that a failing case makes the
// process exit non-zero.
TEST_CASE ("Self-test runner check", "[.runner-check]")
{
    FAIL ("This case fails on purpose");
}
