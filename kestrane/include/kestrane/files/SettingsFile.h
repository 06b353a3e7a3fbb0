#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <cstddef>

namespace kestrane
{
/** The most any settings file may hold; ours hold a few hundred bytes. */
inline constexpr std::size_t maxSettingsFileSize = 1024 * 1024;

/** How deep a settings file's XML or JSON may nest: the framework's parsers recurse once per
    level, so deeper text is refused before they see it. For XML it bounds the number of
    elements (see utils::xmlMayNestDeeperThan). */
inline constexpr int maxSettingsNesting = 256;

/** What reading one settings file gave. */
struct SettingsFileRead
{
    enum class Outcome
    {
        missing, // no file, or a folder, at the name
        read,    // `content` holds the whole file
        refused  // something is there that is not read; `problem` says why
    };

    Outcome outcome = Outcome::missing;
    juce::MemoryBlock content;
    juce::String problem;

    /** The content as text; only readSettingsText decodes it, and only when it is read. */
    juce::String text;

    bool wasRead() const noexcept
    {
        return outcome == Outcome::read;
    }
    bool wasRefused() const noexcept
    {
        return outcome == Outcome::refused;
    }
};

/** Reads a settings file whole, whatever has been put at its name. Only a regular file is read,
    as seen on the opened descriptor (so a link to one is followed), and only when it holds at
    most `maxSize` bytes. The file is opened without blocking, so a FIFO or a device is refused
    at once instead of stalling the caller or feeding it without end. Unreadable files are
    refused too. */
SettingsFileRead readSettingsFile (const juce::File& file, std::size_t maxSize = maxSettingsFileSize);

/** readSettingsFile for a file of text, decoded strictly (kestrane::decodeFileText): content
    that is not well-formed UTF-8, or UTF-16 after its byte-order mark, is refused, so that
    every guard and parser after this reads the same characters. */
SettingsFileRead readSettingsText (const juce::File& file, std::size_t maxSize = maxSettingsFileSize);

/** A settings file in the framework's value-tree XML, read through readSettingsFile. */
struct SettingsTreeRead
{
    /** Missing; read (the tree is valid); refused (the file was not read, or its text is not
        a tree within the limits: `problem` says which). */
    SettingsFileRead::Outcome outcome = SettingsFileRead::Outcome::missing;
    juce::ValueTree tree;
    juce::String problem;
};

/** Settings text parsed as the framework's value-tree XML; refused when its bytes are not
    strict UTF-8 (the guards scan bytes, the parser reads characters), when it could nest deeper
    than maxSettingsNesting, holds an instruction inside an element or an '&' that begins no
    whole character or entity reference (all checked before the parser runs), or is not a tree.
    The text is what the framework's strings see of it, up to its first NUL: the parser is
    given exactly the bytes checked. */
SettingsTreeRead parseSettingsTree (const juce::String& text);

/** readSettingsText, then parseSettingsTree; a file whose text holds a NUL is refused. */
SettingsTreeRead readSettingsTree (const juce::File& file);

/** A settings tree whose root must be of `type`, read through readSettingsTree. A file at the
    name that is not such a tree is set aside (setAsideDamagedFile), so that nothing reads it
    again and nothing is lost, and logged: `damaged` ("Feedback settings <path> are damaged"),
    why, and where the old file is kept. Gives an invalid tree for a missing or a damaged file. */
juce::ValueTree readSettingsTreeOrSetAside (const juce::File& file, const juce::Identifier& type, const juce::String& damaged);

/** Writes a settings tree as the framework's XML, its folder made first, replacing the file
    whole (replaceFileText): a reader finds the old file or the new one, never a part. */
juce::Result writeSettingsTree (const juce::File& file, const juce::ValueTree& tree);

/** Where a damaged settings file is kept: beside it, its name with ".damaged" added. */
juce::File damagedFileFor (const juce::File& file);

/** Moves a damaged settings file out of the way, to damagedFileFor (file) (replacing
    one set aside before), so that nothing reads it again and nothing is lost. Only renames:
    whatever the file is (a FIFO, a device), it is never opened. Returns where it went, or
    juce::File() when it could not be moved. */
juce::File setAsideDamagedFile (const juce::File& file);
} // namespace kestrane
