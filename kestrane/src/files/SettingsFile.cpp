#include "kestrane/files/SettingsFile.h"

#include "kestrane/files/FileReplacement.h"

#include <utils/Nesting.h>

#include <algorithm>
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
        return { SettingsFileRead::Outcome::refused, {}, problem };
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

juce::String SettingsFileRead::getText() const
{
    if (! wasRead())
        return {};

    juce::MemoryInputStream stream (content, false);
    return stream.readEntireStreamAsString();
}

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

SettingsTreeRead parseSettingsTree (const juce::String& text)
{
    const std::string_view utf8 { text.toRawUTF8(), text.getNumBytesAsUTF8() };

    if (utils::xmlMayNestDeeperThan (utf8, maxSettingsNesting))
        return { SettingsFileRead::Outcome::refused, {}, "it could nest more than " + juce::String (maxSettingsNesting) + " elements deep" };

    if (holdsInstructionInsideElements (utf8))
        return { SettingsFileRead::Outcome::refused, {}, "it holds a processing instruction inside an element" };

    auto tree = juce::ValueTree::fromXml (text);

    if (! tree.isValid())
        return { SettingsFileRead::Outcome::refused, {}, "it is not a settings tree in XML" };

    return { SettingsFileRead::Outcome::read, tree, {} };
}

SettingsTreeRead readSettingsTree (const juce::File& file)
{
    const auto read = readSettingsFile (file);

    if (! read.wasRead())
        return { read.outcome, {}, read.problem };

    return parseSettingsTree (read.getText());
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
