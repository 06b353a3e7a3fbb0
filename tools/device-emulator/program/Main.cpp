#include "emulator/Emulator.h"

#include <cstdio>

int main()
{
    std::fputs ("kestrane-device-emulator: no device models yet\n", stderr);
    return 1;
}
