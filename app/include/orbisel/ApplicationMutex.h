#pragma once

#include <memory>
#include <string>

namespace orbisel
{
/** The name of the instance mutexes: the product name run together with "Hub", a blank and a
    fixed GUID. */
inline constexpr const char* applicationMutexName = "OrbiselHub D2E1820F-5B5B-4BB6-8F36-565FD4DD073D";

/** Two named system mutexes, a local one and one in the "Global\" namespace, that exist while
    the application object lives, so that other processes can tell the application runs by
    opening them by name. The process never owns them and nothing here waits on them; a
    creation that fails is not an error (the handle is then simply unused).

    Made and destroyed on the message thread by the application. */
class ApplicationMutex
{
public:
    /** Creates the local mutex, then the global one. */
    static std::unique_ptr<ApplicationMutex> create (const std::string& name);

    /** Closes the global handle, then the local one. */
    ~ApplicationMutex();

    ApplicationMutex (const ApplicationMutex&) = delete;
    ApplicationMutex& operator= (const ApplicationMutex&) = delete;

    /** The system handles (the platform's HANDLE), for tests. */
    void* getLocalHandle() const noexcept
    {
        return localHandle;
    }
    void* getGlobalHandle() const noexcept
    {
        return globalHandle;
    }

private:
    ApplicationMutex (void* local, void* global) noexcept;

    void* localHandle;
    void* globalHandle;
};
} // namespace orbisel
