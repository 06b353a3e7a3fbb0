/*
 * Adds an ESP32 firmware segment to a wrapped strategy and hands the other operations straight to
 * it. The forwarding methods are generated from the operation list by macros, and the two segment
 * methods are written by hand. Notifications go to both the updater and the wrapped strategy, in
 * that order.
 */
#include "ada/MultiProcessorDeviceDecorator.h"

#include "ada/StrategyNames.h"
#include "ada/TavikDevice.h"

#include <algorithm>

namespace ada
{
MultiProcessorDeviceDecorator::MultiProcessorDeviceDecorator (std::unique_ptr<TavikDeviceStrategy> strategy, Pal::Device& device, TavikDevice* owner)
    : TavikDeviceStrategy (owner)
    , wrapped (std::move (strategy))
    , updater (std::make_unique<tavik::Esp32FirmwareUpdater> (&device, owner))
{
}

MultiProcessorDeviceDecorator::~MultiProcessorDeviceDecorator()
{
    // Resetting explicitly fixes the order whatever the member declarations say: the updater goes
    // while the wrapped strategy still exists.
    updater.reset();
    wrapped.reset();
}

// Every operation but the two about firmware segments goes to the wrapped strategy as it is.
// The two are told apart by name: ADA_DECORATOR_OWN_<name> exists only for them.
#define ADA_DECORATOR_OWN_getFirmwareSegments ~, 1
#define ADA_DECORATOR_OWN_updateFirmwareSegment ~, 1
// The extra step lets arguments expand before they are pasted; ## alone would paste the unexpanded
// macro names.
#define ADA_DECORATOR_CAT(a, b) ADA_DECORATOR_CAT_ (a, b)
#define ADA_DECORATOR_CAT_(a, b) a##b
#define ADA_DECORATOR_SECOND(...) ADA_DECORATOR_SECOND_ (__VA_ARGS__, 0, ~)
#define ADA_DECORATOR_SECOND_(a, b, ...) b
// For getFirmwareSegments the pasted name expands to "~, 1", so the second argument is 1. For
// getMixes it names no macro and stays one argument, so the appended 0 comes second.
#define ADA_DECORATOR_IS_OWN(name) ADA_DECORATOR_SECOND (ADA_DECORATOR_CAT (ADA_DECORATOR_OWN_, name))

// Expands to nothing, leaving the method to its handwritten definition.
#define ADA_DECORATOR_FORWARD_1(R, name, parameters, arguments)
#define ADA_DECORATOR_FORWARD_0(R, name, parameters, arguments)                   \
    Result<R> MultiProcessorDeviceDecorator::name (ADA_UNPARENTHESISE parameters) \
    {                                                                             \
        return wrapped->name arguments;                                           \
    }
#define ADA_DECORATOR_FORWARD(handle, R, name, parameters, arguments)       \
    ADA_DECORATOR_CAT (ADA_DECORATOR_FORWARD_, ADA_DECORATOR_IS_OWN (name)) \
    (R, name, parameters, arguments)

ADA_DEVICE_OPERATIONS (ADA_DECORATOR_FORWARD)

#undef ADA_DECORATOR_FORWARD
#undef ADA_DECORATOR_FORWARD_0
#undef ADA_DECORATOR_FORWARD_1

Result<std::vector<FirmwareSegment>> MultiProcessorDeviceDecorator::getFirmwareSegments()
{
    // map runs only on success, so an error from the wrapped strategy passes through unchanged.
    return wrapped->getFirmwareSegments().map ([] (std::vector<FirmwareSegment> list) {
        list.push_back ({ segments::esp32 });
        return list;
    });
}

Result<void> MultiProcessorDeviceDecorator::updateFirmwareSegment (FirmwareSegment segment, const FirmwareImage& image)
{
    // Only the exact name: any other goes to the device's own segments.
    if (segment.name != segments::esp32)
        return wrapped->updateFirmwareSegment (segment, image);

    // The updater takes a vector of std::uint8_t, so the std::byte image is copied element by
    // element.
    std::vector<std::uint8_t> bytes (image.size());
    std::transform (image.begin(), image.end(), bytes.begin(), [] (std::byte b) { return static_cast<std::uint8_t> (b); });
    return updater->update (bytes);
}

std::optional<juce::var> MultiProcessorDeviceDecorator::getMetadata()
{
    return wrapped->getMetadata();
}

void MultiProcessorDeviceDecorator::initialise()
{
    wrapped->initialise();
}

void MultiProcessorDeviceDecorator::onDeviceNotification (std::uint32_t bits)
{
    // The updater hears every word first: the transfer depends on them whatever the strategy
    // does with them.
    updater->onDeviceNotification (bits);
    wrapped->onDeviceNotification (bits);
}

void MultiProcessorDeviceDecorator::onSampleRateChanged()
{
    wrapped->onSampleRateChanged();
}

std::optional<double> MultiProcessorDeviceDecorator::getMeterRate()
{
    return wrapped->getMeterRate();
}
} // namespace ada
