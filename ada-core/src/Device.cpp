/*
 * Implements a handle to a device that it does not own: the weak reference is locked for the
 * length of each call, and the id, computed from the address, stays readable after the device is
 * gone. Operations are posted to the device's own task sequencer and answered through an
 * AsyncResult, with a disconnected device or a failed post reported as an error value. Each handle
 * also remembers the listeners added through it, and takes them off the device when it is
 * reassigned or destroyed.
 */
#include "ada/Device.h"

#include <algorithm>
#include <cstring>

namespace ada
{
// FNV-1a over the eight address bytes, lowest first, taken by shifting so the machine's byte order
// does not matter. A null address hashes to a fixed non-zero id, which handles made from an
// expired reference share.
std::uint64_t Device::identityOf (const void* address) noexcept
{
    auto value = static_cast<std::uint64_t> (reinterpret_cast<std::uintptr_t> (address));
    std::uint64_t hash = 0xcbf29ce484222325ull;

    for (int byte = 0; byte < 8; ++byte)
    {
        hash ^= value & 0xffu;
        hash *= 0x100000001b3ull;
        value >>= 8;
    }

    return hash;
}

Device::Device (std::weak_ptr<Implementation> reference)
    : id (identityOf (reference.lock().get()))
    , implementation (std::move (reference))
{
}

// Registrations stay with the source handle; a copied list would let this handle's destructor
// remove listeners the source still wants.
Device::Device (const Device& other)
    : id (other.id)
    , implementation (other.implementation)
{
}

Device::Device (Device&& other) noexcept
    : id (other.id)
    , listeners (std::move (other.listeners))
    , implementation (std::move (other.implementation))
{
    // Leaves the source without listeners or device, so its destructor cannot undo the
    // registrations taken over here; it keeps its id.
    other.listeners.clear();
    other.implementation.reset();
}

Device& Device::operator= (const Device& other)
{
    if (this != &other)
    {
        // Must come before the reference is replaced: removal goes to whichever device the
        // reference names at that moment.
        unregisterListeners();
        id = other.id;
        implementation = other.implementation;
    }

    return *this;
}

Device& Device::operator= (Device&& other) noexcept
{
    if (this != &other)
    {
        unregisterListeners();
        id = other.id;
        listeners = std::move (other.listeners);
        implementation = std::move (other.implementation);
        other.listeners.clear();
        other.implementation.reset();
    }

    return *this;
}

Device::~Device()
{
    unregisterListeners();
}

void Device::addListener (DeviceListener* listener)
{
    listeners.push_back (listener);
    changeListenerOnDevice (listener, true);
}

void Device::removeListener (DeviceListener* listener)
{
    std::erase (listeners, listener);
    changeListenerOnDevice (listener, false);
}

void Device::unregisterListeners() noexcept
{
    for (auto* listener : listeners)
        changeListenerOnDevice (listener, false);

    listeners.clear();
}

void Device::changeListenerOnDevice (DeviceListener* listener, bool add)
{
    const auto locked = implementation.lock();

    if (locked == nullptr)
        return;

    // The raw pointer stays valid because locked is held until the wait below ends.
    auto change = [raw = locked.get(), listener, add] {
        if (add)
            raw->listeners.add (listener);
        else
            raw->listeners.remove (listener);
    };

    try
    {
        auto& sequencer = locked->getTaskSequencer();

        // Already on the worker (a listener callback changing registrations): waiting for a
        // queued task would wait for ourselves, and the list is ours to change right here.
        if (sequencer.isRunningOnWorker())
        {
            change();
            return;
        }

        // wait(), not get(): a task dropped unrun by a stopping worker just ends the wait.
        sequencer.post (std::move (change)).wait();
    }
    catch (...)
    {
        // Registration reports nothing; a failure to queue leaves the device's list as it was.
    }
}

template <typename R, typename Call>
AsyncResult<R> Device::queue (Call call)
{
    const auto locked = implementation.lock();

    if (locked == nullptr)
        return AsyncResult<R> (makeError (DeviceDisconnected()));

    try
    {
        // The task holds no owning reference, so queued work does not keep the device alive.
        return AsyncResult<R> (locked->getTaskSequencer().post (
            [raw = locked.get(), call = std::move (call)]() mutable -> Result<R> { return call (*raw); }));
    }
    catch (...)
    {
        return AsyncResult<R> (Error { std::current_exception() });
    }
}

// Binds copies of the arguments and the implementation's operation of the same slot.
#define ADA_HANDLE_DEFINE_queued(R, name, parameters, arguments)                                                                                                                                  \
    AsyncResult<R> Device::name (ADA_UNPARENTHESISE parameters)                                                                                                                                   \
    {                                                                                                                                                                                             \
        return queue<R> ([bound = std::make_tuple arguments] (Implementation& target) mutable { return std::apply ([&target] (auto&... a) { return target.name (std::move (a)...); }, bound); }); \
    }
#define ADA_HANDLE_DEFINE_unqueued(R, name, parameters, arguments)
#define ADA_HANDLE_DEFINE(handle, R, name, parameters, arguments) \
    ADA_HANDLE_DEFINE_##handle (R, name, parameters, arguments)

// Arguments are stored in the task by value because the worker may run it after the caller's
// references are gone; they are moved out, so a task is good for one run. Operations marked
// unqueued expand to nothing here.
ADA_DEVICE_OPERATIONS (ADA_HANDLE_DEFINE)

#undef ADA_HANDLE_DEFINE
#undef ADA_HANDLE_DEFINE_unqueued
#undef ADA_HANDLE_DEFINE_queued
} // namespace ada
