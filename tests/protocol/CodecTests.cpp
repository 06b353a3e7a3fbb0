/*
 * Checks that typed values survive the trip between raw bytes and JSON-like values, and that
 * indices into nested arrays pick the right byte ranges. The table-driven cases pair a type and an
 * input with expected text, hex or an error message, and Catch2 reruns the test body for each row.
 * Small builders make the types and byte blocks, and most results are turned into strings before
 * comparison. The last case draws random types with values that fit them, serialises each value
 * and decodes it again, from a fixed seed so that the sequence repeats between runs.
 */
#include "TestDocuments.h"

#include "tavik/appspace/Codec.h"
#include "tavik/appspace/Indices.h"

#include <catch2/catch.hpp>

#include <limits>

namespace
{
using namespace tavik::appspace;

// Takes one byte from the start of each int, which on a little-endian host is its low byte.
juce::MemoryBlock bytes (std::initializer_list<int> values)
{
    juce::MemoryBlock block;
    for (auto v : values)
        block.append (&v, 1);
    return block;
}

std::string hex (const juce::MemoryBlock& block)
{
    return juce::String::toHexString (block.getData(), (int) block.getSize(), 0).toStdString();
}

// Text compares objects by content, whereas juce::var's == compares DynamicObject pointers.
// Property order shows in the text, so it has to match too.
std::string text (const juce::var& value)
{
    return juce::JSON::toString (value, true).toStdString();
}

Struct::Field field (std::string name, Type type, std::uint64_t offset)
{
    return { std::move (name), std::move (type), offset };
}

Type structOf (std::uint64_t size, std::vector<Struct::Field> fields)
{
    return Struct { size, std::move (fields) };
}

Type enumOf (std::optional<Primitive> underlying, std::map<std::string, std::int64_t> enumerators)
{
    return Enum { underlying, std::move (enumerators) };
}

// A and B share the value 1 so that decoding it is ambiguous. The map sorts by name, so the order
// written here has no effect.
const auto letters = enumOf (Primitive::Uint8, { { "C", 2 }, { "B", 1 }, { "A", 1 } });

/** Serialises into a stream over a copy of `initial`, positioned at its start. */
ada::Result<juce::MemoryBlock> serialised (const juce::var& value, const Type& type, juce::MemoryBlock initial = {})
{
    // Passing true keeps the existing contents but puts the write position at their end, hence the
    // move back to 0. Bytes that serialise skips then keep their initial values.
    juce::MemoryOutputStream stream (initial, true);
    stream.setPosition (0);

    if (auto written = serialise (stream, value, type); ! written)
        return tl::unexpected (written.error());

    // Trims the block to the size of the stream's data. While writing, the block can be larger,
    // and the excess would end up in the result.
    stream.flush();
    return initial;
}
} // namespace

TEST_CASE ("Decoding bytes by type")
{
    // Bytes are little-endian: 34 12 is 0x1234, or 4660. A primitive that does not fit in the
    // remaining input reads as 0 as a whole, so 01 02 as Uint32 gives 0, not 513. In the struct
    // row, a is 1 + 2 * 256 = 513 and the 9 lies in a gap between fields. An enum value gives a
    // name if one enumerator matches, an array of names if several do, and an empty array if none
    // does; an unsized enum gives null.
    const auto [type, input, expected] = GENERATE_COPY (table<Type, juce::MemoryBlock, std::string> ({
        { Uint16 {}, bytes ({ 0x34, 0x12 }), "4660" },
        { Int16 {}, bytes ({ 0xFE, 0xFF }), "-2" },
        { Int32 {}, bytes ({ 0xFE, 0xFF, 0xFF, 0xFF }), "-2" },
        { Uint32 {}, bytes ({ 0xFF, 0xFF, 0xFF, 0xFF }), "4294967295" },
        { Int8 {}, bytes ({ 0xC8 }), "-56" },
        { Uint8 {}, bytes ({ 0xC8 }), "200" },
        { Bool {}, bytes ({ 0x02 }), "true" },
        { Bool {}, bytes ({}), "false" },
        { Uint32 {}, bytes ({ 0x01, 0x02 }), "0" },
        { Array { 2, Array { 3, Uint8 {} } }, bytes ({ 1, 2, 3, 4, 5, 6 }), "[[1, 2, 3], [4, 5, 6]]" },
        { Array { 3, Uint16 {} }, bytes ({ 1, 0, 2 }), "[1, 0, 0]" },
        { structOf (4, { field ("a", Uint16 {}, 0), field ("b", Uint8 {}, 3) }), bytes ({ 1, 2, 9, 7 }), R"({"a": 513, "b": 7})" },
        { Array { 2, structOf (2, { field ("x", Uint8 {}, 1) }) }, bytes ({ 0, 5, 0, 6 }), R"([{"x": 5}, {"x": 6}])" },
        { structOf (2, { field ("far", Uint16 {}, 9) }), bytes ({ 1, 2 }), R"({"far": 0})" },
        { letters, bytes ({ 2 }), R"("C")" },
        { letters, bytes ({ 1 }), R"(["A", "B"])" },
        { letters, bytes ({ 3 }), "[]" },
        { enumOf (std::nullopt, { { "X", 0 } }), bytes ({ 0 }), "null" },
        { Array { 2, enumOf (std::nullopt, {}) }, bytes ({}), "[null, null]" },
    }));

    CAPTURE (toString (type), hex (input));
    const auto value = decode ({ 0, input }, type);
    CHECK (text (value) == expected);

    // The maximum, 4294967295, exceeds a 32-bit int, so the value has to be held as int64. This
    // also applies to the row where short input decodes to 0.
    if (std::holds_alternative<Uint32> (type))
        CHECK (value.isInt64());
}

TEST_CASE ("Serialising values by type")
{
    // Integers keep their low bytes: 70000 - 65536 = 4464 = 0x1170, written 70 11. Halves round
    // away from zero, so -2.5 becomes -3, or fd, and 1.0e300 stops at the Int32 limit. A property
    // missing from the value leaves the initial byte alone, which is why {"a": 1} over 09 09 gives
    // 0109, and unknown properties are ignored. Enumerators are matched by name, so the number 2
    // is rejected even though C has that value.
    const auto [type, value, initial, expected] = GENERATE_COPY (table<Type, juce::var, juce::MemoryBlock, std::string> ({
        { Int8 {}, 200, {}, "c8" },
        { Uint8 {}, 2.5, {}, "03" },
        { Int8 {}, -2.5, {}, "fd" },
        { Uint16 {}, 70000, {}, "7011" },
        { Int32 {}, 1.0e300, {}, "ffffff7f" },
        { Int32 {}, -1.0e300, {}, "00000080" },
        { Uint32 {}, (juce::int64) 4294967295LL, {}, "ffffffff" },
        { Uint8 {}, "7", {}, "07" },
        { Bool {}, 5, {}, "01" },
        { Bool {}, false, {}, "00" },
        { Array { 2, Array { 2, Uint16 {} } }, testing::json ("[[1, 2], [3, 4]]"), {}, "0100020003000400" },
        { structOf (2, { field ("a", Uint8 {}, 0), field ("b", Uint8 {}, 1) }), testing::json (R"({"a": 1})"), bytes ({ 9, 9 }), "0109" },
        { structOf (2, { field ("a", Uint8 {}, 0), field ("b", Uint8 {}, 1) }), testing::json (R"({"b": 3, "other": 4})"), bytes ({ 9, 9 }), "0903" },
        { structOf (4, { field ("a", Uint8 {}, 2) }), testing::json (R"({"a": 7})"), {}, "00000700" },
        { letters, "C", {}, "02" },
        { letters, "A", {}, "01" },
        { Array { 2, Uint8 {} }, testing::json ("[1, 2, 3]"), {}, "Could not serialise. Array sizes don't match." },
        { Array { 3, Uint8 {} }, testing::json ("[1, 2]"), {}, "Could not serialise. Array sizes don't match." },
        { Array { 2, Uint8 {} }, 5, {}, "Could not serialise. Value is not array." },
        { structOf (2, { field ("a", Uint8 {}, 0) }), 5, {}, "Could not serialise. Could not serialise struct" },
        { structOf (2, { field ("a", Uint8 {}, 0) }), testing::json ("[1]"), {}, "Could not serialise. Could not serialise struct" },
        { Array { 1, structOf (1, { field ("e", letters, 0) }) }, testing::json (R"([{"e": "D"}])"), {}, "no matching enumerator found" },
        { letters, 2, {}, "no matching enumerator found" },
        { enumOf (std::nullopt, { { "X", 0 } }), "X", {}, "cannot serialise an unsized enum" },
    }));

    CAPTURE (toString (type), text (value));
    const auto result = serialised (value, type, initial);

    // The expected column holds either hex or an error message, so a row that succeeds or fails
    // unexpectedly also fails its comparison.
    if (result)
        CHECK (hex (*result) == expected);
    else
        CHECK (std::string (result.error().what()) == expected);

    // Enum errors arrive without this prefix, even from inside an array of structs, so the type
    // check skips them.
    if (! result && expected.rfind ("Could not serialise. ", 0) == 0)
        CHECK (result.error().holds<SerialisationError>());
}

TEST_CASE ("A stream that refuses to write gives the primitive's name")
{
    struct Refusing : juce::OutputStream
    {
        void flush() override
        {
        }
        bool setPosition (juce::int64) override
        {
            return false;
        }
        juce::int64 getPosition() override
        {
            return 0;
        }
        bool write (const void*, size_t) override
        {
            return false;
        }
    } stream;

    // The value 1 suits all three types, which leaves the stream as the cause of the failure.
    const auto [type, name] = GENERATE (table<Type, std::string> ({ { Bool {}, "Bool" }, { Int16 {}, "Int16" }, { Uint32 {}, "Uint32" } }));
    const auto result = serialise (stream, 1, type);

    REQUIRE_FALSE (result);
    CHECK (std::string (result.error().what()) == "Could not serialise. " + name);
}

TEST_CASE ("Selecting elements of a member")
{
    // Ranges are half-open: six Uint16 fill 10 to 22, and index 2 starts at 10 + 2 * 2 = 14. In
    // the grid, { 1, 2 } is element 1 * 3 + 2 = 5, at byte 10, while { 1 } selects a whole row.
    // Extra indices are accepted if they are 0, so { 0 } works on a scalar but { 1 } does not.
    Member array;
    array.range = { 10, 22 };
    array.type = Array { 6, Uint16 {} };
    array.arrayShape = Shape { 6 };

    Member grid;
    grid.range = { 0, 12 };
    grid.type = Array { 2, Array { 3, Uint16 {} } };
    grid.arrayShape = Shape { 2, 3 };

    Member scalar;
    scalar.range = { 4, 8 };
    scalar.type = Int32 {};

    const auto [member, indices, expected, type] = GENERATE_COPY (table<Member, Indices, std::optional<ByteRange>, std::string> ({
        { array, {}, ByteRange { 10, 22 }, "Array{6, Uint16}" },
        { array, { 2 }, ByteRange { 14, 16 }, "Uint16" },
        { array, { 2, 0 }, ByteRange { 14, 16 }, "Uint16" },
        { array, { 2, 1 }, std::nullopt, "" },
        { array, { 6 }, std::nullopt, "" },
        { grid, { 1, 2 }, ByteRange { 10, 12 }, "Uint16" },
        { grid, { 1 }, ByteRange { 6, 12 }, "Array{3, Uint16}" },
        { grid, { 2 }, std::nullopt, "" },
        { scalar, { 0 }, ByteRange { 4, 8 }, "Int32" },
        { scalar, {}, ByteRange { 4, 8 }, "Int32" },
        { scalar, { 1 }, std::nullopt, "" },
    }));

    CAPTURE (toString (member.type), indices);
    CHECK (member.getElementSlice (indices) == expected);

    // The slice and the type come from separate calls that must agree on which indices are valid;
    // an empty string stands for no type.
    const auto elementType = getElementType (member.type, indices);
    CHECK ((elementType ? toString (*elementType) : std::string()) == type);
}

TEST_CASE ("Reading an element out of the cached app space")
{
    Member member;
    member.range = { 2, 6 };
    member.type = Array { 2, Uint16 {} };
    member.arrayShape = Shape { 2 };

    // The member spans bytes 2 to 6 but the cache has five bytes, so the second element is cut in
    // half.
    const auto cache = bytes ({ 0, 0, 0x34, 0x12, 0x78 });

    const auto second = readMemberElement (cache, member, { 1 });
    REQUIRE (second.has_value());
    CHECK (second->offset == 4);
    CHECK (hex (second->bytes) == "7800"); // the byte past the cache reads as 0

    // The padding matters here: 78 00 decodes to 120, whereas decode given the lone byte 78 would
    // return 0.
    CHECK (text (decode (*readMemberElement (cache, member, {}), member.type)) == "[4660, 120]");
    CHECK_FALSE (readMemberElement (cache, member, { 2 }).has_value());

    // An empty range beyond the end of an empty cache still yields an element, with no bytes in
    // it.
    member.range = { 5, 5 };
    member.type = Enum {};
    member.arrayShape.reset();
    CHECK (readMemberElement (juce::MemoryBlock(), member, {})->bytes.isEmpty());
}

TEST_CASE ("Index arithmetic over shapes")
{
    using List = std::vector<Indices>;

    // The last index varies fastest, the same order that getFlatIndex numbers elements in.
    CHECK (getAllIndices ({ 2, 2 }) == List { { 0, 0 }, { 0, 1 }, { 1, 0 }, { 1, 1 } });
    CHECK (getAllIndices ({ 3 }) == List { { 0 }, { 1 }, { 2 } });
    CHECK (getAllIndices ({}).empty());
    CHECK (getAllIndices ({ 2, 0 }).empty());

    CHECK (getElementCount ({ 2, 3 }) == 6);
    CHECK (getElementCount ({}) == 0);
    // The product is 2^48, so the count saturates instead of wrapping to 0 in 32 bits.
    CHECK (getElementCount ({ 65536, 65536, 65536 }) == std::numeric_limits<std::uint32_t>::max());

    CHECK (getFlatIndex ({ 1, 2 }, { 2, 3 }) == 5);
    // Missing trailing indices count as 0, giving 1 * 3 + 0 = 3, the start of the second row.
    CHECK (getFlatIndex ({ 1 }, { 2, 3 }) == 3);
    CHECK (getFlatIndex ({}, { 2, 3 }) == 0);
    CHECK (getFlatIndex ({ 3 }, { 4 }) == 3);
}

namespace
{
/** Random types and values that fit them, for the round trip. */
struct Generator
{
    juce::Random random;

    Type type (int depth)
    {
        // Picks 8 and 9 are the nested types. At depth 0 the draw stops at 7, which ends the
        // recursion.
        const auto pick = random.nextInt (depth > 0 ? 10 : 8);

        switch (pick)
        {
            case 0:
                return Bool {};
            case 1:
                return Int8 {};
            case 2:
                return Int16 {};
            case 3:
                return Int32 {};
            case 4:
                return Uint8 {};
            case 5:
                return Uint16 {};
            case 6:
                return Uint32 {};
            case 7:
            {
                // Values 0, 3, 6 and 9 are distinct, so each decodes to a single name rather than
                // an array. There is at least one enumerator because value() draws an index from
                // them.
                std::map<std::string, std::int64_t> enumerators;
                for (int i = 0, n = 1 + random.nextInt (4); i < n; ++i)
                    enumerators["e" + std::to_string (i)] = i * 3;
                return enumOf (Primitive::Uint8, std::move (enumerators));
            }
            case 8:
                return Array { (std::uint64_t) (1 + random.nextInt (4)), type (depth - 1) };
            default:
            {
                // The running size doubles as the next field's offset. A Uint8 after a gap of 2
                // sits at offset 2 and brings the size to 3; a Uint16 after a gap of 1 then sits
                // at 4 and brings it to 6.
                Struct s;
                for (int i = 0, n = 1 + random.nextInt (4); i < n; ++i)
                {
                    auto fieldType = type (depth - 1);
                    s.size += (std::uint64_t) random.nextInt (3); // a gap no field covers
                    s.fields.push_back (field ("f" + std::to_string (i), fieldType, s.size));
                    s.size += sizeOf (fieldType);
                }
                return s;
            }
        }
    }

    juce::var value (const Type& t)
    {
        // Both ends are included: nextDouble() stays below 1, so -128 to 127 scales by 256 and
        // adds at most 255. The 64-bit arguments keep the full Int32 span from overflowing.
        const auto integer = [this] (std::int64_t min, std::int64_t max) { return juce::var ((juce::int64) (min + (std::int64_t) (random.nextDouble() * (double) (max - min + 1)))); };

        if (std::holds_alternative<Bool> (t))
            return random.nextBool();
        if (std::holds_alternative<Int8> (t))
            return (int) integer (-128, 127);
        if (std::holds_alternative<Int16> (t))
            return (int) integer (-32768, 32767);
        if (std::holds_alternative<Int32> (t))
            return (int) integer (std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max());
        if (std::holds_alternative<Uint8> (t))
            return (int) integer (0, 255);
        if (std::holds_alternative<Uint16> (t))
            return (int) integer (0, 65535);
        if (std::holds_alternative<Uint32> (t))
            return integer (0, 4294967295LL);

        if (const auto* e = std::get_if<Enum> (&t))
        {
            auto it = e->enumerators.begin();
            std::advance (it, random.nextInt ((int) e->enumerators.size()));
            return juce::String (it->first);
        }

        if (const auto* array = std::get_if<Array> (&t))
        {
            juce::Array<juce::var> elements;
            for (std::uint64_t i = 0; i < array->getCount(); ++i)
                elements.add (value (array->getElementType()));
            return elements;
        }

        // Struct is the alternative left at this point; std::get would throw for another.
        // Properties are added in field order, which the text comparison relies on.
        auto object = new juce::DynamicObject();
        for (const auto& f : std::get<Struct> (t).fields)
            object->setProperty (juce::Identifier (f.name), value (f.type));
        // The var takes a counted reference, which from here on manages the object's lifetime.
        return juce::var (object);
    }
};
} // namespace

TEST_CASE ("Serialise then decode gives the value back, over generated types")
{
    Generator generator { juce::Random (20261216) };

    for (int round = 0; round < 500; ++round)
    {
        const auto type = generator.type (3);
        const auto value = generator.value (type);

        CAPTURE (round, toString (type), text (value));
        const auto written = serialised (value, type);
        REQUIRE (written.has_value());
        // Writing starts from an empty block, so gaps between fields must be filled for the size
        // to match.
        CHECK (written->getSize() == sizeOf (type));
        CHECK (text (decode ({ 0, *written }, type)) == text (value));
    }
}
