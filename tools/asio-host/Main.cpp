#include <cstdio>

int main()
{
    std::fputs ("asio-host: not implemented yet\n", stderr);
    return 1;
}
