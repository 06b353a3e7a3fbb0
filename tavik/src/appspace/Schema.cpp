/*
 * Turns the JSON metadata of a device into typed member descriptions. The constructor walks the
 * members of APP_SPACE and parses each on its own; a member that fails is recorded as a problem
 * and the others are kept. A member's type name is resolved recursively through arrays,
 * primitives, enums and structs, with one context per top-level call carrying the struct path and
 * the step count. The numbers taken from the JSON pass through one clamping conversion, and size
 * limits are checked before a member is accepted.
 */
#include "tavik/appspace/Schema.h"

#include "tavik/Json.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tavik::appspace
{
namespace
{
    // Bounds on what one member's type may cost to build and to decode. Real documents stay
    // far below them; corrupt or hostile ones hit them instead of exhausting the stack or
    // the heap.
    constexpr int maxStructNesting = 32;
    // The nesting limit alone does not bound the work: a struct with two fields of the next
    // struct, repeated over 20 levels, stays shallow yet needs over a million resolutions. The
    // step count stops that at 65536.
    constexpr int maxResolveSteps = 1 << 16;
    constexpr std::uint64_t maxDecodedValues = 1 << 18;

    ada::Result<Type> fail (std::string message)
    {
        return ada::makeError (ada::Exception (std::move (message)));
    }

    std::string toStd (const juce::String& text)
    {
        return text.toStdString();
    }

    // A property of a JSON object; an empty name, which no identifier can hold, names nothing.
    juce::var lookup (const juce::var& object, const juce::String& name)
    {
        if (name.isEmpty())
            return {};

        return object[juce::Identifier (name)];
    }

    struct ResolveContext
    {
        // Held by reference, so the context must not outlive the metadata; the entry points below
        // create one on the stack for a single call, which also gives each call a fresh step
        // budget.
        const juce::var& metadata;
        // Names of the structs being resolved right now, outermost first. It is a path and not a
        // list of everything seen, so two sibling fields may use the same struct.
        std::vector<juce::String> structStack;
        int steps = 0;
    };

    // Declared ahead because structs and their field types resolve each other recursively.
    ada::Result<Type> resolve (ResolveContext& context, const juce::String& typeName, const std::optional<Shape>& shape, std::uint64_t size);

    ada::Result<Type> resolveStruct (ResolveContext& context, const juce::String& name, std::uint64_t size)
    {
        const auto definition = lookup (context.metadata["structs"], name);

        if (! isJsonObject (definition))
            return fail ("struct is not an object");

        if (std::find (context.structStack.begin(), context.structStack.end(), name) != context.structStack.end())
            return fail ("struct " + toStd (name) + " contains itself");

        if ((int) context.structStack.size() >= maxStructNesting)
            return fail ("structs nest deeper than " + std::to_string (maxStructNesting) + " levels");

        context.structStack.push_back (name);

        Struct result;
        // The size comes from whoever refers to the struct, not from its definition or the sum of
        // its fields. The fit check below measures every field against it: with size 8, a uint32
        // at offset 4 is kept and one at offset 6 is left out.
        result.size = size;

        if (auto* members = definition["members"].getDynamicObject())
        {
            for (const auto& property : members->getProperties())
            {
                const auto& field = property.value;
                const auto fieldOffset = (std::uint64_t) toInt64 (field["offset"]);
                const auto fieldSize = (std::uint64_t) toInt64 (field["size"]);
                const auto& shapeValue = field["array-shape"];

                auto fieldType = shapeValue.isVoid() || shapeValue.isArray()
                                     ? resolve (context, field["type"].toString(), parseArrayShape (shapeValue), fieldSize)
                                     : fail ("array-shape is not a list");

                if (! fieldType)
                {
                    // The name has to come off the path on failure as well as on success, so that
                    // the stack matches the structs still open. Unlike a field that does not fit,
                    // a field whose type cannot be resolved fails the whole struct.
                    context.structStack.pop_back();
                    return fieldType;
                }

                // A field that does not fit is left out; the comparison must not wrap.
                if (fieldOffset <= size && sizeOf (*fieldType) <= size - fieldOffset)
                    result.fields.push_back ({ property.name.toString().toStdString(), std::move (*fieldType), fieldOffset });
            }
        }

        context.structStack.pop_back();
        return Type { std::move (result) };
    }

    ada::Result<Type> resolveEnum (const juce::var& metadata, const juce::String& name)
    {
        const auto definition = lookup (metadata["enums"], name);

        if (! isJsonObject (definition))
            return fail ("enum is not an object");

        Enum result;

        // Without a "type" the enum keeps no underlying primitive and sizeOf reports 0 for it; a
        // "type" that is present but not a primitive is an error.
        if (definition.hasProperty ("type"))
        {
            auto primitive = parsePrimitive (definition["type"].toString());

            if (! primitive)
                return tl::unexpected (primitive.error());

            result.underlying = *primitive;
        }

        if (auto* enumerators = definition["enumerators"].getDynamicObject())
            for (const auto& property : enumerators->getProperties())
                result.enumerators[property.name.toString().toStdString()] = toInt64 (property.value);

        return Type { std::move (result) };
    }

    ada::Result<Type> resolve (ResolveContext& context, const juce::String& typeName, const std::optional<Shape>& shape, std::uint64_t size)
    {
        // Counted on each call, so array dimensions and struct fields draw on the same budget.
        if (++context.steps > maxResolveSteps)
            return fail ("type " + toStd (typeName) + " is too complex");

        if (shape.has_value())
        {
            if (shape->empty())
                return fail ("array-shape is empty");

            const auto count = shape->front();

            // This check also guards the division of size by count below.
            if (count == 0)
                return fail ("array-shape has a zero dimension");

            if (count > maxAppSpaceSize)
                return fail ("array-shape dimension " + std::to_string (count) + " is larger than an app space");

            std::optional<Shape> rest;

            if (shape->size() > 1)
                rest = Shape (shape->begin() + 1, shape->end());

            // One dimension is peeled off per call, outermost first, and the size is divided along
            // with it. Shape {2, 3} over 24 bytes resolves the element with shape {3} and 12
            // bytes, then the innermost type with no shape and 4 bytes. Only a struct at the
            // bottom uses that remainder as its size.
            auto element = resolve (context, typeName, rest, size / count);

            if (! element)
                return element;

            return Type { Array { count, std::move (*element) } };
        }

        // The order decides which meaning wins when a name is defined more than once: primitive
        // first, then enum, then struct.
        if (auto primitive = parsePrimitive (typeName))
            return Type { *primitive };

        if (isJsonObject (lookup (context.metadata["enums"], typeName)))
            return resolveEnum (context.metadata, typeName);

        if (isJsonObject (lookup (context.metadata["structs"], typeName)))
            return resolveStruct (context, typeName, size);

        return fail ("unknown type: " + toStd (typeName));
    }

    std::uint64_t saturatingAdd (std::uint64_t a, std::uint64_t b) noexcept
    {
        // Comparing a with max - b avoids forming the sum, which could wrap before it was tested.
        return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
    }

    std::uint64_t saturatingMultiply (std::uint64_t a, std::uint64_t b) noexcept
    {
        return a != 0 && b > std::numeric_limits<std::uint64_t>::max() / a ? std::numeric_limits<std::uint64_t>::max() : a * b;
    }

    // How many values decoding one value of the type creates; saturates.
    std::uint64_t decodedValueCount (const Type& type)
    {
        // The array itself counts as one value besides its elements: a 3 by 4 array of uint8 gives
        // 1 + 3 * (1 + 4) = 16.
        if (const auto* array = std::get_if<Array> (&type))
            return saturatingAdd (1, saturatingMultiply (array->getCount(), decodedValueCount (array->getElementType())));

        if (const auto* s = std::get_if<Struct> (&type))
        {
            std::uint64_t count = 1;
            for (const auto& field : s->fields)
                count = saturatingAdd (count, decodedValueCount (field.type));
            return count;
        }

        return 1;
    }
} // namespace

std::int64_t toInt64 (const juce::var& value) noexcept
{
    if (value.isDouble())
    {
        const auto d = (double) value;

        // NaN compares false with both limits, so it has to be handled before them; converting it
        // to an integer is undefined.
        if (std::isnan (d))
            return 0;

        // The literal rounds to 2^63 as a double, one more than the largest int64, so equality
        // must clamp too. Converting a double outside the integer range would be undefined
        // behaviour.
        if (d >= 9223372036854775807.0)
            return std::numeric_limits<std::int64_t>::max();

        if (d <= -9223372036854775808.0)
            return std::numeric_limits<std::int64_t>::min();

        return (std::int64_t) d;
    }

    if (value.isInt() || value.isInt64() || value.isBool() || value.isString())
        return (juce::int64) value;

    // Missing properties, objects and arrays all read as 0, so callers that must tell absence from
    // zero have to test for it first.
    return 0;
}

std::optional<Shape> parseArrayShape (const juce::var& value)
{
    const auto* list = value.getArray();

    // No list means "not an array", while an empty list yields an empty shape, which type
    // resolution rejects.
    if (list == nullptr)
        return std::nullopt;

    Shape shape;
    shape.reserve ((size_t) list->size());

    // Entries keep their low 32 bits, so -1 becomes 4294967295 instead of a negative dimension.
    for (const auto& entry : *list)
        shape.push_back ((std::uint32_t) (std::int32_t) toInt64 (entry));

    return shape;
}

ada::Result<Primitive> parsePrimitive (const juce::String& name)
{
    static constexpr Primitive all[] = { Primitive::Bool, Primitive::Uint8, Primitive::Uint16, Primitive::Uint32, Primitive::Int8, Primitive::Int16, Primitive::Int32 };

    // Matches the exact lower-case spellings of getPrimitiveName, so both directions share one set
    // of names.
    for (auto primitive : all)
        if (name == getPrimitiveName (primitive))
            return primitive;

    return ada::makeError (ada::Exception ("not a primitive type"));
}

ada::Result<Type> parseEnum (const juce::var& metadata, const juce::String& name)
{
    return resolveEnum (metadata, name);
}

ada::Result<Type> parseStruct (const juce::var& metadata, const juce::String& name, std::uint64_t size)
{
    ResolveContext context { metadata, {}, 0 };
    return resolveStruct (context, name, size);
}

ada::Result<Type> resolveType (const juce::var& metadata, const juce::String& typeName, const std::optional<Shape>& shape, std::uint64_t size)
{
    ResolveContext context { metadata, {}, 0 };
    return resolve (context, typeName, shape, size);
}

ada::Result<Member> parseMember (const juce::var& metadata, const juce::String& name, const juce::var& description)
{
    if (! isJsonObject (description))
        return ada::makeError (ada::Exception ("member description is not an object"));

    Member member;
    member.name = name.toStdString();
    member.notifyDevice = (std::uint32_t) toInt64 (description["notify-device"]);
    member.notifyClient = (std::uint32_t) toInt64 (description["notify-client"]);

    const auto offset = (std::uint64_t) toInt64 (description["offset"]);
    const auto size = (std::uint64_t) toInt64 (description["size"]);
    // The sum can wrap when the size is negative. Offset 8 with size -4 adds up to 4, and the
    // maximum turns that into the empty range 8 to 8, keeping the end from falling before the
    // start.
    member.range = { offset, std::max (offset, offset + size) };

    if (member.range.end > maxAppSpaceSize)
        return ada::makeError (ada::Exception ("member ends at byte " + std::to_string (member.range.end) + ", beyond the largest app space ("
                                               + std::to_string (maxAppSpaceSize) + " bytes)"));

    const auto& shapeValue = description["array-shape"];

    // An absent shape means a plain value, but one of the wrong kind is an error and must not be
    // mistaken for absent, since parseArrayShape returns nothing for both.
    if (! shapeValue.isVoid() && ! shapeValue.isArray())
        return ada::makeError (ada::Exception ("array-shape is not a list"));

    member.arrayShape = parseArrayShape (shapeValue);

    if (const auto& range = description["range"]; isJsonObject (range))
    {
        const auto min = toInt64 (range["min"]);
        // A maximum below the minimum is raised to it, so min 10 and max 5 give the range 10 to
        // 10.
        member.valueRange = ValueRange { min, std::max (min, toInt64 (range["max"])) };
    }

    if (description.hasProperty ("access-policy"))
    {
        const auto policy = description["access-policy"].toString();

        // An unrecognised policy is not an error; the member then keeps the policy it was
        // constructed with.
        if (policy == "read-only")
            member.accessPolicy = AccessPolicy::ReadOnly;
        else if (policy == "write-only")
            member.accessPolicy = AccessPolicy::WriteOnly;
        else if (policy == "read-write")
            member.accessPolicy = AccessPolicy::ReadWrite;
    }

    // The type takes the width of the range, so a negative size cannot turn into a huge one.
    ResolveContext context { metadata, {}, 0 };
    auto type = resolve (context, description["type"].toString(), member.arrayShape, member.range.size());

    if (! type)
        return tl::unexpected (type.error());

    // The type's width is checked separately from the range because array counts and primitive
    // widths come from the type, not from the declared size. The text in the message is cut to 64
    // characters, as a nested type can print very long.
    if (const auto width = sizeOf (*type); width > maxAppSpaceSize)
        return ada::makeError (ada::Exception ("type " + toString (*type).substr (0, 64) + " is larger than an app space"));

    // Width does not bound the element count: an array of enums without an underlying type has
    // width 0 whatever its length, yet each element is decoded into a value.
    if (decodedValueCount (*type) > maxDecodedValues)
        return ada::makeError (ada::Exception ("type of member " + member.name + " has too many elements"));

    member.type = std::move (*type);
    member.setViaParameterBuffer = (bool) description["set-via-parameter-buffer"];
    return member;
}

std::optional<Shape> getArrayShape (const std::optional<Member>& member)
{
    if (member.has_value())
        return member->arrayShape;

    return std::nullopt;
}

std::optional<std::int32_t> readUserMessage (const juce::var& metadata, const juce::String& name)
{
    const auto value = lookup (metadata["enums"][userMessageEnumName]["enumerators"], name);

    if (value.isVoid())
        return std::nullopt;

    // Keeps the low 32 bits, so a message written as 4294967295 comes back as -1.
    return (std::int32_t) (std::uint32_t) toInt64 (value);
}

std::pair<std::string, std::string> readParameterBuffer (const juce::var& metadata)
{
    const auto& buffer = metadata["structs"]["APP_SPACE"]["parameter-buffer"];

    // The default names apply only when the description is absent or not an object; they do not
    // fill in single missing keys.
    if (! isJsonObject (buffer))
        return { "parameterChannel", "parameterValue" };

    return { buffer["index"].toString().toStdString(), buffer["value"].toString().toStdString() };
}

Schema::Schema (const juce::var& document)
    : metadata (document)
{
    // Indexing a var that is not an object yields a void one, so a missing level anywhere in this
    // chain ends in a null pointer and a schema with no members.
    if (auto* described = metadata["structs"]["APP_SPACE"]["members"].getDynamicObject())
    {
        for (const auto& property : described->getProperties())
        {
            const auto name = property.name.toString();

            if (auto member = parseMember (metadata, name, property.value))
                members.insert_or_assign (member->name, std::move (*member));
            else
                problems.push_back ({ name.toStdString(), member.error().what() });
        }
    }

    std::tie (parameterIndexMember, parameterValueMember) = readParameterBuffer (metadata);
}

std::optional<Member> Schema::findMember (const std::string& name) const
{
    if (auto found = members.find (name); found != members.end())
        return found->second;

    return std::nullopt;
}
} // namespace tavik::appspace
