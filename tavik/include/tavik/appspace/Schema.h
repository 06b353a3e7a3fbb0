#pragma once

#include "tavik/appspace/Types.h"

#include <ada/Result.h>
#include <juce_core/juce_core.h>

#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tavik::appspace
{
/** The app-space members a metadata document describes, by name.

    Built once from the document and read-only afterwards. A member whose description is
    broken is left out; the reason is kept in `problems`, so a bad document is visible
    without stopping the device from working with the members that are sound. */
class Schema
{
public:
    /** A member that was left out, and why. */
    struct Problem
    {
        std::string member;
        std::string message;

        friend bool operator== (const Problem&, const Problem&) = default;
    };

    explicit Schema (const juce::var& metadata);

    /** The member of that name (exact match), as a copy. */
    std::optional<Member> findMember (const std::string& name) const;

    juce::var metadata;
    std::unordered_map<std::string, Member> members;
    std::string parameterIndexMember;
    std::string parameterValueMember;
    std::vector<Problem> problems;
};

/** The name of the enum whose enumerators number the messages the device accepts. */
inline constexpr const char* userMessageEnumName = "eDEV_TAVIK_USER_MESSAGE_TYPE";

std::optional<Shape> getArrayShape (const std::optional<Member>& member);

/** enums -> userMessageEnumName -> "enumerators" -> name, low 32 bits; none when any step is missing. */
std::optional<std::int32_t> readUserMessage (const juce::var& metadata, const juce::String& name);

/** The names of the parameter-buffer members, index first. */
std::pair<std::string, std::string> readParameterBuffer (const juce::var& metadata);

// The parsing steps. Each fails with an ada::Exception whose message says what is wrong.
ada::Result<Member> parseMember (const juce::var& metadata, const juce::String& name, const juce::var& description);
ada::Result<Type> resolveType (const juce::var& metadata, const juce::String& typeName, const std::optional<Shape>& shape, std::uint64_t size);
ada::Result<Primitive> parsePrimitive (const juce::String& name);
ada::Result<Type> parseEnum (const juce::var& metadata, const juce::String& name);
ada::Result<Type> parseStruct (const juce::var& metadata, const juce::String& name, std::uint64_t size);

/** Absent or null: no shape; a list: its entries as 32-bit integers kept unsigned; anything
    else: no shape (parseMember refuses such a member). */
std::optional<Shape> parseArrayShape (const juce::var& value);

/** A JSON number as a 64-bit integer: fractions cut toward zero, true 1, anything that is no
    number 0, and values beyond the 64-bit range held at its ends. */
std::int64_t toInt64 (const juce::var& value) noexcept;
} // namespace tavik::appspace
