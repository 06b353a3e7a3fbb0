/*
 * Passes small requests from a client to a server through a ring of slots in shared memory. create
 * makes the memory file and writes the accepted codes; adopt maps a descriptor to such a file and
 * takes its own copy of them. The client asks takes, then calls post, which fills a slot and
 * advances tail; drain on the server copies slots out and advances head. Both indices keep
 * counting up and are reduced by slotCount only to pick a slot, so tail minus head is the number
 * of waiting posts. One poster is assumed, since nextTail is a plain member.
 */
#include "platform/RequestPostBox.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::postbox
{
    namespace
    {
        constexpr char magic[8] = { 'K', 'P', 'O', 'S', 'T', 'B', 'X', '1' };

        Layout* map (int descriptor)
        {
            void* mapping = ::mmap (nullptr, sizeof (Layout), PROT_READ | PROT_WRITE, MAP_SHARED, descriptor, 0);
            return mapping == MAP_FAILED ? nullptr : static_cast<Layout*> (mapping);
        }
    } // namespace

    PostBox::PostBox (int descriptor, Layout* mapping) noexcept
        : fd (descriptor)
        , box (mapping)
    {
    }

    // Owns both the mapping and the descriptor.
    PostBox::~PostBox()
    {
        ::munmap (box, sizeof (Layout));
        ::close (fd);
    }

    std::unique_ptr<PostBox> PostBox::create (std::span<const std::uint32_t> codes)
    {
        const int descriptor = ::memfd_create ("kestrane-postbox", MFD_CLOEXEC);
        if (descriptor < 0)
            return nullptr;
        Layout* mapping = nullptr;
        if (::ftruncate (descriptor, sizeof (Layout)) != 0 || (mapping = map (descriptor)) == nullptr)
        {
            ::close (descriptor);
            return nullptr;
        }
        // The file starts zero-filled: the indices and the flag are already 0.
        std::memcpy (mapping->magic, magic, sizeof (magic));
        // Codes beyond maxCodes are dropped; unused entries stay 0, which is why takes rejects
        // code 0.
        std::copy_n (codes.begin(), std::min (codes.size(), maxCodes), mapping->codes);
        return std::unique_ptr<PostBox> (new PostBox (descriptor, mapping));
    }

    // On failure the descriptor stays open and with the caller; on success the PostBox closes it.
    std::unique_ptr<PostBox> PostBox::adopt (int descriptor)
    {
        struct stat status
        {
        };
        // The size must match exactly, as touching a mapping beyond the end of its file raises
        // SIGBUS.
        if (::fstat (descriptor, &status) != 0 || ! S_ISREG (status.st_mode) || status.st_size != static_cast<off_t> (sizeof (Layout)))
            return nullptr;
        auto* mapping = map (descriptor);
        if (mapping == nullptr)
            return nullptr;
        if (std::memcmp (mapping->magic, magic, sizeof (magic)) != 0)
        {
            ::munmap (mapping, sizeof (Layout));
            return nullptr;
        }
        std::unique_ptr<PostBox> made (new PostBox (descriptor, mapping));
        // Copied so that takes does not depend on later changes to the shared memory.
        std::memcpy (made->codes, mapping->codes, sizeof (made->codes));
        made->nextTail = mapping->tail.load (std::memory_order_relaxed);
        return made;
    }

    bool PostBox::takes (std::uint32_t code, std::size_t inputBytes) const noexcept
    {
        return code != 0 && inputBytes <= maxInputBytes && std::find (std::begin (codes), std::end (codes), code) != std::end (codes);
    }

    PostBox::Posted PostBox::post (std::uint32_t id, std::uint32_t code, std::uint32_t capacity, const void* input, std::size_t inputBytes) noexcept
    {
        // The acquire pairs with the release in drain: a slot seen as free has been copied out
        // already. At slotCount waiting posts the box is full, and nothing is written.
        if (inputBytes > maxInputBytes || nextTail - box->head.load (std::memory_order_acquire) >= slotCount)
            return Posted::no;
        auto& slot = box->slots[nextTail % slotCount];
        slot.id = id;
        slot.code = code;
        slot.capacity = capacity;
        slot.inputBytes = static_cast<std::uint32_t> (inputBytes);
        if (inputBytes > 0)
            std::memcpy (slot.input, input, inputBytes);
        // Against the server turning picking up off: it stores the flag, then looks in the box;
        // this side stores the post, then looks at the flag. Both in one order (sequentially
        // consistent), one of the two sees the other.
        box->tail.store (++nextTail, std::memory_order_seq_cst);
        return box->pickedUp.load (std::memory_order_seq_cst) != 0 ? Posted::yes : Posted::ring;
    }

    void PostBox::setPickedUp (bool on) noexcept
    {
        box->pickedUp.store (on ? 1 : 0, std::memory_order_seq_cst);
    }

    std::size_t PostBox::drain (const Take& take)
    {
        auto head = box->head.load (std::memory_order_relaxed);
        const auto tail = box->tail.load (std::memory_order_seq_cst); // see post
        if (tail - head > slotCount)
        {
            // Not what a client writes: nothing in the box can be trusted.
            box->head.store (tail, std::memory_order_release);
            return 0;
        }
        std::size_t taken = 0;
        for (; head != tail; ++taken)
        {
            Slot slot;
            // Copied whole before it is checked, so the values tested below are the ones handed to
            // take.
            std::memcpy (&slot, &box->slots[head % slotCount], sizeof (slot));
            // Handed back before the post is handled: the client may fill it again at once.
            box->head.store (++head, std::memory_order_release);
            // A slot skipped here still counts in the result, because the loop step runs after
            // continue.
            if (slot.inputBytes > maxInputBytes || slot.id == 0)
                continue;
            take (slot.id, slot.code, slot.capacity, std::span<const std::uint8_t> (slot.input, slot.inputBytes));
        }
        return taken;
    }
} // namespace platform::postbox
