#include "kestrane/files/SettingsFile.h"

#include "kestrane/files/FileReplacement.h"
#include "kestrane/text/StrictText.h"

#include <utils/Nesting.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrane
{
namespace
{
    SettingsFileRead refused (const juce::String& problem)
    {
        return { SettingsFileRead::Outcome::refused, {}, problem, {} };
    }

    juce::String describeErrno (int error)
    {
        return juce::String (std::strerror (error));
    }

    /** The framework's XML parser loops for ever on a processing instruction followed by text
        inside an element ("<a><??>x"). Settings files hold none after their declaration, so
        any "<?" past the start of the first element is refused. */
    bool holdsInstructionInsideElements (std::string_view text)
    {
        for (std::size_t i = 0; i + 1 < text.size(); ++i)
            if (text[i] == '<' && text[i + 1] != '?' && text[i + 1] != '!')
                return text.find ("<?", i) != std::string_view::npos;

        return false;
    }

    bool startsWithIgnoringCase (std::string_view text, std::string_view lowerCasePrefix)
    {
        if (text.size() < lowerCasePrefix.size())
            return false;

        for (std::size_t i = 0; i < lowerCasePrefix.size(); ++i)
            if (std::tolower (static_cast<unsigned char> (text[i])) != lowerCasePrefix[i])
                return false;

        return true;
    }

    /** Whether the text after a '&' is a reference the framework's parser reads safely: one of
        the five entities (any case, as it compares them), or "#" and up to eight decimal digits,
        or "#x" and up to eight hexadecimal ones, closed by ';'. */
    bool beginsReference (std::string_view rest)
    {
        for (const std::string_view entity : { "amp;", "quot;", "apos;", "lt;", "gt;" })
            if (startsWithIgnoringCase (rest, entity))
                return true;

        if (rest.empty() || rest.front() != '#')
            return false;

        rest.remove_prefix (1);
        const bool hexadecimal = ! rest.empty() && (rest.front() == 'x' || rest.front() == 'X');
        if (hexadecimal)
            rest.remove_prefix (1);

        const auto isDigit = [hexadecimal] (char c) {
            return (c >= '0' && c <= '9') || (hexadecimal && ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')));
        };

        constexpr std::size_t maxDigits = 8;
        std::size_t digits = 0;
        while (digits < rest.size() && digits <= maxDigits && isDigit (rest[digits]))
            ++digits;

        return digits > 0 && digits <= maxDigits && digits < rest.size() && rest[digits] == ';';
    }

    /** The framework's parser steps over the character after a character reference cut off
        before its ';', were it the text's end, and reads on beyond it; and any other name
        between '&' and ';' it puts in its own place, parsing it as markup when it begins with
        '<'. Settings files hold only the references it writes, so every '&' must begin one. */
    bool holdsUnsafeReference (std::string_view text)
    {
        for (auto at = text.find ('&'); at != std::string_view::npos; at = text.find ('&', at + 1))
            if (! beginsReference (text.substr (at + 1)))
                return true;

        return false;
    }

    /** Whether the content decodes (as SettingsFileRead::getText decodes it) to text holding a
        NUL. The framework's strings end there, and so does the guards' view of them, while the
        decoded text may go on past it; settings files hold none. */
    bool decodesToNul (const juce::MemoryBlock& content)
    {
        const auto* bytes = static_cast<const std::uint8_t*> (content.getData());
        const auto size = content.getSize();

        if (size >= 2 && (juce::CharPointer_UTF16::isByteOrderMarkBigEndian (bytes) || juce::CharPointer_UTF16::isByteOrderMarkLittleEndian (bytes)))
        {
            for (std::size_t i = 2; i + 1 < size; i += 2)
                if (bytes[i] == 0 && bytes[i + 1] == 0)
                    return true;

            return false;
        }

        return size > 0 && std::memchr (bytes, 0, size) != nullptr;
    }

    struct Descriptor
    {
        ~Descriptor()
        {
            if (fd >= 0)
                ::close (fd);
        }

        int fd = -1;
    };
} // namespace

SettingsFileRead readSettingsFile (const juce::File& file, std::size_t maxSize)
{
    const auto path = file.getFullPathName();

    if (path.isEmpty())
        return {};

    // Without O_NONBLOCK, opening a FIFO waits for a writer that may never come.
    Descriptor descriptor { ::open (path.toRawUTF8(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC) };

    if (descriptor.fd < 0)
    {
        if (errno == ENOENT || errno == ENOTDIR)
            return {};

        return refused ("it cannot be opened (" + describeErrno (errno) + ")");
    }

    struct stat status = {};

    if (::fstat (descriptor.fd, &status) != 0)
        return refused ("it cannot be examined (" + describeErrno (errno) + ")");

    // A folder in a file's place has always read as no file.
    if (S_ISDIR (status.st_mode))
        return {};

    if (! S_ISREG (status.st_mode))
        return refused ("it is not a regular file");

    const auto tooLarge = "it is larger than " + juce::String (static_cast<juce::int64> (maxSize)) + " bytes";

    if (status.st_size < 0 || static_cast<std::uint64_t> (status.st_size) > maxSize)
        return refused (tooLarge);

    SettingsFileRead result;
    result.outcome = SettingsFileRead::Outcome::read;

    // One byte more than allowed: a file that grows while it is read is still caught.
    std::size_t used = 0;
    result.content.setSize (static_cast<std::size_t> (status.st_size) + 1);

    for (;;)
    {
        if (used == result.content.getSize())
        {
            if (used > maxSize)
                return refused (tooLarge);

            result.content.setSize (std::min (maxSize + 1, std::max<std::size_t> (used * 2, 4096)));
        }

        const auto n = ::read (descriptor.fd, static_cast<char*> (result.content.getData()) + used, result.content.getSize() - used);

        if (n < 0 && errno == EINTR)
            continue;

        if (n < 0)
            return refused ("it cannot be read (" + describeErrno (errno) + ")");

        if (n == 0)
            break;

        used += static_cast<std::size_t> (n);
    }

    if (used > maxSize)
        return refused (tooLarge);

    result.content.setSize (used);
    return result;
}

SettingsFileRead readSettingsText (const juce::File& file, std::size_t maxSize)
{
    auto read = readSettingsFile (file, maxSize);

    if (! read.wasRead())
        return read;

    auto decoded = decodeFileText (read.content);

    if (! decoded.wasOk())
        return refused ("it is " + decoded.problem);

    read.text = std::move (decoded.text);
    return read;
}

SettingsTreeRead parseSettingsTree (const juce::String& text)
{
    if (const auto strict = checkStrictText (text); strict.failed())
        return { SettingsFileRead::Outcome::refused, {}, "it is " + strict.getErrorMessage() };

    const std::string_view utf8 { text.toRawUTF8(), text.getNumBytesAsUTF8() };

    if (utils::xmlMayNestDeeperThan (utf8, maxSettingsNesting))
        return { SettingsFileRead::Outcome::refused, {}, "it could nest more than " + juce::String (maxSettingsNesting) + " elements deep" };

    if (holdsInstructionInsideElements (utf8))
        return { SettingsFileRead::Outcome::refused, {}, "it holds a processing instruction inside an element" };

    if (holdsUnsafeReference (utf8))
        return { SettingsFileRead::Outcome::refused, {}, "it holds an '&' that begins no whole character or entity reference" };

    // The parser gets a copy of exactly the bytes guarded: a string decoded from a file can go
    // on past a NUL, which ends the guards' view.
    const juce::String guarded (juce::CharPointer_UTF8 (utf8.data()), juce::CharPointer_UTF8 (utf8.data() + utf8.size()));
    auto tree = juce::ValueTree::fromXml (guarded);

    if (! tree.isValid())
        return { SettingsFileRead::Outcome::refused, {}, "it is not a settings tree in XML" };

    return { SettingsFileRead::Outcome::read, tree, {} };
}

SettingsTreeRead readSettingsTree (const juce::File& file)
{
    const auto read = readSettingsText (file);

    if (! read.wasRead())
        return { read.outcome, {}, read.problem };

    if (decodesToNul (read.content))
        return { SettingsFileRead::Outcome::refused, {}, "it holds a NUL character" };

    return parseSettingsTree (read.text);
}

juce::Result writeSettingsTree (const juce::File& file, const juce::ValueTree& tree)
{
    if (const auto created = file.getParentDirectory().createDirectory(); created.failed())
        return created;

    return replaceFileText (file, tree.toXmlString());
}

juce::ValueTree readSettingsTreeOrSetAside (const juce::File& file, const juce::Identifier& type, const juce::String& damaged)
{
    const auto read = readSettingsTree (file);

    if (read.outcome == SettingsFileRead::Outcome::missing || read.tree.hasType (type))
        return read.tree;

    const auto keptAs = setAsideDamagedFile (file);
    juce::Logger::writeToLog (damaged + " (" + (read.problem.isNotEmpty() ? read.problem : "it holds no " + type.toString()) + "); starting afresh"
                              + (keptAs != juce::File() ? " (the old file is kept as " + keptAs.getFileName() + ")" : juce::String()));
    return {};
}

juce::File damagedFileFor (const juce::File& file)
{
    return file.getSiblingFile (file.getFileName() + ".damaged");
}

juce::File setAsideDamagedFile (const juce::File& file)
{
    const auto keptAs = damagedFileFor (file);
    return renameFile (file, keptAs).wasOk() ? keptAs : juce::File();
}
} // namespace kestrane
