// libFuzzer entry: app-space values as a device sends them. An app space over one of the
// emulator's model documents reads its bytes from a device whose replies are the input; every
// member is read back through the cache and the codec, written back, and the device's
// notifications bring new bytes that the listeners decode.
//
// Input: byte 0 picks the document. Each read the device answers takes one byte (0xFF: a
// short reply, which fails the read) and then as many bytes as asked (zeros past the end).
// For each member in name order one byte says what to write back (bit 0 the whole value,
// bit 1 one element, whose flat index follows in two bytes). Then up to four notification
// words.
//
// Promises checked: nothing is thrown; a member the whole first read brought in reads back
// as the codec decodes the device's bytes; integer values re-encode to the bytes they came
// from.

#include "CommandRecorder.h"
#include "FuzzInput.h"

#include <tavik/AppSpace.h>
#include <tavik/appspace/Codec.h>
#include <tavik/appspace/Indices.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace
{
using namespace tavik::appspace;

const std::vector<juce::String>& documents()
{
    // Texts, not parsed values: a var kept past the end of main trips the framework's leak check.
    static const auto texts = [] {
        std::vector<juce::String> found;
        const juce::File models (KESTRANE_FUZZ_MODELS);
        for (const auto& file : models.findChildFiles (juce::File::findFiles, true, "*.json"))
            found.push_back (file.loadFileAsString());
        std::sort (found.begin(), found.end());
        if (found.empty())
            __builtin_trap(); // the fuzzer would test nothing
        return found;
    }();
    return texts;
}

bool integersOnly (const Type& type)
{
    if (const auto* array = std::get_if<Array> (&type))
        return integersOnly (array->getElementType());
    return std::holds_alternative<Int8> (type) || std::holds_alternative<Int16> (type) || std::holds_alternative<Int32> (type)
           || std::holds_alternative<Uint8> (type) || std::holds_alternative<Uint16> (type) || std::holds_alternative<Uint32> (type);
}

void require (bool promise)
{
    if (! promise)
        __builtin_trap();
}

bool sameValue (const juce::var& a, const juce::var& b)
{
    if (a.isArray() || b.isArray())
    {
        if (! a.isArray() || ! b.isArray() || a.size() != b.size())
            return false;
        for (int i = 0; i < a.size(); ++i)
            if (! sameValue (a[i], b[i]))
                return false;
        return true;
    }
    if (auto* x = a.getDynamicObject(), *y = b.getDynamicObject(); x != nullptr || y != nullptr)
    {
        if (x == nullptr || y == nullptr || x->getProperties().size() != y->getProperties().size())
            return false;
        for (const auto& property : x->getProperties())
            if (! y->hasProperty (property.name) || ! sameValue (property.value, y->getProperty (property.name)))
                return false;
        return true;
    }
    return a.isVoid() == b.isVoid() && a == b;
}

// The checks on the bytes of one member as the device sent them.
void checkDecoding (const Slice& slice, const Type& type, const juce::var& fromCache)
{
    const auto decoded = decode (slice, type);
    require (sameValue (decoded, fromCache));

    const auto size = sizeOf (type);
    if (! integersOnly (type) || slice.bytes.getSize() < size)
        return;
    juce::MemoryOutputStream out;
    require (serialise (out, decoded, type).has_value());
    require (out.getDataSize() == size && std::equal (static_cast<const char*> (out.getData()), static_cast<const char*> (out.getData()) + size, static_cast<const char*> (slice.bytes.getData())));
}

struct Decoder final : tavik::AppSpace::Listener
{
    void onValueChange (const Member&, const ValueChange& change, const Indices&) override
    {
        (void) decode (change.previous, change.type);
        (void) decode (change.current, change.type);
    }
};

Indices elementIndices (std::uint32_t flat, const Shape& shape)
{
    Indices indices (shape.size());
    for (std::size_t k = shape.size(); k-- > 0;)
    {
        indices[k] = shape[k] > 0 ? flat % shape[k] : 0;
        flat = shape[k] > 0 ? flat / shape[k] : 0;
    }
    return indices;
}

void exercise (fuzzing::Input& input)
{
    const auto& texts = documents();
    const auto document = juce::JSON::parse (texts[input.take (1) % texts.size()]);

    testing::CommandRecorder device;
    std::vector<std::uint8_t> firstRead;
    device.handler = [&] (const testing::CommandRecorder::Command& command, std::uint8_t* reply) -> std::size_t {
        if (command.opcode != tavik::PalDeviceWrapper::readCommand || command.replyCapacity == 0)
            return 0;
        const bool shortReply = input.take (1) == 0xFF;
        input.fill (reply, command.replyCapacity);
        if (device.commands.size() == 1 && ! shortReply)
            firstRead.assign (reply, reply + command.replyCapacity);
        return shortReply ? command.replyCapacity - 1 : command.replyCapacity;
    };

    auto space = tavik::makeAppSpace (&device, document);
    Decoder decoder;
    space.addListener (&decoder);
    const juce::MemoryBlock deviceBytes (firstRead.data(), firstRead.size());

    std::vector<std::string> names;
    for (const auto& [name, member] : space.getSchema().members)
        names.push_back (name);
    std::sort (names.begin(), names.end());

    // Read back before anything is written, while the cache holds what the device sent.
    for (const auto& name : names)
    {
        const auto member = *space.findMember (name);
        const auto value = space.getValue (name, {});
        if (value && deviceBytes.getSize() > 0)
            if (const auto slice = readMemberElement (deviceBytes, member, {}))
                checkDecoding (*slice, member.type, *value);
    }

    for (const auto& name : names)
    {
        const auto member = *space.findMember (name);
        const auto write = input.take (1);
        if ((write & 1) != 0)
            if (const auto value = space.getValue (name, {}))
                (void) space.setValue (name, *value, {});
        if ((write & 2) != 0)
        {
            const auto shape = member.arrayShape.value_or (tavik::AppSpace::defaultShape);
            const auto count = std::max<std::uint32_t> (1, getElementCount (shape));
            const auto indices = elementIndices (input.take (2) % count, shape);
            if (const auto element = space.getValue (name, indices))
                (void) space.setValue (name, *element, indices);
        }
    }

    // A few notifications: each re-reads every member its word names, element by element.
    for (int i = 0; i < 4 && input.left() >= 4; ++i)
        space.onDeviceNotification (input.take (4));
    space.removeListener (&decoder);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    if (size > 70000)
        return 0;
    fuzzing::Input input (data, size);
    try
    {
        exercise (input);
    }
    catch (...)
    {
        __builtin_trap(); // the app space promises to throw nothing
    }
    return 0;
}
