#include "kestrane/files/FileReplacement.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace kestrane
{
juce::Result renameFile (const juce::File& from, const juce::File& to)
{
    if (std::rename (from.getFullPathName().toRawUTF8(), to.getFullPathName().toRawUTF8()) == 0)
        return juce::Result::ok();

    const auto reason = juce::String (std::strerror (errno));
    return juce::Result::fail ("Could not move " + from.getFullPathName() + " to " + to.getFullPathName() + ": " + reason);
}

namespace
{
    /** The new name is an entry of the folder, which reaches the disk on its own: until then a
        power cut can bring back the old file, although its replacement was reported done. The
        file is replaced whatever this finds; it only makes the replacement last. */
    void syncFolderOf (const juce::File& file)
    {
        const int folder = ::open (file.getParentDirectory().getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);

        if (folder < 0)
            return;

        ::fsync (folder);
        ::close (folder);
    }
} // namespace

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

    if (const auto renamed = rename (temporary.getFile(), target); renamed.failed())
        return renamed;

    syncFolderOf (target);
    return juce::Result::ok();
}

juce::Result replaceFileText (const juce::File& target, const juce::String& text)
{
    return replaceFileContent (target, [&text] (juce::OutputStream& out) { out.writeText (text, false, false, nullptr); });
}
} // namespace kestrane
