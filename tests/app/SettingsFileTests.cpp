/*
 * Exercises how JSON is written and how settings are read, using real files in temporary folders.
 * Writing goes through a temporary file and a rename, so a failure at any tested point must leave
 * the old content and no stray files. Reading passes through stages: readSettingsText() limits the
 * kind, size and encoding of the file, parseSettingsTree() refuses text its parser should not be
 * given, and readSettingsTree() takes a file all the way to a tree. Each stage reports an outcome,
 * and the file readers add the reason for a refusal.
 */
#include "TemporaryFolder.h"

#include <kestrane/data/JsonDocument.h>
#include <kestrane/files/ApplicationDataDirectory.h>
#include <kestrane/files/SettingsFile.h>
#include <orbisel/ApplicationInfo.h>
#include <testing/ScopedEnvironment.h>

#include <catch2/catch.hpp>

#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

using kestrane::JsonDocument;
using testing::ScopedEnvironment;

namespace
{
// Raw bytes, so that line endings and a byte-order mark stay visible; reading the file as a string
// could hide them.
juce::MemoryBlock contentOf (const juce::File& file)
{
    juce::MemoryBlock content;
    file.loadFileAsData (content);
    return content;
}

/** Every file in the folder, hidden ones included. */
juce::StringArray namesIn (const juce::File& folder)
{
    juce::StringArray names;

    for (const auto& child : folder.findChildFiles (juce::File::findFilesAndDirectories, false))
        names.add (child.getFileName());

    // Folder order is unspecified, so the names are sorted before comparison. The sort is
    // case-sensitive, which puts "Analytics" ahead of "crash-log.json".
    names.sort (false);
    return names;
}

/** The bytes as the framework's strings keep them, a NUL or a malformed sequence included. */
juce::String stringOfBytes (std::string_view bytes)
{
    // Passing both ends keeps bytes after a NUL; a single pointer would stop at the first one.
    return juce::String (juce::CharPointer_UTF8 (bytes.data()), juce::CharPointer_UTF8 (bytes.data() + bytes.size()));
}

// A small document whose exact output is known. It starts from an empty var, which becomes an
// object when the first property is set, and the order of the calls is the order expected in the
// file.
JsonDocument eventsDocument()
{
    juce::var object;
    JsonDocument::setProperty (object, "name", "session");
    JsonDocument::setProperty (object, "ratio", 0.1);
    return JsonDocument (object);
}

} // namespace

TEST_CASE ("JsonDocument::writeToFile replaces the file with multi-line JSON in CRLF and no byte-order mark")
{
    apptest::TemporaryFolder folder;
    const auto file = folder.getFile().getChildFile ("events.json");
    // The old content is much longer than the new, so writing over it without truncating would
    // leave a tail.
    REQUIRE (file.replaceWithText (juce::String::repeatedString ("an older and much longer content\n", 20)));

    REQUIRE (eventsDocument().writeToFile (file).wasOk());

    // 42 bytes in all: two-space indents, CRLF between lines and no line break after the closing
    // brace.
    const juce::String expected ("{\r\n  \"name\": \"session\",\r\n  \"ratio\": 0.1\r\n}");
    CHECK (contentOf (file) == juce::MemoryBlock (expected.toRawUTF8(), expected.getNumBytesAsUTF8()));
    // Shows that the temporary file was renamed and not left beside the result.
    CHECK (namesIn (folder.getFile()) == juce::StringArray { "events.json" });

    const JsonDocument reread (file);
    CHECK (reread.wasOk());
    CHECK (JsonDocument::getString (reread.getDocument(), "name") == "session");
}

TEST_CASE ("A JsonDocument write that fails leaves the old file whole and says where it failed")
{
    apptest::TemporaryFolder folder;
    const auto file = folder.getFile().getChildFile ("crash-log.json");
    const juce::String oldContent ("{\"crash\": \"the earlier report\"}");
    REQUIRE (file.replaceWithText (oldContent));

    SECTION ("the rename into place fails")
    {
        int renames = 0;
        // Stands in for the final rename, so the state just before it can be inspected and the
        // failure forced. Both paths must share a folder, since a rename cannot cross file
        // systems.
        const auto failingRename = [&] (const juce::File& from, const juce::File& to) {
            ++renames;
            CHECK (from.getParentDirectory() == to.getParentDirectory());
            CHECK (from.loadFileAsString().contains ("session")); // written and closed before the rename
            return juce::Result::fail ("interrupted");
        };

        const auto result = eventsDocument().writeToFile (file, failingRename);

        // Exactly one attempt: a failed rename is reported, not retried.
        CHECK (renames == 1);
        CHECK (result.getErrorMessage() == "Failed to write Json to disk at path " + file.getFullPathName());
        CHECK (file.loadFileAsString() == oldContent);
        CHECK (namesIn (folder.getFile()) == juce::StringArray { "crash-log.json" }); // no temporary file left
    }

    SECTION ("the target is a folder")
    {
        const auto target = folder.getFile().getChildFile ("Analytics");
        // The folder gets a file inside it, so a writer that cleared the target to make room would
        // destroy something the test can see.
        REQUIRE (target.getChildFile ("user.id").create());

        const auto result = eventsDocument().writeToFile (target);

        CHECK (result.getErrorMessage() == "Failed to write Json to disk at path " + target.getFullPathName());
        CHECK (target.getChildFile ("user.id").existsAsFile());
        CHECK (namesIn (folder.getFile()) == juce::StringArray { "Analytics", "crash-log.json" });
    }

    SECTION ("the folder is missing")
    {
        const auto target = folder.getFile().getChildFile ("Missing").getChildFile ("events.json");

        const auto result = eventsDocument().writeToFile (target);

        CHECK (result.getErrorMessage() == "Failed to write Json to disk at path " + target.getFullPathName());
        // The writer reports the missing folder and does not create it.
        CHECK_FALSE (target.getParentDirectory().exists());
    }
}

TEST_CASE ("The application-data folder is Kestrane and the application's name in the user's configuration folder")
{
    apptest::TemporaryFolder home;
    // Declared after the temporary folder, so HOME is restored before the folder it points to is
    // deleted.
    const ScopedEnvironment homeVariable ("HOME", home.getFile().getFullPathName());

    const auto folder = kestrane::getApplicationDataDirectory();

    CHECK (folder == home.getFile().getChildFile (".config/Kestrane").getChildFile (orbisel::getApplicationName()));
    CHECK (folder.getFileName() == "Orbisel Hub");
    // The folder name is worked out without touching the disk, so creating it is left to whoever
    // writes there.
    CHECK (namesIn (home.getFile()).isEmpty()); // creates nothing
}

TEST_CASE ("A settings file is read only when it is a regular file within the size limit, and never waited for")
{
    using Outcome = kestrane::SettingsFileRead::Outcome;

    // One thing that may be found at the settings path. The last field is the expected text when
    // the outcome is read and the expected reason when it is refused; for missing it is not
    // compared.
    struct Row
    {
        const char* name;
        // Puts the item at the given path; called once, in a folder of its own.
        std::function<void (const juce::File&)> place;
        Outcome outcome;
        const char* contentOrProblem;
    };

    // The limit is inclusive: the row of 16 characters is read and the one of 17 is refused.
    constexpr std::size_t limit = 16;
    // Builds a place function for a symbolic link. A relative target is resolved from the link's
    // own folder, so linking settings.xml to "settings.xml" makes it point at itself and opening
    // it fails with a loop error.
    const auto link = [] (const char* target) {
        return [target] (const juce::File& file) { REQUIRE (::symlink (target, file.getFullPathName().toRawUTF8()) == 0); };
    };

    // The FIFO has no writer, so a plain blocking open would hang the test, and /dev/zero never
    // reaches an end. Both have to be recognised by kind, not by reading them. Byte positions in
    // the reasons count from 0: in "ab\xC0\xBC" the overlong form starts at byte 2.
    const Row rows[] = {
        { "nothing", [] (const juce::File&) {}, Outcome::missing, "" },
        { "a folder", [] (const juce::File& file) { REQUIRE (file.createDirectory()); }, Outcome::missing, "" },
        { "an empty file", [] (const juce::File& file) { REQUIRE (file.create()); }, Outcome::read, "" },
        { "as much as allowed", [] (const juce::File& file) { REQUIRE (file.replaceWithText ("0123456789abcdef")); }, Outcome::read, "0123456789abcdef" },
        { "a byte more", [] (const juce::File& file) { REQUIRE (file.replaceWithText ("0123456789abcdefg")); }, Outcome::refused, "it is larger than 16 bytes" },
        { "a link to a file",
          [] (const juce::File& file) {
              // The link names its target relatively, so the target must sit in the same folder.
              REQUIRE (file.getSiblingFile ("target").replaceWithText ("linked"));
              REQUIRE (::symlink ("target", file.getFullPathName().toRawUTF8()) == 0);
          },
          Outcome::read,
          "linked" },
        { "a FIFO", [] (const juce::File& file) { REQUIRE (::mkfifo (file.getFullPathName().toRawUTF8(), 0600) == 0); }, Outcome::refused, "it is not a regular file" },
        { "a link to /dev/zero", link ("/dev/zero"), Outcome::refused, "it is not a regular file" },
        { "a link into a loop", link ("settings.xml"), Outcome::refused, "it cannot be opened (Too many levels of symbolic links)" },
        { "an overlong '<'", [] (const juce::File& file) { REQUIRE (file.replaceWithData ("ab\xC0\xBC", 4)); }, Outcome::refused, "it is not UTF-8 text (an overlong form at byte 2)" },
    };

    for (const auto& row : rows)
    {
        INFO (row.name);
        // A new folder for each row, so a link or FIFO from one row cannot affect the next.
        apptest::TemporaryFolder folder;
        const auto file = folder.getFile().getChildFile ("settings.xml");
        row.place (file);

        const auto read = kestrane::readSettingsText (file, limit);

        // The outcome is checked first because it decides which of the other fields has a meaning.
        CHECK (read.outcome == row.outcome);

        if (row.outcome == Outcome::read)
            CHECK (read.text == row.contentOrProblem);
        else if (row.outcome == Outcome::refused)
            CHECK (read.problem == row.contentOrProblem);
    }
}

TEST_CASE ("Settings XML is parsed only when it cannot nest the parser too deep, nor lead it past its text")
{
    using Outcome = kestrane::SettingsFileRead::Outcome;
    // nested (2) gives <a><a></a></a>: balanced and well formed, so only the depth can be the
    // reason for refusing it.
    const auto nested = [] (int depth) { return juce::String::repeatedString ("<a>", depth) + juce::String::repeatedString ("</a>", depth); };

    // A text and whether it may reach the parser; the reason for a refusal is not compared here.
    struct Row
    {
        juce::String text;
        Outcome outcome;
    };

    // The two nested rows lie on either side of maxSettingsNesting, which is itself still allowed.
    // The row holding a NUL gives its length, 11, because a view made from the literal alone would
    // end at the NUL. The literal with \xE0\x80\xBC is split before the b, which would otherwise
    // be taken as another hex digit of the escape.
    const Row rows[] = {
        { "<Theme colourScheme=\"2\"/>", Outcome::read },
        { nested (kestrane::maxSettingsNesting), Outcome::read },
        { nested (kestrane::maxSettingsNesting + 1), Outcome::refused },
        { "<!DOCTYPE a [<!ENTITY e \"<a/>\">]><a>&e;</a>", Outcome::refused },
        { "not XML", Outcome::refused },
        // The five entities and character references closed in time are read as always.
        { "<Theme name=\"&amp;&quot;&apos;&lt;&gt;&AMP; &#9786;&#x263a;&#X263A;&#x10FFFF;\"/>", Outcome::read },
        // The parser steps over whatever follows a cut reference: here the text's end.
        { "<a>&#x", Outcome::refused },
        { "<a>&#;</a>", Outcome::refused },
        { "<a>&#x123456789;</a>", Outcome::refused },
        // Any other name between '&' and ';' the parser puts in its own place, parsed as markup.
        { "<a>&<a><a/></a>;</a>", Outcome::refused },
        { "<a>&nbsp;</a>", Outcome::refused },
        // Past a NUL the guards would see nothing; the parser, led over it, everything.
        { stringOfBytes ({ "<a>&#x\0</a>", 11 }), Outcome::refused },
        // Markup in overlong forms, which the parser reads as markup and a byte guard does not:
        // a string can hold such bytes whatever decoded it.
        { stringOfBytes ("<a>\xC0\xBC\xC0\xBF\xC0\xBF\xC0\xBEx</a>"), Outcome::refused },
        { stringOfBytes ("<a>\xC0\xA6#x41"), Outcome::refused },
        { stringOfBytes ("<a>\xE0\x80\xBC"
                         "b/></a>"),
          Outcome::refused },
        { stringOfBytes ("<Theme name=\"\xED\xA0\x80\"/>"), Outcome::refused },
        { juce::String::fromUTF8 ("<Theme name=\"Caf\xC3\xA9 \xF0\x9F\x8E\xA4\"/>"), Outcome::read },
    };

    for (size_t i = 0; i < std::size (rows); ++i)
    {
        const auto& row = rows[i];
        // The row number identifies a failing case whose text cannot be printed faithfully, and
        // the cut at 60 characters keeps the deeply nested rows readable.
        INFO ("row " << i << ": " << row.text.substring (0, 60));
        const auto parsed = kestrane::parseSettingsTree (row.text);
        CHECK (parsed.outcome == row.outcome);
        // The tree must be valid exactly when the outcome is read, so a caller may rely on either
        // one.
        CHECK (parsed.tree.isValid() == (row.outcome == Outcome::read));
    }
}

TEST_CASE ("A settings XML file is read only as well-formed text without a NUL, in any of the encodings read")
{
    using Outcome = kestrane::SettingsFileRead::Outcome;

    // Widens ASCII to UTF-16 by pairing each character with a zero byte, on the side the byte
    // order asks for, and puts a byte-order mark in front. Text joined on later therefore drops
    // its first two bytes with substr (2), or a second mark would land in the middle.
    const auto utf16 = [] (std::string_view text, bool bigEndian) {
        std::string bytes = bigEndian ? "\xfe\xff" : "\xff\xfe";
        for (const auto c : text)
            bytes += bigEndian ? std::string { '\0', c } : std::string { c, '\0' };
        return bytes;
    };

    // The exact bytes of a file, with the outcome and the reason expected.
    struct Row
    {
        const char* name;
        // A std::string and not a C string, because several rows contain NUL bytes.
        std::string content;
        Outcome outcome;
        // Stays empty for rows that are read, where it is not compared.
        const char* problem = "";
    };

    using namespace std::string_literals;
    // 25 bytes long. After a 3-byte UTF-8 mark, a bad sequence behind it starts at byte 28, the
    // position the overlong row expects, so the mark is counted. Likewise the lone surrogate
    // follows a 2-byte mark and three 2-byte units, at byte 8.
    const auto theme = "<Theme colourScheme=\"2\"/>"s;
    const auto nul = "it holds a NUL character";
    // A theme named with an emoji, U+1F3A4, a surrogate pair in UTF-16.
    const auto pairedTheme = [&] (bool bigEndian) { return utf16 ("<Theme colourScheme=\"2\" name=\"", bigEndian) + (bigEndian ? "\xd8\x3c\xdf\xa4"s : "\x3c\xd8\xa4\xdf"s) + utf16 ("\"/>", bigEndian).substr (2); };
    const Row rows[] = {
        { "UTF-8", theme, Outcome::read },
        { "UTF-8, a NUL after the element", theme + "\0"s, Outcome::refused, nul },
        { "UTF-8 after its byte-order mark, a NUL", "\xef\xbb\xbf"s + theme + "\0"s, Outcome::refused, nul },
        { "Windows-1252", "<Theme name=\"\xe9\"/>\0"s, Outcome::refused, "it is not UTF-8 text (a character missing a byte at byte 13)" },
        { "UTF-8 with an overlong '<'", "\xef\xbb\xbf"s + theme + "\xC0\xBC"s, Outcome::refused, "it is not UTF-8 text (an overlong form at byte 28)" },
        { "UTF-16 little-endian", utf16 (theme, false), Outcome::read },
        { "UTF-16 big-endian", utf16 (theme, true), Outcome::read },
        { "UTF-16 little-endian, a surrogate pair", pairedTheme (false), Outcome::read },
        { "UTF-16 big-endian, a surrogate pair", pairedTheme (true), Outcome::read },
        { "UTF-16, a NUL after the element", utf16 (theme + "\0"s, false), Outcome::refused, nul },
        { "UTF-16, a surrogate alone", utf16 ("<a>", false) + "\x3c\xd8"s + utf16 ("</a>", false).substr (2), Outcome::refused, "it is not UTF-16 text (an unpaired surrogate at byte 8)" },
        { "UTF-16, a byte left over", utf16 (theme, false) + "<"s, Outcome::refused, "it is not UTF-16 text (a unit cut off at the end)" },
    };

    for (const auto& row : rows)
    {
        INFO (row.name);
        apptest::TemporaryFolder folder;
        const auto file = folder.getFile().getChildFile ("theme.xml");
        // Written with an explicit size, so the NULs and the odd trailing byte reach the disk
        // unchanged.
        REQUIRE (file.replaceWithData (row.content.data(), row.content.size()));

        const auto read = kestrane::readSettingsTree (file);

        CHECK (read.outcome == row.outcome);

        // The fallback of 0 differs from the expected 2, so a tree that lost the property fails as
        // well.
        if (row.outcome == Outcome::read)
            CHECK (static_cast<int> (read.tree.getProperty ("colourScheme", 0)) == 2);
        else
            CHECK (read.problem == row.problem);
    }
}
