/*
 * Starts the test program and exits with the Catch session's result.
 */
#include "testing/CatchSession.h"

int main (int argc, char* argv[])
{
    return testing::runCatchSession (argc, argv);
}
