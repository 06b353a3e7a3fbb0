#pragma once

// Shared frame memory between a device server and its clients. A kernel driver maps its
// frame areas into the calling process and hands out addresses valid there; here the server
// makes a memfd whose first page says at which address it is to be mapped, maps it there
// itself, and sends the descriptor with a reply. The device I/O stand-in maps every such
// descriptor it receives at that same address, so addresses in the server's records are
// valid in the client too (in the same process the existing mapping is shared).
#include <cstddef>
#include <cstdint>

namespace platform
{
    struct SharedSectionHeader
    {
        char magic[8];
        std::uint64_t address; // where the whole section (header page included) is mapped
        std::uint64_t size;    // bytes, header page included
    };

    constexpr std::size_t sharedSectionHeaderBytes = 4096;
    constexpr char sharedSectionMagic[8] = { 'K', 'S', 'S', 'E', 'C', 'T', '0', '1' };

    // A section made by a server: the descriptor to send and the data bytes after the header.
    // The data end where the mapping ends (less at most 15 bytes that keep them 16-byte
    // aligned), so that a client that bounds an area by the mapping it lies in bounds it by the
    // area's own end.
    class SharedSection
    {
    public:
        // Makes a section with this many data bytes, zero-filled; valid() tells whether it worked.
        explicit SharedSection (std::size_t dataBytes);
        ~SharedSection();

        SharedSection (const SharedSection&) = delete;
        SharedSection& operator= (const SharedSection&) = delete;

        bool valid() const noexcept { return base != nullptr; }
        int descriptor() const noexcept { return fd; }
        std::uint8_t* data() const noexcept { return base != nullptr ? base + dataOffset : nullptr; }
        std::size_t dataSize() const noexcept { return bytes; }

    private:
        int fd = -1;
        std::uint8_t* base = nullptr;
        std::size_t bytes = 0, mapped = 0, dataOffset = 0;
    };

    enum class SectionMapping
    {
        notASection, // an ordinary descriptor: left to the caller
        mapped,      // mapped by this call; release with releaseSharedSection
        shared,      // already mapped at its address in this process (by its server or another
                     // module): nothing to release
        failed       // its address is taken by something else
    };

    // Maps the section behind a descriptor at its address (the descriptor stays open).
    SectionMapping mapSharedSection (int descriptor, std::uint64_t& address, std::uint64_t& size);

    // Counts mappings of this module per address, so each is unmapped once with its last user.
    void retainSharedSection (std::uint64_t address, std::uint64_t size, bool owned);
    void releaseSharedSection (std::uint64_t address);

    // The registered section that holds this address: its address and size. False when the
    // address lies in none.
    bool findSharedSection (std::uint64_t address, std::uint64_t& sectionAddress, std::uint64_t& sectionSize);
} // namespace platform

namespace platform
{
    // An event a device server signals: a pipe whose first bytes are this magic and the u64
    // handle of an event in the client (the one the client's request named), after which every
    // byte the server writes sets that event once. The device I/O stand-in watches such a pipe
    // when a reply carries it, until the server closes it or the handle closes.
    constexpr char eventSignalMagic[8] = { 'K', 'S', 'E', 'V', 'E', 'N', 'T', '1' };
    constexpr std::size_t eventSignalHeaderBytes = 16;
} // namespace platform
