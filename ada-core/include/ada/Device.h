#pragma once

#include "ada/DeviceInterface.h"
#include "ada/DeviceListener.h"
#include "utils/ListenerList.h"
#include "utils/TaskSequencer.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <tuple>
#include <vector>

namespace ada
{
/** The handle through which clients reach one device: a small value that can be copied,
    compared and kept in containers, and that never keeps its device alive.

    Each operation is queued on the device's worker and answered through an AsyncResult; once
    the device has gone every operation answers DeviceDisconnected at once. Handles compare
    by an identity computed from the implementation's address when the handle was made.

    Listeners added through a handle belong to that handle: copies start without any, moves
    take them along, and destroying or reassigning the handle removes them from the device. */
class Device : public DeviceInterface<AsyncResult>
{
public:
    /** The base of every device behind a handle. Keeps NotImplemented for each operation a
        subclass does not override; every operation and every listener call runs on the
        sequencer that getTaskSequencer returns. A subclass must stop that worker before any
        other part of it is torn down: queued calls refer to it by plain pointer. */
    class Implementation : public DeviceInterface<Result>
    {
    public:
        ~Implementation() override = default;

        virtual utils::TaskSequencer& getTaskSequencer() = 0;

        /** Posts one event onto the worker: when it runs, the callback is called on every
            listener in the list as it stands then, with copies of the arguments taken now.
            Never waits for delivery; usable from any thread. */
        template <typename Callback, typename... Args>
        void raise (Callback callback, Args... args)
        {
            getTaskSequencer().post ([this, callback, arguments = std::make_tuple (std::move (args)...)] {
                std::apply ([this, callback] (const auto&... a) { listeners.call (callback, a...); },
                            arguments);
            });
        }

        /** The listeners that receive this device's events; used only on the device's worker. */
        utils::ListenerList<DeviceListener> listeners;
    };

    /** A handle on the implementation; an expired reference makes a handle of a device that
        has gone. */
    explicit Device (std::weak_ptr<Implementation> implementation);

    Device (const Device& other);
    Device (Device&& other) noexcept;

    /** Both assignments first remove the listeners added through this handle from the device
        it referred to, so no registration outlives the handle that made it. The copy then
        starts without listeners; the move takes the source's. */
    Device& operator= (const Device& other);
    Device& operator= (Device&& other) noexcept;

    ~Device() override;

    bool operator== (const Device& other) const noexcept
    {
        return id == other.id;
    }

    std::uint64_t getId() const noexcept
    {
        return id;
    }

    /** Records the listener in this handle and, while the device lives, registers it on the
        device's worker and waits until that is done. */
    void addListener (DeviceListener* listener);

    /** Forgets every registration of the listener in this handle and, while the device lives,
        removes them on the device's worker and waits. */
    void removeListener (DeviceListener* listener);

#define ADA_HANDLE_DECLARE_queued(R, name, parameters) AsyncResult<R> name (ADA_UNPARENTHESISE parameters) override;
#define ADA_HANDLE_DECLARE_unqueued(R, name, parameters)
#define ADA_HANDLE_DECLARE(handle, R, name, parameters, arguments) ADA_HANDLE_DECLARE_##handle (R, name, parameters)
    ADA_DEVICE_OPERATIONS (ADA_HANDLE_DECLARE)
#undef ADA_HANDLE_DECLARE
#undef ADA_HANDLE_DECLARE_unqueued
#undef ADA_HANDLE_DECLARE_queued

    /** The identity of a handle on the implementation at this address (0 for a gone device):
        the 64-bit FNV-1a hash of the address's eight bytes, least significant first. */
    static std::uint64_t identityOf (const void* address) noexcept;

private:
    template <typename R, typename Call>
    AsyncResult<R> queue (Call call);

    void changeListenerOnDevice (DeviceListener* listener, bool add);
    void unregisterListeners() noexcept;

    std::uint64_t id;
    std::vector<DeviceListener*> listeners;
    std::weak_ptr<Implementation> implementation;
};
} // namespace ada

template <>
struct std::hash<ada::Device>
{
    std::size_t operator() (const ada::Device& device) const noexcept
    {
        return static_cast<std::size_t> (device.getId());
    }
};
