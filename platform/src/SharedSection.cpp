/*
 * Creates memory sections in anonymous files, maps them again at the address their creator got,
 * and counts the users of a mapping. The constructor writes a header with that address and the
 * size; mapSharedSection reads it from a descriptor and asks for the same address, so an absolute
 * address means the same in both mappings. Neither touches the table behind retain, release and
 * find: a section can be found there only between its first retain and its last release.
 */
#include "platform/SharedSection.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform
{
    namespace
    {
        // Whether the mapping that starts at this address is of the file with this inode.
        bool mappedHere (std::uint64_t address, ino_t inode)
        {
            FILE* maps = std::fopen ("/proc/self/maps", "r");
            if (maps == nullptr)
                return false;
            bool found = false;
            char line[512];
            while (! found && std::fgets (line, sizeof (line), maps) != nullptr)
            {
                unsigned long long start = 0, end = 0, offset = 0, node = 0;
                char permissions[8] {}, device[32] {};
                // A match needs both the exact start and the inode, so the same file mapped
                // elsewhere does not count.
                if (std::sscanf (line, "%llx-%llx %7s %llx %31s %llu", &start, &end, permissions, &offset, device, &node) == 6)
                    found = start == address && node == static_cast<unsigned long long> (inode);
            }
            std::fclose (maps);
            return found;
        }

        struct Mappings
        {
            struct Entry
            {
                std::uint64_t size = 0;
                int users = 0;
                // Taken from the first retain; decides whether the last release unmaps the memory
                // or only forgets the entry.
                bool owned = false;
            };
            std::mutex mutex;
            std::map<std::uint64_t, Entry> byAddress;
        };

        Mappings& mappings()
        {
            static auto* instance = new Mappings; // outlives every thread that may release one
            return *instance;
        }
    } // namespace

    SharedSection::SharedSection (std::size_t dataBytes)
    {
        const auto page = static_cast<std::size_t> (::sysconf (_SC_PAGESIZE));
        // Only the data is rounded up to whole pages: with 4096-byte pages, 5000 bytes take 8192
        // plus the header.
        const std::size_t total = sharedSectionHeaderBytes + (dataBytes + page - 1) / page * page;
        fd = ::memfd_create ("kestrane-frames", MFD_CLOEXEC);
        if (fd < 0)
            return;
        if (::ftruncate (fd, static_cast<off_t> (total)) != 0)
            return;
        void* at = ::mmap (nullptr, total, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (at == MAP_FAILED)
            return;
        base = static_cast<std::uint8_t*> (at);
        mapped = total;
        bytes = dataBytes;
        // Puts the data at the end of the section, its length rounded up to 16: 5000 bytes start
        // 5008 before the end, so at most 15 bytes follow them.
        dataOffset = total - (dataBytes + 15) / 16 * 16;
        SharedSectionHeader header {};
        std::memcpy (header.magic, sharedSectionMagic, sizeof (header.magic));
        header.address = reinterpret_cast<std::uintptr_t> (base);
        header.size = total;
        std::memcpy (base, &header, sizeof (header));
    }

    SharedSection::~SharedSection()
    {
        // Mapping and descriptor are checked separately, because the constructor can stop with a
        // descriptor but no mapping.
        if (base != nullptr)
            ::munmap (base, mapped);
        if (fd >= 0)
            ::close (fd);
    }

    SectionMapping mapSharedSection (int descriptor, std::uint64_t& address, std::uint64_t& size)
    {
        struct stat status
        {
        };
        if (::fstat (descriptor, &status) != 0 || ! S_ISREG (status.st_mode)
            || static_cast<std::uint64_t> (status.st_size) < sharedSectionHeaderBytes)
            return SectionMapping::notASection;
        SharedSectionHeader header {};
        if (::pread (descriptor, &header, sizeof (header), 0) != static_cast<ssize_t> (sizeof (header))
            || std::memcmp (header.magic, sharedSectionMagic, sizeof (header.magic)) != 0)
            return SectionMapping::notASection;
        if (header.size != static_cast<std::uint64_t> (status.st_size) || header.address == 0)
            return SectionMapping::failed;

        address = header.address;
        size = header.size;
        void* wanted = reinterpret_cast<void*> (static_cast<std::uintptr_t> (header.address));
        void* at = ::mmap (wanted, header.size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_FIXED_NOREPLACE, descriptor, 0);
        if (at == wanted)
            return SectionMapping::mapped;
        if (at != MAP_FAILED)
        {
            // A kernel without MAP_FIXED_NOREPLACE takes the address as a hint only.
            ::munmap (at, header.size);
            return SectionMapping::failed;
        }
        // EEXIST means that something already occupies part of the range. If it is this file at
        // this address, the process has the section already and no second mapping is made. errno
        // is tested first because mappedHere makes library calls that may change it.
        return errno == EEXIST && mappedHere (header.address, status.st_ino) ? SectionMapping::shared : SectionMapping::failed;
    }

    void retainSharedSection (std::uint64_t address, std::uint64_t size, bool owned)
    {
        auto& all = mappings();
        std::lock_guard<std::mutex> lock (all.mutex);
        auto& entry = all.byAddress[address];
        // A new address starts with no users, so size and ownership come from the first retain;
        // later ones only add to the count.
        if (entry.users == 0)
        {
            entry.size = size;
            entry.owned = owned;
        }
        ++entry.users;
    }

    void releaseSharedSection (std::uint64_t address)
    {
        auto& all = mappings();
        std::lock_guard<std::mutex> lock (all.mutex);
        const auto it = all.byAddress.find (address);
        // An unknown address is ignored. After two retains, the first release leaves one user and
        // returns here; the second reaches zero and drops the entry.
        if (it == all.byAddress.end() || --it->second.users > 0)
            return;
        if (it->second.owned)
            ::munmap (reinterpret_cast<void*> (static_cast<std::uintptr_t> (address)), it->second.size);
        all.byAddress.erase (it);
    }

    bool findSharedSection (std::uint64_t address, std::uint64_t& sectionAddress, std::uint64_t& sectionSize)
    {
        auto& all = mappings();
        std::lock_guard<std::mutex> lock (all.mutex);
        // This finds the first section starting above the address, so the one before it is the
        // only candidate. With a section at 0x10000 of size 0x2000, 0x11fff lies inside and
        // 0x12000 does not.
        auto it = all.byAddress.upper_bound (address);
        if (it == all.byAddress.begin())
            return false;
        --it;
        if (address - it->first >= it->second.size)
            return false;
        sectionAddress = it->first;
        sectionSize = it->second.size;
        return true;
    }
} // namespace platform
