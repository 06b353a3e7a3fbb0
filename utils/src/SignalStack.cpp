#include "utils/SignalStack.h"

#include <sys/mman.h>
#include <unistd.h>

namespace utils
{
AlternateSignalStack::AlternateSignalStack() noexcept
{
    const auto page = static_cast<std::size_t> (::sysconf (_SC_PAGESIZE));
    const auto total = size + page;

    // A guard page below: a handler that outgrows its stack faults instead of writing over
    // whatever lies beneath.
    void* mapped = ::mmap (nullptr, total, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);

    if (mapped == MAP_FAILED)
        return;

    if (::mprotect (mapped, page, PROT_NONE) != 0)
    {
        ::munmap (mapped, total);
        return;
    }

    stack_t stack {};
    stack.ss_sp = static_cast<char*> (mapped) + page;
    stack.ss_size = size;

    if (::sigaltstack (&stack, &previous) != 0)
    {
        ::munmap (mapped, total);
        return;
    }

    memory = mapped;
    mappedSize = total;
}

AlternateSignalStack::~AlternateSignalStack()
{
    if (memory == nullptr)
        return;

    // SS_DISABLE among the previous flags: a thread that had none gets none again.
    ::sigaltstack (&previous, nullptr);
    ::munmap (memory, mappedSize);
}
} // namespace utils
