#pragma once

#include "tavik/appspace/Cache.h"
#include "tavik/appspace/Codec.h"
#include "tavik/appspace/Schema.h"

#include <ada/Result.h>
#include <juce_core/juce_core.h>
#include <utils/Level.h>
#include <utils/ListenerList.h>

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace Pal
{
class Device;
}

namespace tavik
{
/** How a typed `get` and `set` turn a decoded value into T and back.

    The customisation point for record types: the layer that owns a record (the strategies'
    mixer, dynamics and filter records, for instance) specialises this template with
    `static T fromVar (const juce::var&)` and/or `static juce::var toVar (const T&)`. A type
    with only one of the two can only be read, or only be written. */
template <typename T>
struct ValueConversion;

/** The device's parameter memory, cached whole and addressed by member name.

    Reads come from the cache. Writes go to the device, followed by the member's message;
    only once the device has taken them does the cache change and the listeners hear of it.
    Notifications re-read the members they name. Used from one thread at a time; listener
    calls are made on that thread, inside the call that caused them. Nothing is thrown:
    failures come back as error values. */
class AppSpace
{
public:
    /** The exchanges with the device. Each reports a failed exchange as an error. */
    class Device
    {
    public:
        virtual ~Device() = default;
        virtual juce::var metadata() = 0;
        virtual ada::Result<void> write (const appspace::Slice& slice) = 0;
        virtual ada::Result<appspace::Slice> read (const appspace::ByteRange& range) = 0;
        /** Message 0 means "none" and is never sent. */
        virtual ada::Result<void> notifyDevice (std::uint32_t message) = 0;
    };

    class Listener
    {
    public:
        struct ValueChange
        {
            appspace::Type type;
            appspace::Slice previous;
            appspace::Slice current;
        };

        virtual ~Listener() = default;
        virtual void onValueChange (const appspace::Member& member, const ValueChange& change, const appspace::Indices& indices) = 0;
    };

    /** A member without an array shape counts as one element. */
    static const appspace::Shape defaultShape;
    /** Names the one element of a scalar member. */
    static const appspace::Indices defaultIndices;

    /** Reads the whole app space in one exchange. A failed read leaves every member
        unread: typed reads then fail until a notification has brought the member in. */
    explicit AppSpace (std::unique_ptr<Device> transport);

    AppSpace (AppSpace&&) noexcept = default;
    AppSpace& operator= (AppSpace&&) noexcept = default;

    std::optional<appspace::Member> findMember (const std::string& name) const;
    bool hasReadAccess (const std::string& name) const;
    bool hasWriteAccess (const std::string& name) const;

    template <typename T>
    ada::Result<T> get (const std::string& name, const appspace::Indices& indices = {}) const
    {
        return getValue (name, indices).map ([] (const juce::var& value) { return ValueConversion<T>::fromVar (value); });
    }

    template <typename T>
    ada::Result<void> set (const std::string& name, const T& value, const appspace::Indices& indices = {})
    {
        return setValue (name, ValueConversion<T>::toVar (value), indices);
    }

    /** The checked read and write that every typed get and set goes through. */
    ada::Result<juce::var> getValue (const std::string& name, const appspace::Indices& indices) const;
    ada::Result<void> setValue (const std::string& name, const juce::var& value, const appspace::Indices& indices);

    ada::Result<void> write (const appspace::Member& member, const juce::var& value, const appspace::Indices& indices);
    ada::Result<void> writeViaParameterBuffer (const appspace::Member& member, const juce::var& value, const appspace::Indices& indices);

    /** Best effort: failures are dropped, and a name that is no member does nothing. */
    void setViaParameterBuffer (const std::string& name, bool value, std::uint32_t index);

    /** Element {0, i} takes the left and {1, i} the right coefficient of pair i, each in Q13
        (the low 16 bits of x × 8192). Stops at the first failure. */
    ada::Result<void> setCoefficientPairs (const std::string& name, const std::vector<std::pair<float, float>>& pairs);

    /** Re-reads every member whose client mask shares a bit with the word, and reports each
        element whose bytes changed. A member whose read fails is left as cached. */
    void onDeviceNotification (std::uint32_t word);

    ada::Result<void> saveToFlash();
    ada::Result<void> saveToFlashDeferred();

    void addListener (Listener* listener);
    void removeListener (Listener* listener);

    std::map<std::string, appspace::Member> getMembersForNotification (std::uint32_t mask) const;

    /** Stores received or written bytes and tells the listeners of any change. */
    void applyUpdate (const appspace::Member& member, const appspace::Slice& slice, const appspace::Indices& indices);

    const appspace::Schema& getSchema() const noexcept
    {
        return *schema;
    }
    const juce::var& getMetadata() const noexcept
    {
        return metadata;
    }
    std::uint64_t getLength() const noexcept
    {
        return cache->getLength();
    }
    /** True when every byte of the app space has come from the device. */
    bool isComplete() const;

private:
    ada::Result<void> sendFlashMessage (const std::optional<std::int32_t>& message);

    std::unique_ptr<Device> transport;
    utils::ListenerList<Listener> listeners;
    juce::var metadata;
    std::optional<std::int32_t> saveToFlashMessage;
    std::optional<std::int32_t> saveToFlashDeferredMessage;
    std::unique_ptr<appspace::Schema> schema;
    std::shared_ptr<appspace::Cache> cache;
    appspace::ValueReader reader;
    appspace::ValueWriter writer;
};

/** The app-space exchanges over a platform device's raw command slot (category 0x800):
    0 read, 1 write (at most 1016 data bytes per exchange; longer slices go in several),
    2 notify. A non-zero status, or a read reply shorter than asked for, is a failure. */
class PalDeviceWrapper : public AppSpace::Device
{
public:
    static constexpr unsigned short category = 0x800;
    static constexpr unsigned short readCommand = 0;
    static constexpr unsigned short writeCommand = 1;
    static constexpr unsigned short notifyCommand = 2;
    static constexpr std::size_t maxWriteData = 1016;

    PalDeviceWrapper (Pal::Device* device, juce::var metadata);

    juce::var metadata() override;
    ada::Result<void> write (const appspace::Slice& slice) override;
    ada::Result<appspace::Slice> read (const appspace::ByteRange& range) override;
    ada::Result<void> notifyDevice (std::uint32_t message) override;

private:
    Pal::Device* device;
    juce::var document;
};

/** An app space over the device (its proxy) described by the metadata; reads it whole. */
AppSpace makeAppSpace (Pal::Device* device, const juce::var& metadata);

namespace appspace
{
    /** The integers of the value's "filterCoefficients" list, five per stage; missing
        positions read 0. For the record conversions of coefficient sets. */
    std::vector<std::array<std::int32_t, 5>> readCoefficientStages (const juce::var& value, std::size_t stages);
} // namespace appspace

// The conversions of plain types.

template <>
struct ValueConversion<juce::var>
{
    static juce::var fromVar (const juce::var& value)
    {
        return value;
    }
    static juce::var toVar (const juce::var& value)
    {
        return value;
    }
};

template <>
struct ValueConversion<std::uint8_t>
{
    static std::uint8_t fromVar (const juce::var& value)
    {
        return (std::uint8_t) appspace::toInt64 (value);
    }
    static juce::var toVar (std::uint8_t value)
    {
        return juce::var ((juce::int64) value);
    }
};

template <>
struct ValueConversion<int>
{
    static int fromVar (const juce::var& value)
    {
        return (int) (std::uint32_t) appspace::toInt64 (value);
    }
    static juce::var toVar (int value)
    {
        return juce::var ((juce::int64) value);
    }
};

template <>
struct ValueConversion<std::uint32_t>
{
    static juce::var toVar (std::uint32_t value)
    {
        return juce::var ((juce::int64) value);
    }
};

template <>
struct ValueConversion<bool>
{
    static bool fromVar (const juce::var& value)
    {
        return (bool) value;
    }
    static juce::var toVar (bool value)
    {
        return juce::var (value);
    }
};

template <>
struct ValueConversion<juce::Array<juce::var>>
{
    static juce::var toVar (const juce::Array<juce::var>& value)
    {
        return juce::var (value);
    }
};

/** Stored 1 is 0, stored 2 is 1, anything else is none; written back the same way, with
    every value other than 1 stored as 1. */
template <>
struct ValueConversion<std::optional<int>>
{
    static std::optional<int> fromVar (const juce::var& value)
    {
        switch (appspace::toInt64 (value))
        {
            case 1:
                return 0;
            case 2:
                return 1;
            default:
                return std::nullopt;
        }
    }

    static juce::var toVar (const std::optional<int>& value)
    {
        return juce::var (! value.has_value() ? 0 : (*value == 1 ? 2 : 1));
    }
};

/** The "digitalGainMaxdB" field of a gain-limits struct, in whole decibels. */
template <>
struct ValueConversion<utils::Level>
{
    static utils::Level fromVar (const juce::var& value);
};
} // namespace tavik
