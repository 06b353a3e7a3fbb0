/*
 * Converts between juce values and the little-endian bytes of app-space types, and finds the bytes
 * an indexed member element occupies. Serialising and decoding both walk the type recursively,
 * with arrays laid out element after element and struct fields placed by their offsets.
 * Serialising reports values that do not fit the type's shape, while decoding reads missing bytes
 * as zero. getElementSlice finds an element's range, and readMemberElement copies that range out
 * of an app-space image.
 */
#include "tavik/appspace/Codec.h"

#include "tavik/Json.h"
#include "tavik/appspace/Indices.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace tavik::appspace
{
namespace
{
    // Merges several lambdas into one object whose call operators overload each other, so
    // std::visit picks the one matching the type held. A type added to the variant without a
    // lambda here fails to compile.
    template <typename... Fs>
    struct Overloaded : Fs...
    {
        using Fs::operator()...;
    };

    template <typename... Fs>
    Overloaded (Fs...) -> Overloaded<Fs...>;

    std::int64_t toInteger (const juce::var& value)
    {
        if (value.isDouble())
        {
            // Halves go away from zero; the small bias keeps values like 2.4999999999 that
            // stand for 2.5 from rounding down.
            const auto v = (double) value;

            // Converting NaN to an integer is undefined, and clamping would not remove it.
            if (std::isnan (v))
                return 0;

            const auto magnitude = std::round (std::abs (v) + 1.5e-8);
            // Rounding works on the magnitude and the sign is put back afterwards, so 2.5 gives 3
            // and -2.5 gives -3. The clamp then keeps infinities and huge values inside the range
            // the cast can take.
            const auto rounded = std::copysign (magnitude, v);
            return (std::int64_t) std::clamp (rounded, (double) std::numeric_limits<std::int32_t>::min(), (double) std::numeric_limits<std::int32_t>::max());
        }

        // Text is parsed as a number by juce, so "12" gives 12. Types not listed here, such as
        // void or an object, end up as 0.
        if (value.isInt() || value.isInt64() || value.isBool() || value.isString())
            return (juce::int64) value;

        return 0;
    }

    // Writes the low bytes of the number, lowest first, and drops the rest without an error: 300
    // with width 1 is stored as 44, and -1 with width 2 as FF FF. Width must not exceed 4, the
    // size of the local buffer.
    ada::Result<void> writeInteger (juce::OutputStream& stream, std::int64_t number, int width, const char* typeName)
    {
        const auto bits = (std::uint64_t) number;
        char bytes[4];

        for (int i = 0; i < width; ++i)
            bytes[i] = (char) ((bits >> (8 * i)) & 0xff);

        if (! stream.write (bytes, (size_t) width))
            return ada::makeError (SerialisationError (typeName));

        return {};
    }

    // Moves to an absolute position; a memory stream is padded with zeros up to it, so a
    // struct written into an empty stream still occupies its whole size.
    bool seek (juce::OutputStream& stream, std::int64_t position)
    {
        if (stream.setPosition (position))
            return true;

        // A memory stream refuses a position past its data, so the gap is filled from the current
        // end. With 3 bytes held and position 8 wanted, 5 zeros are written and the stream stands
        // at 8. Other kinds of stream just fail.
        if (auto* memory = dynamic_cast<juce::MemoryOutputStream*> (&stream))
        {
            const auto end = (std::int64_t) memory->getDataSize();

            if (position > end && memory->setPosition (end))
                return memory->writeRepeatedByte (0, (size_t) (position - end));
        }

        return false;
    }

    // Writes at the stream's current position and leaves the stream just behind the value, which
    // is what lets array elements follow one another. On an error the bytes written up to then
    // stay in the stream.
    ada::Result<void> serialiseValue (juce::OutputStream& stream, const juce::var& value, const Type& type)
    {
        return std::visit (
            Overloaded {
                [&] (Bool) { return writeInteger (stream, (bool) value ? 1 : 0, 1, "Bool"); },
                [&] (Int8) { return writeInteger (stream, toInteger (value), 1, "Int8"); },
                [&] (Uint8) { return writeInteger (stream, toInteger (value), 1, "Uint8"); },
                [&] (Int16) { return writeInteger (stream, toInteger (value), 2, "Int16"); },
                [&] (Uint16) { return writeInteger (stream, toInteger (value), 2, "Uint16"); },
                [&] (Int32) { return writeInteger (stream, toInteger (value), 4, "Int32"); },
                [&] (Uint32) { return writeInteger (stream, toInteger (value), 4, "Uint32"); },
                [&] (const Array& array) -> ada::Result<void> {
                    const auto* elements = value.getArray();

                    if (elements == nullptr)
                        return ada::makeError (SerialisationError ("Value is not array."));

                    // The count must match exactly, because a shorter array would shift everything
                    // that follows and a longer one would run over it.
                    if ((std::uint64_t) elements->size() != array.getCount())
                        return ada::makeError (SerialisationError ("Array sizes don't match."));

                    for (const auto& element : *elements)
                        if (auto written = serialiseValue (stream, element, array.getElementType()); ! written)
                            return written;

                    return {};
                },
                [&] (const Struct& s) -> ada::Result<void> {
                    if (! isJsonObject (value))
                        return ada::makeError (SerialisationError ("Could not serialise struct"));

                    // Offsets are relative to the struct, which may itself be an array element or
                    // a nested field and so need not start at 0.
                    const auto start = stream.getPosition();

                    for (const auto& field : s.fields)
                    {
                        // A field the value lacks keeps the bytes the stream holds.
                        if (field.name.empty() || ! value.hasProperty (juce::Identifier (field.name)))
                            continue;

                        if (! seek (stream, start + (std::int64_t) field.offset))
                            return ada::makeError (SerialisationError ("Could not serialise struct"));

                        if (auto written = serialiseValue (stream, value[juce::Identifier (field.name)], field.type); ! written)
                            return written;

                        stream.setPosition (start);
                    }

                    // Ends behind the whole struct even when its last fields are missing or it has
                    // trailing padding, so the next array element starts in the right place.
                    if (! seek (stream, start + (std::int64_t) s.size))
                        return ada::makeError (SerialisationError ("Could not serialise struct"));

                    return {};
                },
                [&] (const Enum& e) -> ada::Result<void> {
                    // Without an underlying type the number of bytes to write is unknown.
                    if (! e.underlying)
                        return ada::makeError (ada::Exception ("cannot serialise an unsized enum"));

                    // Enums are written by enumerator name. A number is looked up as its text, so
                    // it fails unless an enumerator bears that name.
                    const auto found = e.enumerators.find (value.toString().toStdString());

                    if (found == e.enumerators.end())
                        return ada::makeError (ada::Exception ("no matching enumerator found"));

                    // The enumerator's number goes through the integer path above, so it takes the
                    // width of the underlying type.
                    return serialiseValue (stream, juce::var ((juce::int64) found->second), Type { *e.underlying });
                },
            },
            type.asVariant());
    }

    // Reads little-endian numbers; a value whose bytes are not all there reads as 0.
    class Reader
    {
    public:
        explicit Reader (const juce::MemoryBlock& block)
            : data (static_cast<const std::uint8_t*> (block.getData()))
            , size (block.getSize())
        {
        }

        std::uint64_t read (size_t width)
        {
            // position never passes size, so the subtraction cannot wrap. A value cut short uses
            // up the rest of the block: with 3 bytes left, a read of 4 gives 0, and so does each
            // later read until the position is moved back.
            if (size - position < width)
            {
                position = size;
                return 0;
            }

            std::uint64_t value = 0;

            for (size_t i = 0; i < width; ++i)
                value |= (std::uint64_t) data[position + i] << (8 * i);

            position += width;
            return value;
        }

        size_t getPosition() const noexcept
        {
            return position;
        }

        // Capping at size keeps the rule that read relies on, even for a field offset beyond the
        // block.
        void setPosition (std::uint64_t newPosition) noexcept
        {
            position = (size_t) std::min<std::uint64_t> (newPosition, size);
        }

    private:
        const std::uint8_t* data;
        size_t size;
        size_t position = 0;
    };

    // Mirrors serialiseValue and leaves the reader behind the value. Signed types are first
    // narrowed to their own width so the sign carries over: the byte FF becomes -1 as Int8 and 255
    // as Uint8. Uint32 needs a 64-bit value, since its upper half does not fit an int.
    juce::var decodeValue (Reader& reader, const Type& type)
    {
        return std::visit (
            Overloaded {
                [&] (Bool) { return juce::var (reader.read (1) != 0); },
                [&] (Int8) { return juce::var ((int) (std::int8_t) reader.read (1)); },
                [&] (Int16) { return juce::var ((int) (std::int16_t) reader.read (2)); },
                [&] (Int32) { return juce::var ((int) (std::int32_t) reader.read (4)); },
                [&] (Uint8) { return juce::var ((int) reader.read (1)); },
                [&] (Uint16) { return juce::var ((int) reader.read (2)); },
                [&] (Uint32) { return juce::var ((juce::int64) reader.read (4)); },
                [&] (const Array& array) {
                    juce::Array<juce::var> elements;
                    // The cap limits only the storage reserved up front and keeps the conversion
                    // to int in range. The loop still adds every element.
                    elements.ensureStorageAllocated ((int) std::min<std::uint64_t> (array.getCount(), maxAppSpaceSize));

                    for (std::uint64_t i = 0; i < array.getCount(); ++i)
                        elements.add (decodeValue (reader, array.getElementType()));

                    return juce::var (std::move (elements));
                },
                [&] (const Struct& s) {
                    juce::DynamicObject::Ptr object (new juce::DynamicObject());
                    const auto start = (std::uint64_t) reader.getPosition();

                    for (const auto& field : s.fields)
                    {
                        reader.setPosition (start + field.offset);

                        if (! field.name.empty())
                            object->setProperty (juce::Identifier (field.name), decodeValue (reader, field.type));

                        reader.setPosition (start);
                    }

                    // Moves on by the declared size and not by the last field read, so padding is
                    // skipped and the next struct in an array lines up.
                    reader.setPosition (start + s.size);
                    return juce::var (object.get());
                },
                [&] (const Enum& e) {
                    if (! e.underlying)
                        return juce::var();

                    // Decoding through the underlying type extends the sign, so an enumerator of
                    // -1 is found again from the byte FF when that type is Int8.
                    const auto number = (std::int64_t) (juce::int64) decodeValue (reader, Type { *e.underlying });
                    juce::StringArray names;

                    // Several enumerators may share a number, so the search goes on after the
                    // first match.
                    for (const auto& [name, value] : e.enumerators)
                        if (value == number)
                            names.add (juce::String::fromUTF8 (name.data(), (int) name.size()));

                    if (names.size() == 1)
                        return juce::var (names[0]);

                    // No match gives an empty array and several matches give an array of all their
                    // names. A plain string comes back only when the name is unambiguous.
                    juce::Array<juce::var> list;
                    for (const auto& name : names)
                        list.add (name);

                    return juce::var (std::move (list));
                },
            },
            type.asVariant());
    }
} // namespace

ada::Result<void> serialise (juce::OutputStream& stream, const juce::var& value, const Type& type)
{
    return serialiseValue (stream, value, type);
}

juce::var decode (const Slice& slice, const Type& type)
{
    Reader reader (slice.bytes);
    return decodeValue (reader, type);
}

// Takes off one array level for each index and returns the type left over. For an array of 4
// Uint8, index 3 gives Uint8 and index 4 gives nothing. Without indices the type itself comes
// back.
std::optional<Type> getElementType (const Type& type, const Indices& indices)
{
    const Type* current = &type;

    for (size_t k = 0; k < indices.size(); ++k)
    {
        if (const auto* array = std::get_if<Array> (current))
        {
            if (indices[k] >= array->getCount())
                return std::nullopt;

            current = &array->getElementType();
            continue;
        }

        // Past the arrays only a single trailing [0] is allowed.
        if (k + 1 == indices.size() && indices[k] == 0)
            return *current;

        return std::nullopt;
    }

    return *current;
}

std::optional<ByteRange> Member::getElementSlice (const Indices& indices) const
{
    if (indices.empty())
        return range;

    // A member that is not an array can still be addressed as its own element 0. Any other index
    // is turned down.
    if (! arrayShape.has_value())
    {
        if (indices == Indices { 0 })
            return range;

        return std::nullopt;
    }

    const auto elementType = getElementType (type, indices);

    if (! elementType)
        return std::nullopt;

    // Going through 32 unsigned bits turns a negative index into a very large one, -1 into
    // 4294967295, so the element lands far past the member's end and the check below rejects it.
    const auto flat = (std::uint64_t) (std::uint32_t) getFlatIndex (indices, *arrayShape);
    std::uint64_t begin = 0, end = 0;

    // Fewer indices than dimensions leave an array, and the slice then spans all of its elements.
    if (const auto* array = std::get_if<Array> (&*elementType))
    {
        const auto elementSize = sizeOf (array->getElementType());
        begin = range.begin + flat * elementSize;
        end = begin + array->getCount() * elementSize;
    }
    else
    {
        const auto elementSize = sizeOf (*elementType);
        // For a Uint16 element with flat index 2 in a member starting at 100, this gives 104 to
        // 106.
        begin = range.begin + flat * elementSize;
        end = begin + elementSize;
    }

    // The element must lie wholly inside the member. The last test also catches an end that
    // wrapped around.
    if (begin < range.begin || end > range.end || end < begin)
        return std::nullopt;

    return ByteRange { begin, end };
}

std::optional<Slice> readMemberElement (const juce::MemoryBlock& appSpace, const Member& member, const Indices& indices)
{
    const auto elementRange = member.getElementSlice (indices);

    if (! elementRange)
        return std::nullopt;

    // Zero-filled, so whatever lies beyond the end of the image reads as 0. Only indices that do
    // not fit the member make the function return nothing.
    Slice slice { elementRange->begin, juce::MemoryBlock ((size_t) elementRange->size(), true) };

    // An empty element has no bytes to copy (and an empty block has no storage at all).
    if (elementRange->begin < appSpace.getSize() && elementRange->size() > 0)
    {
        // An element may straddle the end of the image: with 10 bytes held and an element at 8 to
        // 12, 2 bytes are copied and the last 2 stay zero.
        const auto available = std::min<std::uint64_t> (elementRange->size(), appSpace.getSize() - elementRange->begin);
        std::memcpy (slice.bytes.getData(), static_cast<const char*> (appSpace.getData()) + elementRange->begin, (size_t) available);
    }

    return slice;
}
} // namespace tavik::appspace
