#pragma once

namespace Pal
{
    // Marks the library's own threads (the window thread, notification threads): the ones
    // that call the client's delegates, and that a teardown must therefore not wait for
    // when the client lets the system go from inside a callback.
    inline thread_local bool onLibraryThread = false;

    struct LibraryThreadScope
    {
        LibraryThreadScope() { onLibraryThread = true; }
        ~LibraryThreadScope() { onLibraryThread = false; }
    };
} // namespace Pal
