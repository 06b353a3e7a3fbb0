#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

// The type model of the app space: what lies where, and how its bytes read.
namespace tavik::appspace
{
/** One index per dimension, outermost first; an empty list addresses the whole member. */
using Indices = std::vector<std::uint32_t>;

/** The dimensions of an array member, outermost first. */
using Shape = std::vector<std::uint32_t>;

/** The largest app space a device may describe. Metadata that places a member or one of its
    arrays beyond it is refused, so a corrupt document cannot make us allocate or walk
    gigabytes. */
inline constexpr std::uint64_t maxAppSpaceSize = 64 * 1024;

struct Bool
{
};
struct Int8
{
};
struct Int16
{
};
struct Int32
{
};
struct Uint8
{
};
struct Uint16
{
};
struct Uint32
{
};

/** The primitive types alone; the underlying type of an enum. */
enum class Primitive
{
    Bool,
    Uint8,
    Uint16,
    Uint32,
    Int8,
    Int16,
    Int32,
};

struct Type;

/** An array: copies share one element description. */
struct Array
{
    struct Elements;

    std::shared_ptr<const Elements> elements;

    Array (std::uint64_t count, Type elementType);

    std::uint64_t getCount() const noexcept;
    const Type& getElementType() const noexcept;
};

/** A struct. Its size comes from the member or field that uses it, never from its definition. */
struct Struct
{
    struct Field;

    std::uint64_t size = 0;
    std::vector<Field> fields;
};

/** An enum: an optional underlying primitive (none: unsized, no bytes) and the enumerators,
    ordered by name byte by byte. */
struct Enum
{
    std::optional<Primitive> underlying;
    std::map<std::string, std::int64_t> enumerators;

    friend bool operator== (const Enum&, const Enum&) = default;
};

using TypeVariant = std::variant<Bool, Int8, Int16, Int32, Uint8, Uint16, Uint32, Array, Struct, Enum>;

/** The type of an app-space member or of one of its elements. */
struct Type : TypeVariant
{
    using TypeVariant::TypeVariant;

    Type (Primitive primitive);

    const TypeVariant& asVariant() const noexcept
    {
        return *this;
    }
};

struct Array::Elements
{
    std::uint64_t count = 0;
    Type elementType;
};

struct Struct::Field
{
    std::string name;
    Type type;
    std::uint64_t offset = 0;
};

bool operator== (const Type&, const Type&);
bool operator== (const Array&, const Array&);
bool operator== (const Struct&, const Struct&);
bool operator== (const Struct::Field&, const Struct::Field&);
inline bool operator== (Bool, Bool) noexcept
{
    return true;
}
inline bool operator== (Int8, Int8) noexcept
{
    return true;
}
inline bool operator== (Int16, Int16) noexcept
{
    return true;
}
inline bool operator== (Int32, Int32) noexcept
{
    return true;
}
inline bool operator== (Uint8, Uint8) noexcept
{
    return true;
}
inline bool operator== (Uint16, Uint16) noexcept
{
    return true;
}
inline bool operator== (Uint32, Uint32) noexcept
{
    return true;
}

/** Byte size of one value of the type; an unsized enum has 0. Saturates instead of wrapping. */
std::uint64_t sizeOf (const Type& type);

/** A readable form such as "Array{6, Uint16}", for messages and test output. */
std::string toString (const Type& type);

/** The name of a primitive type as metadata writes it ("uint16"). */
const char* getPrimitiveName (Primitive primitive) noexcept;

/** A span of app-space bytes; end is exclusive and never below begin. */
struct ByteRange
{
    std::uint64_t begin = 0;
    std::uint64_t end = 0;

    std::uint64_t size() const noexcept
    {
        return end - begin;
    }

    friend bool operator== (const ByteRange&, const ByteRange&) = default;
};

enum class AccessPolicy
{
    ReadWrite = 0,
    ReadOnly = 1,
    WriteOnly = 2,
};

/** The values a write may carry; max is never below min. */
struct ValueRange
{
    std::int64_t min = 0;
    std::int64_t max = 0;

    friend bool operator== (const ValueRange&, const ValueRange&) = default;
};

/** One app-space member as the metadata describes it. */
struct Member
{
    std::string name;
    ByteRange range;
    Type type;
    std::optional<Shape> arrayShape;
    std::uint32_t notifyDevice = 0;
    std::uint32_t notifyClient = 0;
    bool setViaParameterBuffer = false;
    std::optional<ValueRange> valueRange;
    std::optional<AccessPolicy> accessPolicy;

    /** The app-space bytes of the element the indices select, or none when they select
        nothing inside the member. */
    std::optional<ByteRange> getElementSlice (const Indices& indices) const;

    friend bool operator== (const Member&, const Member&) = default;
};
} // namespace tavik::appspace
