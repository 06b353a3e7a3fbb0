#include "PalImpl/PalTrace.h"

namespace Pal::trace
{
    namespace
    {
        // The library's version, traced when a controller has enabled it at load time.
        constexpr std::uint64_t versionNumbers[] = { 4, 119, 13, 15 };

        struct LibraryProvider
        {
            platform::trace::Provider provider { "KestranePal", "{DEADBEEF-DEAD-BEEF-0007-FEEDFACEBEEF}" };

            LibraryProvider()
            {
                provider.write (platform::trace::LevelInformation,
                                versionFlag,
                                1,
                                { versionNumbers[0], versionNumbers[1], versionNumbers[2], versionNumbers[3] });
            }
        };

        // Registered when the library loads, unregistered when it unloads.
        LibraryProvider libraryProvider;
    } // namespace

    platform::trace::Provider& provider()
    {
        return libraryProvider.provider;
    }
} // namespace Pal::trace
