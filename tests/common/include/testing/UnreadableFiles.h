#pragma once

// What another local user or program can put at a file's name that a reader must refuse without
// hanging or filling memory: each would keep a plain read going for ever, or for gigabytes.
#include <catch2/catch.hpp>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace testing
{
enum class Unreadable
{
    fifo,
    device,
    huge,
    linkToZero
};

inline void placeUnreadable (const std::filesystem::path& path, Unreadable kind)
{
    switch (kind)
    {
        case Unreadable::fifo:
            REQUIRE (::mkfifo (path.c_str(), 0600) == 0);
            break;
        case Unreadable::device:
            // An endless source: /dev/urandom's device numbers.
            if (::mknod (path.c_str(), S_IFCHR | 0600, makedev (1, 9)) != 0)
            {
                WARN ("device nodes cannot be made here; the device is reached through a link to /dev/urandom");
                REQUIRE (::symlink ("/dev/urandom", path.c_str()) == 0);
            }
            break;
        case Unreadable::huge:
            // Sparse: four gigabytes that take no room on the disk.
            std::ofstream (path).put ('k');
            REQUIRE (::truncate (path.c_str(), off_t { 4 } << 30) == 0);
            break;
        case Unreadable::linkToZero:
            REQUIRE (::symlink ("/dev/zero", path.c_str()) == 0);
            break;
    }
}
} // namespace testing
