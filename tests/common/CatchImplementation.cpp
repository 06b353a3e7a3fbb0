/*
 * Builds Catch2's implementation without its own main, and runs one session on the given
 * arguments.
 */
#define CATCH_CONFIG_RUNNER
#include <catch2/catch.hpp>

#include "testing/CatchSession.h"

namespace testing
{
int runCatchSession (int argc, const char* const* argv)
{
    Catch::Session session;
    return session.run (argc, argv);
}
} // namespace testing
