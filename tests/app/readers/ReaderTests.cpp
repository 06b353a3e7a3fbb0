// Every reader of the settings files against what another local user or program can put at
// its file's name: text nested deep enough to overflow the framework's parsers (or hidden from
// the guards behind a NUL), a FIFO, a device, a huge file, a link to /dev/zero. Each reader runs in a helper process under a
// guard, so one that crashes or hangs fails its row and the test program goes on.
#include "ReaderRun.h"

#include "../ModelTestSupport.h"
#include "../TemporaryFolder.h"

#include <orbisel/EnhancePresetModel.h>

#include <catch2/catch.hpp>
#include <testing/UnreadableFiles.h>

#include <filesystem>
#include <functional>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

using apptest::ReaderRun;
using apptest::runReader;
using apptest::TemporaryFolder;
namespace fs = std::filesystem;

namespace
{
const juce::String grantedConsent = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<Analytics>\r\n  <UserPreferences userConsentsToAnalytics=\"1\"/>\r\n</Analytics>\r\n";

enum class Format
{
    xml,
    json,
    text,
    binary
};

enum class Damage
{
    none, // a good file, to show the reader reads it
    deepNesting,
    instructionInElement,
    nulBeforeDeepNesting,
    nulBeforeInstruction,
    overlongInstruction,
    overlongDeepNesting,
    overlongCutReference,
    fifo,
    device,
    huge,
    linkToZero
};

const char* describe (Damage damage)
{
    switch (damage)
    {
        case Damage::none:
            return "a good file";
        case Damage::deepNesting:
            return "deep nesting";
        case Damage::instructionInElement:
            return "an instruction inside an element";
        case Damage::nulBeforeDeepNesting:
            return "a NUL before deep nesting";
        case Damage::nulBeforeInstruction:
            return "a NUL before an instruction inside an element";
        case Damage::overlongInstruction:
            return "an instruction inside an element in overlong UTF-8";
        case Damage::overlongDeepNesting:
            return "deep nesting in overlong UTF-8";
        case Damage::overlongCutReference:
            return "a character reference in overlong UTF-8 cut off at the end";
        case Damage::fifo:
            return "a FIFO";
        case Damage::device:
            return "a device";
        case Damage::huge:
            return "a huge file";
        case Damage::linkToZero:
            return "a link to /dev/zero";
    }
    return "";
}

/** The settings folder below a home folder. */
juce::File settingsFolder (const juce::File& home)
{
    return home.getChildFile (".config/Kestrane/Orbisel Hub");
}

void write (const juce::File& file, const juce::MemoryBlock& content)
{
    REQUIRE (file.getParentDirectory().createDirectory());
    REQUIRE (file.replaceWithData (content.getData(), content.getSize()));
}

void write (const juce::File& file, const juce::String& text)
{
    write (file, juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8()));
}

/** A character reference cut off by a NUL, which the framework's XML parser steps over, and
    what it then reads. */
juce::MemoryBlock afterCutReference (const juce::String& rest)
{
    const std::string_view head ("<?xml version=\"1.0\"?>\r\n<a>&#x\0", 30);
    juce::MemoryBlock content (head.data(), head.size());
    content.append (rest.toRawUTF8(), rest.getNumBytesAsUTF8());
    return content;
}

juce::MemoryBlock bytesOf (const std::string& bytes)
{
    return { bytes.data(), bytes.size() };
}

std::string repeated (const std::string& bytes, int times)
{
    std::string text;
    text.reserve (bytes.size() * static_cast<std::size_t> (times));
    for (int i = 0; i < times; ++i)
        text += bytes;
    return text;
}

/** Puts the damage at the file's name. */
void damage (const juce::File& file, Damage kind, Format format)
{
    REQUIRE (file.getParentDirectory().createDirectory());
    const auto path = file.getFullPathName().toStdString();

    switch (kind)
    {
        case Damage::none:
            FAIL ("not a damage");
            break;
        case Damage::deepNesting:
            // What the framework's parsers, recursing once per level, cannot take on a thread's stack.
            write (file, format == Format::xml ? juce::String::repeatedString ("<a>", 200000) : juce::String::repeatedString ("[", 1000000));
            break;
        case Damage::instructionInElement:
            // The framework's XML parser goes round this for ever.
            write (file, juce::String ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<Settings><?\?>text</Settings>\r\n"));
            break;
        case Damage::nulBeforeDeepNesting:
            write (file, afterCutReference (juce::String::repeatedString ("<b>", 200000)));
            break;
        case Damage::nulBeforeInstruction:
            write (file, afterCutReference ("<b><?\?>s</b></a>"));
            break;
        case Damage::overlongInstruction:
            // "<a><??>x</a>" with every markup character in its two-byte overlong form, which
            // the framework's decoder reads as the plain character.
            write (file, bytesOf ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<Settings><a>\xC0\xBC\xC0\xBF\xC0\xBF\xC0\xBEx</a></Settings>\r\n"));
            break;
        case Damage::overlongDeepNesting:
            write (file, format == Format::xml ? bytesOf (repeated ("\xC0\xBC"
                                                                    "a\xC0\xBE",
                                                                    150000))
                                               : bytesOf (repeated ("\xC1\x9B", 400000)));
            break;
        case Damage::overlongCutReference:
            write (file, bytesOf ("<?xml version=\"1.0\"?>\r\n<a>\xC0\xA6#x41"));
            break;
        case Damage::fifo:
            testing::placeUnreadable (path, testing::Unreadable::fifo);
            break;
        case Damage::device:
            testing::placeUnreadable (path, testing::Unreadable::device);
            break;
        case Damage::huge:
            testing::placeUnreadable (path, testing::Unreadable::huge);
            break;
        case Damage::linkToZero:
            testing::placeUnreadable (path, testing::Unreadable::linkToZero);
            break;
    }
}

bool existsAtName (const juce::File& file)
{
    std::error_code error;
    return fs::exists (fs::symlink_status (file.getFullPathName().toStdString(), error));
}

bool isRegularFile (const juce::File& file)
{
    std::error_code error;
    return fs::is_regular_file (fs::symlink_status (file.getFullPathName().toStdString(), error));
}

juce::MemoryBlock savedPreset (float compression)
{
    orbisel::Model model;
    orbisel::test::attachDevice (model);
    auto preset = *model.getEnhancePresetModel (orbisel::PreampRole::host, 0);
    preset.setCompressionAmount (orbisel::enhance::CompressionAmount { compression });

    juce::MemoryOutputStream stream;
    preset.writeToStream (stream);
    return stream.getMemoryBlock();
}

void nothingElse (const juce::File&)
{
}

/** One reader: its file, what else its run needs, and what it must make of a good file and of
    a damaged one (the road its owner takes: ignored, kept, set aside or replaced). */
struct Reader
{
    const char* name;
    const char* mode;
    const char* path; // below the settings folder
    Format format;
    std::function<void (const juce::File& settings)> prepare = nothingElse;
    std::function<void (const juce::File& file)> writeGood {};
    std::function<void (const ReaderRun&, const juce::File& file)> checkGood {};
    std::function<void (const ReaderRun&, const juce::File& file)> checkDamaged {};
};

/** Analytics with consent, so an earlier run's events and crash report are taken. */
void consentGranted (const juce::File& settings)
{
    write (settings.getChildFile ("Analytics/analytics.xml"), grantedConsent);
}

std::vector<Reader> makeReaders()
{
    std::vector<Reader> all;

    Reader theme { "theme", "theme", "theme.xml", Format::xml };
    theme.writeGood = [] (const juce::File& file) { write (file, juce::String ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<Theme colourScheme=\"2\"/>\r\n")); };
    theme.checkGood = [] (const ReaderRun& run, const juce::File&) { CHECK (run.has ("scheme", "2")); };
    theme.checkDamaged = [] (const ReaderRun& run, const juce::File& file) {
        // Ignored: the scheme stays System, and the file waits for the next choice.
        CHECK (run.has ("scheme", "0"));
        CHECK (run.logged ("Ignored the theme file"));
        CHECK (existsAtName (file));
    };
    all.push_back (theme);

    Reader feedback { "feedback", "feedback", "Feedback/feedback.xml", Format::xml };
    feedback.writeGood = [] (const juce::File& file) { write (file, juce::String ("<Feedback><LastDismissal time=\"2024-05-01T10:00:00.000Z\"/></Feedback>")); };
    feedback.checkGood = [] (const ReaderRun& run, const juce::File& file) {
        CHECK (run.has ("dismissed", std::to_string (juce::Time::fromISO8601 ("2024-05-01T10:00:00.000Z").toMilliseconds())));
        CHECK_FALSE (existsAtName (file.getSiblingFile ("feedback.xml.damaged")));
    };
    feedback.checkDamaged = [] (const ReaderRun& run, const juce::File& file) {
        // Kept aside, and a fresh file stamped as on a first run.
        CHECK (run.logged ("are damaged"));
        CHECK (existsAtName (file.getSiblingFile ("feedback.xml.damaged")));
        REQUIRE (isRegularFile (file));
        CHECK (juce::ValueTree::fromXml (file.loadFileAsString()).getChildWithName ("LastDismissal").isValid());
    };
    all.push_back (feedback);

    Reader dueResets { "due factory resets", "due-resets", "due-factory-resets.xml", Format::xml };
    dueResets.writeGood = [] (const juce::File& file) {
        write (file, juce::String (R"(<DueFactoryResets><Device serialNumber="ORB3000002" fromVersion="1.1.1700.0" imageVersion="1.1.1769.0"/></DueFactoryResets>)"));
    };
    dueResets.checkGood = [] (const ReaderRun& run, const juce::File&) { CHECK (run.has ("due-reset", "1.1.1700.0 1.1.1769.0")); };
    dueResets.checkDamaged = [] (const ReaderRun& run, const juce::File& file) {
        // Kept aside, and read as no record.
        CHECK (run.has ("due-reset", "none"));
        CHECK (run.logged ("is damaged"));
        CHECK (existsAtName (file.getSiblingFile ("due-factory-resets.xml.damaged")));
    };
    all.push_back (dueResets);

    Reader keptSegments { "kept segment contents", "kept-segments", "kept-segment-contents.xml", Format::xml };
    keptSegments.writeGood = [] (const juce::File& file) {
        write (file, juce::String (R"(<KeptSegmentContents><Segment systemSerialNumber="3000002" name="App_Env" contents="c2VyaWFsX3N0cj1PUkIzMDAwMDAy"/></KeptSegmentContents>)"));
    };
    keptSegments.checkGood = [] (const ReaderRun& run, const juce::File&) { CHECK (run.has ("kept App_Env", "serial_str=ORB3000002")); };
    keptSegments.checkDamaged = [] (const ReaderRun& run, const juce::File& file) {
        // Kept aside, and read as nothing kept.
        CHECK (run.has ("kept", "none"));
        CHECK (run.logged ("is damaged"));
        CHECK (existsAtName (file.getSiblingFile ("kept-segment-contents.xml.damaged")));
    };
    all.push_back (keptSegments);

    Reader consent { "consent", "analytics", "Analytics/analytics.xml", Format::xml };
    consent.writeGood = [] (const juce::File& file) { write (file, grantedConsent); };
    consent.checkGood = [] (const ReaderRun& run, const juce::File&) { CHECK (run.has ("consent", "1")); };
    consent.checkDamaged = [] (const ReaderRun& run, const juce::File& file) {
        // Ignored: not answered, so the question is asked again.
        CHECK (run.has ("consent", "0"));
        CHECK (run.logged ("Ignored the consent file"));
        CHECK (existsAtName (file));
    };
    all.push_back (consent);

    Reader deviceId { "device id", "analytics", "Analytics/user.id", Format::text, consentGranted };
    deviceId.writeGood = [] (const juce::File& file) { write (file, juce::String ("0123456789abcdef0123456789abcdef")); };
    deviceId.checkGood = [] (const ReaderRun& run, const juce::File&) { CHECK (run.has ("device-id", "01234567-89ab-cdef-0123-456789abcdef")); };
    deviceId.checkDamaged = [] (const ReaderRun& run, const juce::File& file) {
        // Replaced by a new id.
        CHECK (run.logged ("Ignored the device id file"));
        const auto id = run.value ("device-id").value_or ("");
        CHECK (id.size() == 36);
        REQUIRE (isRegularFile (file));
        CHECK (file.loadFileAsString().toStdString() == id);
    };
    all.push_back (deviceId);

    Reader events { "saved events", "analytics", "Analytics/events.json", Format::json, consentGranted };
    events.writeGood = [] (const juce::File& file) {
        write (file, juce::String (R"({"events": [{"name": "earlier", "eventType": 0, "timestamp": 7, "parameters": [], "userID": "u", "userProperties": []}]})"));
    };
    events.checkGood = [] (const ReaderRun&, const juce::File& file) {
        // Taken; the server never answered, so they are saved again.
        CHECK (file.loadFileAsString().contains ("\"earlier\""));
        CHECK_FALSE (existsAtName (file.getSiblingFile ("events.json.damaged")));
    };
    events.checkDamaged = [] (const ReaderRun& run, const juce::File& file) {
        // Logged and set aside, never read again.
        CHECK (run.logged ("Failed to parse events"));
        CHECK_FALSE (existsAtName (file));
        CHECK (existsAtName (file.getSiblingFile ("events.json.damaged")));
    };
    all.push_back (events);

    Reader crashLog { "crash log", "analytics", "Analytics/crash-log.json", Format::json, consentGranted };
    crashLog.writeGood = [] (const juce::File& file) { write (file, juce::String (R"x({"_name": "Signal SIGSEGV (11)"})x")); };
    crashLog.checkGood = [] (const ReaderRun& run, const juce::File&) { CHECK (run.logged ("Last run crashed, uploading crash log: {\"_name\": \"Signal SIGSEGV (11)\"}")); };
    crashLog.checkDamaged = [] (const ReaderRun& run, const juce::File& file) {
        // Logged and kept, to be tried again at the next start.
        CHECK (run.logged ("Failed to parse crash log properly"));
        CHECK (existsAtName (file));
    };
    all.push_back (crashLog);

    Reader preset { "Enhance preset", "presets", "Enhance/HostRadio_V1.enhance", Format::binary };
    preset.writeGood = [] (const juce::File& file) { write (file, savedPreset (10.0f)); };
    preset.checkGood = [] (const ReaderRun& run, const juce::File&) { CHECK (run.has ("compression", "10")); };
    preset.checkDamaged = [] (const ReaderRun& run, const juce::File& file) {
        // Ignored: the preset keeps its factory values.
        CHECK (run.has ("default", "1"));
        CHECK (run.logged ("Ignored the Enhance preset file"));
        CHECK (existsAtName (file));
    };
    all.push_back (preset);

    return all;
}
} // namespace

TEST_CASE ("Every settings reader survives what can be put at its file's name and takes its road", "[settings-readers]")
{
    const Damage damages[] = { Damage::none, Damage::deepNesting, Damage::instructionInElement, Damage::nulBeforeDeepNesting, Damage::nulBeforeInstruction, Damage::overlongInstruction, Damage::overlongDeepNesting, Damage::overlongCutReference, Damage::fifo, Damage::device, Damage::huge, Damage::linkToZero };

    for (const auto& reader : makeReaders())
    {
        for (const auto kind : damages)
        {
            // Only text that nests can nest too deep; only XML holds instructions and references.
            const auto onlyXml = kind == Damage::instructionInElement || kind == Damage::nulBeforeDeepNesting || kind == Damage::nulBeforeInstruction
                                 || kind == Damage::overlongInstruction || kind == Damage::overlongCutReference;
            const auto nests = kind == Damage::deepNesting || kind == Damage::overlongDeepNesting;
            if ((nests && (reader.format == Format::text || reader.format == Format::binary))
                || (onlyXml && reader.format != Format::xml))
                continue;

            INFO (reader.name << " file holding " << describe (kind));
            TemporaryFolder home;
            const auto settings = settingsFolder (home.getFile());
            const auto file = settings.getChildFile (reader.path);
            reader.prepare (settings);

            if (kind == Damage::none)
                reader.writeGood (file);
            else
                damage (file, kind, reader.format);

            const auto run = runReader (home.getFile(), { reader.mode });
            INFO (run.output);
            CHECK (run.status.has_value()); // else it hung
            CHECK (run.finished());         // else it crashed

            if (! run.finished())
                continue;

            if (kind == Damage::none)
                reader.checkGood (run, file);
            else
                reader.checkDamaged (run, file);
        }
    }
}

TEST_CASE ("On a full disk the consent and the device id keep their files and the failure is logged", "[settings-readers]")
{
    struct Row
    {
        const char* name;
        const char* mode;
        juce::String userId;
        const char* file;
        const char* logLine;
    };

    // The consent changes on the page; the device id file holds no id, so a new one is written.
    const Row rows[] = {
        { "consent", "analytics-decline", "0123456789abcdef0123456789abcdef", "analytics.xml", "Could not write the consent file" },
        { "device id", "analytics", "00000000-0000-0000-0000-000000000000", "user.id", "Could not write the device id file" },
    };

    for (const auto& row : rows)
    {
        INFO (row.name);
        TemporaryFolder home;
        const auto analytics = settingsFolder (home.getFile()).getChildFile ("Analytics");
        write (analytics.getChildFile ("analytics.xml"), grantedConsent);
        write (analytics.getChildFile ("user.id"), row.userId);
        const auto before = analytics.getChildFile (row.file).loadFileAsString();

        const auto run = runReader (home.getFile(), { "--full-disk", row.mode });
        INFO (run.output);
        REQUIRE (run.finished());

        if (run.has ("full-disk", "file-size-limit"))
            WARN ("no tmpfs of our own here: the full disk is a file-size limit of zero");
        else
            CHECK (run.has ("full-disk", "tmpfs"));

        CHECK (run.logged (row.logLine));
        const auto after = run.value (std::string ("file ") + row.file);
        REQUIRE (after.has_value());
        CHECK (juce::JSON::fromString (juce::String (*after)).toString() == before);
    }
}
