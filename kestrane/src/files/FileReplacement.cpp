#include "kestrane/files/FileReplacement.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace kestrane
{
juce::Result renameFile (const juce::File& from, const juce::File& to)
{
    if (std::rename (from.getFullPathName().toRawUTF8(), to.getFullPathName().toRawUTF8()) == 0)
        return juce::Result::ok();

    const auto reason = juce::String (std::strerror (errno));
    return juce::Result::fail ("Could not move " + from.getFullPathName() + " to " + to.getFullPathName() + ": " + reason);
}

juce::Result replaceFileContent (const juce::File& target,
                                 const std::function<void (juce::OutputStream&)>& writeContent,
                                 const FileRenamer& rename)
{
    // Deletes the temporary file on every way out, unless the rename has taken it.
    juce::TemporaryFile temporary (target, juce::TemporaryFile::useHiddenFile);

    juce::int64 written = 0;

    {
        juce::FileOutputStream stream (temporary.getFile());

        if (! stream.openedOk())
            return stream.getStatus();

        writeContent (stream);

        // Flushing syncs the data to the disk, so the name never points at a file whose
        // content is still only in the cache.
        stream.flush();

        if (stream.getStatus().failed())
            return stream.getStatus();

        written = stream.getPosition();
    }

    // A write cut short (a full disk, a file-size limit) leaves the stream's status alone:
    // the file's size tells.
    if (const auto size = temporary.getFile().getSize(); size != written)
        return juce::Result::fail ("Could not write " + temporary.getFile().getFullPathName() + ": " + juce::String (size) + " of "
                                   + juce::String (written) + " bytes were written");

    return rename (temporary.getFile(), target);
}

juce::Result replaceFileText (const juce::File& target, const juce::String& text)
{
    return replaceFileContent (target, [&text] (juce::OutputStream& out) { out.writeText (text, false, false, nullptr); });
}
} // namespace kestrane
