#pragma once

#include <csignal>
#include <cstddef>

namespace utils
{
/** A stack of the calling thread's own for signal handlers, for as long as this object lives.

    A handler installed with SA_ONSTACK then runs even when the thread's own stack has
    overflowed, which is when a crash report most needs room to be written. Make it on the
    thread it serves, and let it go on that thread: the thread's previous alternate stack, if
    it had one, comes back. A thread on which it cannot be made keeps what it had. */
class AlternateSignalStack
{
public:
    AlternateSignalStack() noexcept;
    ~AlternateSignalStack();

    AlternateSignalStack (const AlternateSignalStack&) = delete;
    AlternateSignalStack& operator= (const AlternateSignalStack&) = delete;

    bool isInstalled() const noexcept
    {
        return memory != nullptr;
    }

    /** Room for a handler that writes a file and walks the stack, with its buffers. */
    static constexpr std::size_t size = 256 * 1024;

private:
    void* memory = nullptr;
    std::size_t mappedSize = 0;
    stack_t previous {};
};
} // namespace utils
