/*
 * Models the data types found in an app space as a variant of primitives, arrays, structs and
 * enums, and provides their comparison, byte width and printed form. Arrays and structs contain
 * further types, so these operations recurse through asVariant until they reach a primitive or an
 * enum. Array contents are immutable and sit behind a shared pointer, which lets a type contain
 * itself and lets copies share one element description.
 */
#include "tavik/appspace/Types.h"

#include <limits>

namespace tavik::appspace
{
namespace
{
    std::uint64_t saturatingMultiply (std::uint64_t a, std::uint64_t b) noexcept
    {
        // Dividing tests for overflow without causing it. A wrapped product could look small, as
        // 2^32 * 2^32 wraps to 0, and pass a size limit that the saturated value fails.
        if (a != 0 && b > std::numeric_limits<std::uint64_t>::max() / a)
            return std::numeric_limits<std::uint64_t>::max();

        return a * b;
    }

    template <typename... Fs>
    struct Overloaded : Fs...
    {
        using Fs::operator()...;
    };

    // Lets the compiler deduce the lambda types, which have no names that could be written out.
    template <typename... Fs>
    Overloaded (Fs...) -> Overloaded<Fs...>;
} // namespace

Array::Array (std::uint64_t count, Type elementType)
    : elements (std::make_shared<const Elements> (Elements { count, std::move (elementType) }))
{
}

std::uint64_t Array::getCount() const noexcept
{
    return elements->count;
}

const Type& Array::getElementType() const noexcept
{
    return elements->elementType;
}

Type::Type (Primitive primitive)
    : TypeVariant ([primitive]() -> TypeVariant {
        // The variant is built in a lambda because the base class has to be initialised in one
        // expression. A value outside the listed enumerators falls through to Bool.
        switch (primitive)
        {
            case Primitive::Bool:
                return Bool {};
            case Primitive::Uint8:
                return Uint8 {};
            case Primitive::Uint16:
                return Uint16 {};
            case Primitive::Uint32:
                return Uint32 {};
            case Primitive::Int8:
                return Int8 {};
            case Primitive::Int16:
                return Int16 {};
            case Primitive::Int32:
                return Int32 {};
        }
        return Bool {};
    }())
{
}

bool operator== (const Type& a, const Type& b)
{
    // Goes through the variants because comparing a and b directly would select this same operator
    // and recurse without end.
    return a.asVariant() == b.asVariant();
}

bool operator== (const Array& a, const Array& b)
{
    // Copies share their elements, so equal pointers settle the comparison without walking the
    // nested type; arrays built separately are still compared by content.
    return a.elements == b.elements
           || (a.getCount() == b.getCount() && a.getElementType() == b.getElementType());
}

bool operator== (const Struct& a, const Struct& b)
{
    // Fields are compared in sequence, so the same fields in another order make a different
    // struct.
    return a.size == b.size && a.fields == b.fields;
}

bool operator== (const Struct::Field& a, const Struct::Field& b)
{
    return a.name == b.name && a.offset == b.offset && a.type == b.type;
}

std::uint64_t sizeOf (const Type& type)
{
    // An array multiplies its count by the element width, so three Int16 take 6 bytes, and
    // saturates when nested counts grow too large. A struct reports its declared size, which may
    // exceed what its fields cover. An enum has the width of its underlying primitive, or 0 when
    // it has none.
    return std::visit (Overloaded {
                           [] (Bool) -> std::uint64_t { return 1; },
                           [] (Int8) -> std::uint64_t { return 1; },
                           [] (Uint8) -> std::uint64_t { return 1; },
                           [] (Int16) -> std::uint64_t { return 2; },
                           [] (Uint16) -> std::uint64_t { return 2; },
                           [] (Int32) -> std::uint64_t { return 4; },
                           [] (Uint32) -> std::uint64_t { return 4; },
                           [] (const Array& array) { return saturatingMultiply (array.getCount(), sizeOf (array.getElementType())); },
                           [] (const Struct& s) { return s.size; },
                           [] (const Enum& e) -> std::uint64_t { return e.underlying ? sizeOf (Type { *e.underlying }) : 0; },
                       },
                       type.asVariant());
}

const char* getPrimitiveName (Primitive primitive) noexcept
{
    // These spellings are matched against type names in the metadata by parsePrimitive, so
    // changing one changes which documents can be read. The capitalised names in toString are
    // separate.
    switch (primitive)
    {
        case Primitive::Bool:
            return "bool";
        case Primitive::Uint8:
            return "uint8";
        case Primitive::Uint16:
            return "uint16";
        case Primitive::Uint32:
            return "uint32";
        case Primitive::Int8:
            return "int8";
        case Primitive::Int16:
            return "int16";
        case Primitive::Int32:
            return "int32";
    }
    return "";
}

std::string toString (const Type& type)
{
    return std::visit (Overloaded {
                           [] (Bool) -> std::string { return "Bool"; },
                           [] (Int8) -> std::string { return "Int8"; },
                           [] (Int16) -> std::string { return "Int16"; },
                           [] (Int32) -> std::string { return "Int32"; },
                           [] (Uint8) -> std::string { return "Uint8"; },
                           [] (Uint16) -> std::string { return "Uint16"; },
                           [] (Uint32) -> std::string { return "Uint32"; },
                           [] (const Array& array) {
                               // Nested arrays print from the outside in, as in "Array{2, Array{3,
                               // Uint8}}".
                               return "Array{" + std::to_string (array.getCount()) + ", " + toString (array.getElementType()) + "}";
                           },
                           [] (const Struct& s) {
                               // The declared size comes first, then each field as name, offset
                               // and type: "Struct{8, gain@4: Uint16}".
                               std::string text = "Struct{" + std::to_string (s.size);
                               for (const auto& field : s.fields)
                                   text += ", " + field.name + "@" + std::to_string (field.offset) + ": " + toString (field.type);
                               return text + "}";
                           },
                           [] (const Enum& e) {
                               // Starts with the underlying primitive or "unsized", then the
                               // enumerators, as in "Enum{uint8, off=0, on=1}".
                               std::string text = "Enum{";
                               text += e.underlying ? getPrimitiveName (*e.underlying) : "unsized";
                               for (const auto& [name, value] : e.enumerators)
                                   text += ", " + name + "=" + std::to_string (value);
                               return text + "}";
                           },
                       },
                       type.asVariant());
}
} // namespace tavik::appspace
