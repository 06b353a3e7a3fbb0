// Started by resource-bench: finds every translation by name and reads all its bytes, then
// prints the monotonic clock, so the parent can time process start to the last byte read.
// With --baseline it prints the clock at once: the cost of starting a process at all.
#include <orbisel/EmbeddedResources.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <initializer_list>

int main (int argc, char** argv)
{
    std::uint64_t checksum = 0;

    if (argc < 2 || std::strcmp (argv[1], "--baseline") != 0)
    {
        for (const auto* name : { "brazilianportuguese_strings", "chinese_strings", "czech_strings", "dutch_strings", "finnish_strings", "french_strings", "german_strings", "italian_strings", "japanese_strings", "korean_strings", "polish_strings", "portuguese_strings", "spanish_strings", "swedish_strings" })
        {
            int size = 0;
            const auto* data = orbisel::resources::findEmbeddedResource (name, size);

            if (data == nullptr)
                return 1;

            for (int i = 0; i < size; ++i)
                checksum += static_cast<unsigned char> (data[i]);
        }
    }

    timespec now {};
    clock_gettime (CLOCK_MONOTONIC, &now);
    std::printf ("%lld %llu\n",
                 static_cast<long long> (now.tv_sec) * 1000000000LL + now.tv_nsec,
                 static_cast<unsigned long long> (checksum));
    return 0;
}
