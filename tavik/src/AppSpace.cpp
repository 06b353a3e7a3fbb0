/*
 * Keeps a local byte image of the device's settings and translates between named members and those
 * bytes. The schema built from the metadata gives members their byte ranges, access policies and
 * messages. Reads are answered from the cache; an ordinary write is encoded, sent to the device,
 * announced with the member's message and only then put in the cache. Members flagged for the
 * parameter buffer go another way: position and value are written to two shared members and the
 * cache is left alone. Device notifications re-read the members they concern and reach listeners
 * through the same update step as local writes.
 */
#include "tavik/AppSpace.h"

#include "tavik/appspace/Indices.h"

#include <Pal/Device.h>

#include <cmath>
#include <cstring>

namespace tavik
{
using namespace appspace;

// A member without an array shape is handled as a list of one element at index 0, so the loops and
// the flat-index arithmetic need no separate scalar case.
const Shape AppSpace::defaultShape { 1 };
const Indices AppSpace::defaultIndices { 0 };

namespace
{
    // Filter coefficients travel as Q13: signed 16-bit words with 13 fraction bits.
    constexpr float q13Scale = 1 << 13;

    // The image must reach the furthest range end, whatever order the members come in: ranges
    // ending at 8, 20 and 12 give 20. A schema without members gives 0.
    std::uint64_t lengthOf (const Schema& schema)
    {
        std::uint64_t length = 0;
        for (const auto& [name, member] : schema.members)
            length = std::max (length, member.range.end);
        return length;
    }

    // Prefers the deferred message and falls back on the async one. When the metadata has neither,
    // the result is empty and saveToFlashDeferred answers with an error.
    std::optional<std::int32_t> readDeferredMessage (const juce::var& metadata)
    {
        if (auto message = readUserMessage (metadata, "eMSG_FLASH_CTRL_DEFERRED"))
            return message;
        return readUserMessage (metadata, "eMSG_FLASH_CTRL_ASYNC");
    }
} // namespace

// The initialisers feed each other: the transport gives the metadata, the metadata the messages
// and the schema, the schema the cache length. C++ follows the declaration order in the class, not
// this list, so that order must keep each source ahead of its users. Reader and writer share the
// one cache.
AppSpace::AppSpace (std::unique_ptr<Device> device)
    : transport (std::move (device))
    , metadata (transport->metadata())
    , saveToFlashMessage (readUserMessage (metadata, "eMSG_FLASH_CTRL"))
    , saveToFlashDeferredMessage (readDeferredMessage (metadata))
    , schema (std::make_unique<Schema> (metadata))
    , cache (std::make_shared<Cache> (lengthOf (*schema)))
    , reader (cache)
    , writer (cache)
{
    if (cache->getLength() == 0)
        return;

    // A failed read leaves the received set empty: zeros must never pass for device values.
    if (auto whole = transport->read ({ 0, cache->getLength() }))
        cache->write (*whole);
}

std::optional<Member> AppSpace::findMember (const std::string& name) const
{
    return schema->findMember (name);
}

// True for an unknown name as well, so a caller that needs the member to exist must check that
// separately, as getValue does before it asks.
bool AppSpace::hasReadAccess (const std::string& name) const
{
    const auto member = findMember (name);
    return ! (member && member->accessPolicy == AccessPolicy::WriteOnly);
}

bool AppSpace::hasWriteAccess (const std::string& name) const
{
    const auto member = findMember (name);
    return ! (member && member->accessPolicy == AccessPolicy::ReadOnly);
}

bool AppSpace::isComplete() const
{
    return cache->getLength() == 0 || cache->isReceived ({ 0, cache->getLength() });
}

ada::Result<juce::var> AppSpace::getValue (const std::string& name, const Indices& indices) const
{
    const auto member = findMember (name);
    if (! member)
        return ada::makeError (ada::MemberDoesNotExist (name));
    if (! hasReadAccess (name))
        return ada::makeError (ada::MemberDoesNotHaveReadAccess (name));

    // An index outside the member is no error (the value is void), but bytes the device
    // never sent are: reading them as zeros would report settings the device does not have.
    if (const auto element = member->getElementSlice (indices))
        if (element->size() > 0 && ! cache->isReceived (*element))
            return ada::makeError (ada::UninitialisedValue ("Member " + name + " has not been read from the device"));

    return reader.read (*member, indices);
}

ada::Result<void> AppSpace::setValue (const std::string& name, const juce::var& value, const Indices& indices)
{
    const auto member = findMember (name);
    if (! member)
        return ada::makeError (ada::MemberDoesNotExist (name));
    if (! hasWriteAccess (name))
        return ada::makeError (ada::MemberDoesNotHaveWriteAccess (name));

    return write (*member, value, indices);
}

ada::Result<void> AppSpace::write (const Member& member, const juce::var& value, const Indices& indices)
{
    if (member.setViaParameterBuffer)
    {
        if (! value.isArray())
            return writeViaParameterBuffer (member, value, indices);

        // A list must fill the whole member, and the caller's indices play no part: shape { 2, 3 }
        // takes exactly six values. A member without a shape refuses every list, even one of
        // length 1.
        const auto count = getElementCount (member.arrayShape.value_or (Shape {}));
        if (! member.arrayShape || (std::uint64_t) value.size() != count)
            return ada::makeError (ada::Exception ("Array sizes don't match"));

        // The values come flat, in row-major order; each goes with its element's full index
        // (a partial one would name a whole row of a shape with more than one dimension).
        const auto allIndices = getAllIndices (*member.arrayShape);
        // In shape { 2, 3 } the value at position 4 goes to element { 1, 1 }. The loop stops at
        // the first failure, and the elements sent before it are not rolled back.
        for (std::size_t i = 0; i < allIndices.size(); ++i)
            if (auto result = writeViaParameterBuffer (member, value[(int) i], allIndices[i]); ! result)
                return result;

        return {};
    }

    // Encoding comes before any traffic, so a value that does not fit the member is refused with
    // nothing sent.
    auto slice = writer.encode (member, value, indices);
    if (! slice)
        return tl::unexpected (slice.error());

    // The cache follows the device: it changes only once the device has taken the bytes and
    // the message.
    if (auto written = transport->write (*slice); ! written)
        return written;
    if (auto notified = transport->notifyDevice (member.notifyDevice); ! notified)
        return notified;

    applyUpdate (member, *slice, indices);
    return {};
}

// Writes the element's flat position and the value into the two shared members, then sends the
// target member's own message. The message goes last so that both are in place when it arrives.
// Neither the cache nor the listeners are touched here.
ada::Result<void> AppSpace::writeViaParameterBuffer (const Member& member, const juce::var& value, const Indices& indices)
{
    const auto indexMember = findMember (schema->parameterIndexMember);
    const auto valueMember = findMember (schema->parameterValueMember);
    if (! indexMember || ! valueMember)
        return ada::makeError (ada::Exception ("Parameter buffer is not available"));

    // Without indices or a shape this comes down to { 0 } in { 1 }, position 0.
    const auto position = getFlatIndex (indices.empty() ? defaultIndices : indices, member.arrayShape.value_or (defaultShape));

    // Both slices are encoded before either is sent, so a bad value cannot leave a new index
    // beside an old value.
    const auto indexSlice = writer.encode (*indexMember, juce::var ((int) position), defaultIndices);
    const auto valueSlice = writer.encode (*valueMember, value, defaultIndices);

    if (! valueSlice)
        return tl::unexpected (valueSlice.error());
    if (! indexSlice)
        return tl::unexpected (indexSlice.error());

    if (auto result = transport->write (*indexSlice); ! result)
        return result;
    if (auto result = transport->write (*valueSlice); ! result)
        return result;
    return transport->notifyDevice (member.notifyDevice);
}

// Takes the buffer path whatever the member's flag says and without an access check. An unknown
// name and a failed write both pass silently.
void AppSpace::setViaParameterBuffer (const std::string& name, bool value, std::uint32_t index)
{
    if (const auto member = findMember (name))
        (void) writeViaParameterBuffer (*member, juce::var (value), { index });
}

// Pair i fills column i: its first number goes to { 0, i }, its second to { 1, i }. Each number is
// a write of its own, so an error leaves the earlier ones in place.
ada::Result<void> AppSpace::setCoefficientPairs (const std::string& name, const std::vector<std::pair<float, float>>& pairs)
{
    const auto toWord = [] (float x) {
        const float scaled = x * q13Scale;
        // The fraction is cut towards zero and the word is passed as its unsigned bit pattern: 0.5
        // gives 4096, -0.5 gives -4096 and so 61440. Inputs must lie in [-4, 4); 4.0 would give
        // 32768, which is the word for -4.
        return juce::var ((int) (std::uint16_t) (std::int32_t) scaled);
    };

    for (std::uint32_t i = 0; i < (std::uint32_t) pairs.size(); ++i)
    {
        if (auto result = setValue (name, toWord (pairs[i].first), { 0, i }); ! result)
            return result;
        if (auto result = setValue (name, toWord (pairs[i].second), { 1, i }); ! result)
            return result;
    }

    return {};
}

// One shared bit is enough to match, and a mask of 0 matches nothing.
std::map<std::string, Member> AppSpace::getMembersForNotification (std::uint32_t mask) const
{
    std::map<std::string, Member> result;
    for (const auto& [name, member] : schema->members)
        if ((member.notifyClient & mask) != 0)
            result.emplace (name, member);
    return result;
}

void AppSpace::onDeviceNotification (std::uint32_t word)
{
    for (const auto& [name, member] : getMembersForNotification (word))
    {
        // A failed read skips this member only; its cached bytes stay as they were.
        const auto slice = transport->read (member.range);
        if (! slice)
            continue;

        const auto sliceEnd = slice->offset + slice->bytes.getSize();

        // The member is applied element by element so that listeners get the indices and bytes of
        // a single element, not of the whole array.
        for (const auto& indices : getAllIndices (member.arrayShape.value_or (defaultShape)))
        {
            const auto element = member.getElementSlice (indices);
            if (! element || element->begin < slice->offset || element->end > sliceEnd)
                continue;

            // The element's offset is turned into a position within the bytes read: with a slice
            // at 100, an element from 104 to 108 is the four bytes at position 4.
            Slice part { element->begin,
                         juce::MemoryBlock (static_cast<const char*> (slice->bytes.getData()) + (element->begin - slice->offset), (size_t) element->size()) };
            applyUpdate (member, part, indices);
        }
    }
}

void AppSpace::applyUpdate (const Member& member, const Slice& slice, const Indices& indices)
{
    // Copied before the write below replaces these bytes, since listeners are given both the old
    // and the new ones.
    Slice previous { slice.offset, cache->copy ({ slice.offset, slice.offset + slice.bytes.getSize() }) };

    if (! cache->write (slice) || listeners.size() == 0)
        return;

    // Without a type for the element the change stays in the cache but is not announced.
    const auto type = getElementType (member.type, indices);
    if (! type)
        return;

    const Listener::ValueChange change { *type, std::move (previous), slice };
    listeners.call (&Listener::onValueChange, member, change, indices);
}

ada::Result<void> AppSpace::sendFlashMessage (const std::optional<std::int32_t>& message)
{
    if (! message)
        return ada::makeError (ada::SaveToFlashError());
    return transport->notifyDevice ((std::uint32_t) *message);
}

ada::Result<void> AppSpace::saveToFlash()
{
    return sendFlashMessage (saveToFlashMessage);
}

ada::Result<void> AppSpace::saveToFlashDeferred()
{
    return sendFlashMessage (saveToFlashDeferredMessage);
}

void AppSpace::addListener (Listener* listener)
{
    listeners.add (listener);
}

void AppSpace::removeListener (Listener* listener)
{
    listeners.remove (listener);
}

AppSpace makeAppSpace (Pal::Device* device, const juce::var& metadata)
{
    return AppSpace (std::make_unique<PalDeviceWrapper> (device, metadata));
}

// Turns decibels into a linear factor: -20 gives 0.1, 0 gives 1. Anything that is not an object,
// and any gain of -128 or lower, becomes silence.
utils::Level ValueConversion<utils::Level>::fromVar (const juce::var& value)
{
    if (! value.isObject())
        return utils::Level (0.0f);

    const auto decibels = appspace::toInt64 (value.getProperty ("digitalGainMaxdB", {}));
    if (decibels <= -128)
        return utils::Level (0.0f);

    return utils::Level ((float) std::pow (10.0, (double) decibels / 20.0));
}

// The list is flat with five numbers per stage, so stage 2, coefficient 3 is at position 13. The
// result has the requested number of stages whatever the list holds; missing numbers stay 0.
std::vector<std::array<std::int32_t, 5>> appspace::readCoefficientStages (const juce::var& value, std::size_t stages)
{
    const auto list = value.getProperty ("filterCoefficients", {});
    std::vector<std::array<std::int32_t, 5>> result (stages);

    for (std::size_t s = 0; s < stages; ++s)
        for (std::size_t k = 0; k < 5; ++k)
        {
            const auto position = (int) (5 * s + k);
            if (list.isArray() && position < list.size())
                result[s][k] = (std::int32_t) toInt64 (list[position]);
        }

    return result;
}
} // namespace tavik
