/*
 * Keeps two named Windows mutexes open, one under the plain name and one in the global namespace,
 * which spans login sessions. They are never locked: a named mutex exists while a handle to it is
 * open, so its presence is the signal.
 */
#include "orbisel/ApplicationMutex.h"

#include <platform/Handles.h>
#include <platform/Mutex.h>

namespace orbisel
{
namespace
{
    void closeIfValid (HANDLE handle)
    {
        if (handle != nullptr && handle != INVALID_HANDLE_VALUE)
            CloseHandle (handle);
    }
} // namespace

std::unique_ptr<ApplicationMutex> ApplicationMutex::create (const std::string& name)
{
    // Neither result is examined: an existing mutex is simply opened again.
    HANDLE local = CreateMutexA (nullptr, FALSE, name.c_str());
    HANDLE global = nullptr;
    // Joining the name or allocating the object can throw while no object owns the handles yet, so
    // they are closed here.
    try
    {
        global = CreateMutexA (nullptr, FALSE, ("Global\\" + name).c_str());
        return std::unique_ptr<ApplicationMutex> (new ApplicationMutex (local, global));
    }
    catch (...)
    {
        closeIfValid (global);
        closeIfValid (local);
        throw;
    }
}

ApplicationMutex::ApplicationMutex (void* local, void* global) noexcept
    : localHandle (local)
    , globalHandle (global)
{
}

ApplicationMutex::~ApplicationMutex()
{
    closeIfValid (globalHandle);
    closeIfValid (localHandle);
}
} // namespace orbisel
