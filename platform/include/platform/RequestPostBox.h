#pragma once

// Requests a client posts into memory it shares with a device server instead of sending them,
// for a server that looks at them on a period of its own anyway: a kernel finds a queued
// request without being woken for it, and the emulated kernel's clock picks up a stream's
// renewed waits each period in the same way. The server offers a box with the open result (a
// memfd sent with it) and names the control codes it takes; a client posts an overlapped
// request of those codes and rings (a doorbell datagram) only while the server says it is not
// picking up on its own. A server looks in the box before it handles each datagram, so a
// cancel or request sent after a post is never seen before it.
//
// One producer (the client, one thread at a time) and one consumer at a time (the server, under
// a lock of its own); indices count up and wrap. Neither side trusts the other's memory: a
// client that finds the box full sends the request as a datagram, and a server that finds more
// posts than slots, or a post longer than a slot, drops them as malformed.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>

namespace platform::postbox
{
    constexpr std::uint32_t slotCount = 16;
    constexpr std::size_t maxInputBytes = 48;
    constexpr std::size_t maxCodes = 4;
    // The doorbell datagram: {0, doorbellCode, 0}; never answered.
    constexpr std::uint32_t doorbellCode = 0xFFFFFFFE;

    struct Slot
    {
        std::uint32_t id, code, capacity, inputBytes;
        std::uint8_t input[maxInputBytes];
    };

    // The same layout for 32- and 64-bit peers.
    struct Layout
    {
        char magic[8];
        std::uint32_t codes[maxCodes];       // 0: unused
        std::atomic<std::uint32_t> pickedUp; // written by the server
        std::uint32_t reserved;
        alignas (64) std::atomic<std::uint32_t> tail; // written by the client
        alignas (64) std::atomic<std::uint32_t> head; // written by the server
        alignas (64) Slot slots[slotCount];
    };

    static_assert (sizeof (Slot) == 64);
    static_assert (offsetof (Layout, pickedUp) == 24);
    static_assert (offsetof (Layout, tail) == 64);
    static_assert (offsetof (Layout, head) == 128);
    static_assert (offsetof (Layout, slots) == 192);
    static_assert (std::atomic<std::uint32_t>::is_always_lock_free);

    // One side's mapping of a box.
    class PostBox
    {
    public:
        // A server's new box taking these codes (at most maxCodes); null when it cannot be made.
        static std::unique_ptr<PostBox> create (std::span<const std::uint32_t> codes);
        // A client's mapping of a box received as this descriptor, which it takes over; null
        // (the descriptor left open) when the descriptor is not a box.
        static std::unique_ptr<PostBox> adopt (int descriptor);

        ~PostBox();
        PostBox (const PostBox&) = delete;
        PostBox& operator= (const PostBox&) = delete;

        int descriptor() const noexcept { return fd; }

        // ---- the client -------------------------------------------------------------

        bool takes (std::uint32_t code, std::size_t inputBytes) const noexcept;

        enum class Posted
        {
            no,  // the box is full: send the request
            yes, // the server picks it up on its own
            ring // posted; the server must be rung to look
        };
        Posted post (std::uint32_t id, std::uint32_t code, std::uint32_t capacity, const void* input, std::size_t inputBytes) noexcept;

        // ---- the server -------------------------------------------------------------

        // Whether clients may leave their posts to the server's own period. Turned off, the
        // server must look in the box once more afterwards (a post may have seen it on).
        void setPickedUp (bool on) noexcept;

        using Take = std::function<void (std::uint32_t id, std::uint32_t code, std::uint32_t capacity, std::span<const std::uint8_t> input)>;
        // Hands each post, oldest first, to take; returns how many there were.
        std::size_t drain (const Take& take);

    private:
        PostBox (int descriptor, Layout* mapping) noexcept;

        int fd;
        Layout* box;
        std::uint32_t codes[maxCodes] {}; // the client's copy: the server may change the box
        std::uint32_t nextTail = 0;       // the client's own count of its posts
    };
} // namespace platform::postbox
