#pragma once

#include "ada/AsyncResult.h"
#include "ada/DeviceOperations.h"
#include "ada/Result.h"

namespace ada
{
/** Every operation a device offers, over a result wrapper: ada::Result for implementations and
    strategies (called only on the device's worker), ada::AsyncResult for the device handle
    (called from any thread).

    The virtual operations follow the destructor in the fixed order of ADA_DEVICE_OPERATIONS.
    Each default body answers NotImplemented whose message is the operation's name, so an
    implementation overrides only what it supports. */
template <template <typename> class Wrapper>
class DeviceInterface
{
public:
    virtual ~DeviceInterface() = default;

#define ADA_DECLARE_DEFAULT_OPERATION(handle, R, name, parameters, arguments) \
    virtual Wrapper<R> name (ADA_UNPARENTHESISE parameters)                   \
    {                                                                         \
        return Wrapper<R> (makeError (NotImplemented (#name)));               \
    }

    // Parameters are named for the reader and are unused in the defaults.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"
    ADA_DEVICE_OPERATIONS (ADA_DECLARE_DEFAULT_OPERATION)
#pragma GCC diagnostic pop

#undef ADA_DECLARE_DEFAULT_OPERATION
};

/** The number of device operations. */
inline constexpr int deviceOperationCount = 0
#define ADA_COUNT_OPERATION(...) +1
    ADA_DEVICE_OPERATIONS (ADA_COUNT_OPERATION)
#undef ADA_COUNT_OPERATION
    ;

static_assert (deviceOperationCount == 98);
} // namespace ada
