#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace kestrane
{
/** Moves a finished file over the one it replaces. On failure both files stay as they were. */
using FileRenamer = std::function<juce::Result (const juce::File& from, const juce::File& to)>;

/** rename(2): replaces the target in one step on one file system, so a reader (or a crash)
    sees the old file or the new one, never a part of either. */
juce::Result renameFile (const juce::File& from, const juce::File& to);

/** Replaces a file's whole content: writeContent fills a temporary file beside the target,
    which is flushed to the disk and then renamed over the target, and the folder's new entry
    is flushed too, so that the replacement outlasts a power cut. When any step fails the
    target keeps its old content, the temporary file is removed and the failure is returned.

    Blocks on the disk, on the caller's thread. */
juce::Result replaceFileContent (const juce::File& target,
                                 const std::function<void (juce::OutputStream&)>& writeContent,
                                 const FileRenamer& rename = renameFile);

/** replaceFileContent with the text, in UTF-8 without a byte-order mark, line ends as they are. */
juce::Result replaceFileText (const juce::File& target, const juce::String& text);
} // namespace kestrane
