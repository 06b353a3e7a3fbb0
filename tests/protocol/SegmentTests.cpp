/*
 * Exercises the parsing and rewriting of the environment text, the firmware segments that hold it,
 * and the keeping of new contents while a rewrite is under way. Most cases change an emulated
 * device through its proxy, then look at the segment itself and count the logged commands.
 * ShortReadDevice reports a read that broke off, and MemoryKeeper records when contents are kept
 * and forgotten, measured by the erases so far. The keeper in use is shared state: KeeperInUse
 * must install it before the rewrite or restore under test, and puts the former one back
 * afterwards.
 */
#include "CommandRecorder.h"
#include "EmulatedProtocolDevice.h"

#include "tavik/FirmwareSegment.h"
#include "tavik/KeptSegments.h"

#include <catch2/catch.hpp>

#include <map>
#include <mutex>

namespace
{
using namespace tavik;
using testing::EmulatedProtocolDevice;

// The category and opcodes by which the tests pick commands out of the device's log or make chosen
// ones fail.
constexpr std::uint16_t nvmCategory = 4;
constexpr std::uint16_t nvmErase = 2, nvmWrite = 4, nvmRead = 5, nvmCrc = 6;

// The zero byte ends the text in a segment. Bytes written without it look like a write that was
// cut short.
std::vector<std::uint8_t> bytesOf (const std::string& text, bool terminated = false)
{
    std::vector<std::uint8_t> bytes (text.begin(), text.end());
    if (terminated)
        bytes.push_back (0);
    return bytes;
}

/** The environment segment's text, up to its first zero byte. */
std::string environmentText (EmulatedProtocolDevice& f)
{
    std::vector<std::uint8_t> bytes;
    f.device->readSegment (bytes, f.device->findSegment ("App_Env"), 0);
    // strnlen stops at the end of the buffer, as a segment that was erased or cut short may hold
    // no zero byte.
    return std::string (reinterpret_cast<const char*> (bytes.data()), strnlen (reinterpret_cast<const char*> (bytes.data()), bytes.size()));
}

void storeEnvironment (EmulatedProtocolDevice& f, const std::string& text)
{
    const auto index = f.device->findSegment ("App_Env");
    f.device->eraseSegment (index);
    const auto bytes = bytesOf (text, true);
    f.device->writeSegment (index, bytes.data(), (unsigned) bytes.size(), true);
    // Takes this setup's own erase and write out of the log, so that a test counts only the
    // commands it causes itself.
    f.control().clearCommandLog();
}
} // namespace

TEST_CASE ("Environment text: parsing keeps valid lines, the serial number first")
{
    // Lines without an equals sign, a key or a value are dropped, and so are keys that hold a
    // space or a tab. k=a=b is split at its first equals sign, and a carriage return ends a line
    // just as a line feed does, which makes b=2 an entry of its own.
    const auto parsed = parseEnvironment (bytesOf ("noequals\n=v\nk=\nmy key=v\nk=a=b\r\nb=2\rtab\tkey=1\nserial_str=X1\n", true));
    CHECK (std::vector<std::pair<std::string, std::string>> (parsed.begin(), parsed.end())
           == std::vector<std::pair<std::string, std::string>> { { "serial_str", "X1" }, { "b", "2" }, { "k", "a=b" } });

    // Bytes after the first zero are not text.
    auto bytes = bytesOf ("a=1", true);
    bytes.insert (bytes.end(), { 'b', '=', '2', '\n' });
    CHECK (parseEnvironment (bytes).size() == 1);

    // The same key twice: the later line wins.
    CHECK (parseEnvironment (bytesOf ("a=1\na=2\n")).at ("a") == "2");

    // Even without entries the closing zero byte is written.
    CHECK (serialiseEnvironment ({}) == std::vector<std::uint8_t> { 0 });

    Environment environment;
    // A key may not be empty or hold an equals sign, a space, a tab or a line feed. A value may
    // not be empty or hold a line feed, but it may hold the other three, as the last check shows.
    const std::pair<const char*, const char*> refused[] = { { "", "v" }, { "a=b", "v" }, { "a b", "v" }, { "a\tb", "v" }, { "a\nb", "v" }, { "a", "" }, { "a", "x\ny" } };
    for (const auto& [key, value] : refused)
    {
        INFO (key << " = " << value);
        CHECK_FALSE (setEnvironmentEntry (environment, key, value));
    }
    CHECK (environment.empty());
    CHECK (setEnvironmentEntry (environment, "a", "x = y\t z"));
}

TEST_CASE ("Environment segment of the emulated device")
{
    EmulatedProtocolDevice f;
    // The proxy and f.device lead to the same emulated device: the functions under test go through
    // the proxy, while the helpers above use f.device.
    auto* device = f.proxy.get();

    SECTION ("a change rewrites every line in order, serial number first, with line feeds")
    {
        storeEnvironment (f, "b=2\r\nserial_str=X1\r\nbroken line\r\na=1\r\n");
        REQUIRE (writeEnvironmentValue (device, "c", "3"));
        // The text is rebuilt from the parsed entries, so the broken line and the carriage returns
        // are gone.
        CHECK (environmentText (f) == "serial_str=X1\na=1\nb=2\nc=3\n");
        // The written contents were checked against the device's checksum.
        CHECK_FALSE (f.commands (nvmCategory, nvmCrc).empty());

        CHECK (readEnvironmentValue (device, "b").value() == "2");
        // Two levels of result: the outer one tells whether the segment could be read, the inner
        // one whether the key is there.
        CHECK (readEnvironmentValue (device, "nosuch").value() == std::nullopt);
        // The result is a plain map sorted by key, so serial_str comes last here; it is first only
        // in the stored text.
        CHECK (readEnvironment (device).value() == std::map<std::string, std::string> { { "a", "1" }, { "b", "2" }, { "c", "3" }, { "serial_str", "X1" } });

        // Removing an absent key still rewrites the same entries.
        f.control().clearCommandLog();
        REQUIRE (removeEnvironmentValue (device, "nosuch"));
        CHECK (f.commands (nvmCategory, nvmErase).size() == 1);
        REQUIRE (removeEnvironmentValue (device, "b"));
        CHECK (environmentText (f) == "serial_str=X1\na=1\nc=3\n");
    }

    SECTION ("invalid keys and values send nothing")
    {
        const auto before = environmentText (f);
        f.control().clearCommandLog();
        CHECK (std::string (writeEnvironmentValue (device, "my key", "v").error().what()) == "invalid key");
        CHECK (std::string (writeEnvironmentValue (device, "key", "").error().what()) == "invalid value");
        CHECK (f.commands (nvmCategory, nvmErase).empty());
        CHECK (f.commands (nvmCategory, nvmWrite).empty());
        CHECK (environmentText (f) == before);
    }

    SECTION ("a failed read fails and never leads to an erase")
    {
        const auto before = environmentText (f);
        // A change has to read the segment before erasing it, or the other entries would be lost.
        // The failure is spent on that read, so the last check can read the segment again.
        f.control().failCommands (nvmCategory, nvmRead, 0xE0000009, 1);
        const auto written = writeEnvironmentValue (device, "a", "1");
        REQUIRE_FALSE (written);
        CHECK (std::string (written.error().what()) == "failed to download segment");
        CHECK (f.commands (nvmCategory, nvmErase).empty());
        CHECK (environmentText (f) == before);
    }

    SECTION ("firmware segments: erase and update, a missing segment")
    {
        FirmwareSegment settings = FirmwareSegment::appSettings (device);
        const std::vector<std::uint8_t> contents (3000, 0x5A);
        REQUIRE (settings.update (contents));
        // The download covers the whole segment: the 3000 bytes written, then 0xFF from the erase
        // up to the segment's end.
        CHECK (settings.download().value() == [&] {
                   auto whole = contents;
                   whole.resize (device->getSegmentSize (device->findSegment ("App_Settings")), 0xFF);
                   return whole; }());
        REQUIRE (settings.erase());

        // Naming a segment that the device lacks does not fail here; each operation on it reports
        // the error.
        FirmwareSegment missing (device, "ESP32");
        CHECK (std::string (missing.download().error().what()) == "invalid segment index");
        CHECK (std::string (missing.erase().error().what()) == "invalid segment index");
        CHECK (std::string (missing.update ({ 1 }).error().what()) == "invalid segment index");

        f.control().failCommands (nvmCategory, nvmWrite, 0xE0000009, 1);
        CHECK (std::string (settings.update (contents).error().what()) == "failed to update segment");
        f.control().failCommands (nvmCategory, nvmErase, 0xE0000009, 1);
        CHECK (std::string (settings.erase().error().what()) == "failed to erase segment");
    }
}

TEST_CASE ("Environment functions on a device without an environment segment")
{
    testing::CommandRecorder recorder;
    CHECK (std::string (readEnvironment (&recorder).error().what()) == "invalid segment index");
    CHECK (std::string (readEnvironmentValue (&recorder, "a").error().what()) == "invalid segment index");
    CHECK (std::string (writeEnvironmentValue (&recorder, "a", "1").error().what()) == "invalid segment index");
    CHECK (std::string (removeEnvironmentValue (&recorder, "a").error().what()) == "invalid segment index");
}

namespace
{
/** A segment of 64 bytes whose read stops short, as the proxy reports a read that broke off. */
struct ShortReadDevice : testing::CommandRecorder
{
    unsigned findSegment (const std::string& name) override
    {
        return name == "App_Env" ? 0 : 0xFFFFFFFFu;
    }
    unsigned getSegmentSize (unsigned) override
    {
        return 64;
    }
    // The buffer has its full size and even holds a complete text, so only the returned count, 12
    // of 64, tells that the read broke off. A caller that looked at the buffer alone would carry
    // on with it.
    unsigned readSegment (std::vector<uint8_t>& data, unsigned, unsigned) override
    {
        const std::string text = "serial_str=X1\nkeep=me\n";
        data.assign (64, 0);
        std::copy (text.begin(), text.end(), data.begin());
        return 12;
    }
    void eraseSegment (unsigned) override
    {
        ++erases;
    }

    int erases = 0;
};
} // namespace

TEST_CASE ("Environment: a short read is a failed read")
{
    ShortReadDevice device;
    // All three calls run before the first check. The map call drops the value read, so that the
    // three results have the same type and fit in one list.
    for (const auto& result : { writeEnvironmentValue (&device, "a", "1"), removeEnvironmentValue (&device, "keep"), readEnvironment (&device).map ([] (auto) {}) })
    {
        REQUIRE_FALSE (result);
        CHECK (std::string (result.error().what()) == "failed to download segment");
    }
    CHECK (device.erases == 0);
}

namespace
{
/** What a keeper would keep on disk, in memory, with the calls made and the erases the device
    had seen at each. */
struct MemoryKeeper : tavik::SegmentKeeper
{
    // The function is asked at every keep and forget, which places these calls before or after the
    // device's erases. Without it the count is given as 0.
    explicit MemoryKeeper (std::function<std::size_t()> erasesSoFar = {})
        : erases (std::move (erasesSoFar))
    {
    }

    bool keep (std::uint32_t device, const std::string& segment, const std::vector<std::uint8_t>& contents) override
    {
        const std::lock_guard lock (mutex);
        calls.push_back ("keep " + segment + " after " + std::to_string (erases ? erases() : 0) + " erases");
        // A refused call is still logged, but nothing is stored.
        if (refuse)
            return false;
        kept[{ device, segment }] = contents;
        return true;
    }

    void forget (std::uint32_t device, const std::string& segment) override
    {
        const std::lock_guard lock (mutex);
        calls.push_back ("forget " + segment + " after " + std::to_string (erases ? erases() : 0) + " erases");
        kept.erase ({ device, segment });
    }

    // The result is a separate map, so a caller can forget segments while going through it.
    std::map<std::string, std::vector<std::uint8_t>> find (std::uint32_t device) override
    {
        const std::lock_guard lock (mutex);
        std::map<std::string, std::vector<std::uint8_t>> found;
        for (const auto& [key, contents] : kept)
            if (key.first == device)
                found[key.second] = contents;
        return found;
    }

    std::mutex mutex;
    std::function<std::size_t()> erases;
    // Keyed by device and segment name, so the same segment of two devices is kept apart.
    std::map<std::pair<std::uint32_t, std::string>, std::vector<std::uint8_t>> kept;
    std::vector<std::string> calls;
    bool refuse = false;
};

/** The keeper in use for one test. */
struct KeeperInUse
{
    // useSegmentKeeper hands back the keeper it replaces. The destructor installs that one again,
    // also when a failed REQUIRE leaves the test early, so later tests do not meet this keeper.
    explicit KeeperInUse (std::shared_ptr<tavik::SegmentKeeper> keeper)
        : before (tavik::useSegmentKeeper (std::move (keeper)))
    {
    }
    ~KeeperInUse()
    {
        tavik::useSegmentKeeper (before);
    }

    std::shared_ptr<tavik::SegmentKeeper> before;
};
} // namespace

TEST_CASE ("A rewrite of the environment is kept, by the device's system serial number, from before its erase until it is written")
{
    EmulatedProtocolDevice f;
    auto* device = f.proxy.get();
    storeEnvironment (f, "serial_str=X1\n");
    const auto system = readSystemSerialNumber (*device);
    // Contents are kept under this number and not under serial_str, which is part of the text
    // being rewritten and may be lost with it.
    REQUIRE (system == f.model->serialNumber());

    // Counts the erases in the command log, which storeEnvironment has just cleared, so a keep
    // that comes before the rewrite's erase sees 0.
    const auto keeper = std::make_shared<MemoryKeeper> ([&] { return f.commands (nvmCategory, nvmErase).size(); });
    const KeeperInUse inUse (keeper);

    SECTION ("kept before the erase, forgotten once written")
    {
        REQUIRE (writeEnvironmentValue (device, "a", "1"));
        CHECK (keeper->calls == std::vector<std::string> { "keep App_Env after 0 erases", "forget App_Env after 1 erases" });
        CHECK (keeper->kept.empty());
        CHECK (environmentText (f) == "serial_str=X1\na=1\n");
    }

    SECTION ("a write that fails leaves what was kept for the next attach")
    {
        f.control().failCommands (nvmCategory, nvmWrite, 0xE0000009, 1);
        // There is no key a, but removing it still rewrites the text, which is enough to reach the
        // failing write. What stays kept is the new contents, closing zero byte included.
        REQUIRE_FALSE (removeEnvironmentValue (device, "a"));
        CHECK (keeper->kept.at ({ *system, "App_Env" }) == bytesOf ("serial_str=X1\n", true));
    }

    SECTION ("contents that cannot be kept are not written")
    {
        // Without a kept copy, a write cut short could not be made good at the next attach, so a
        // refusal has to stop the rewrite before its erase.
        keeper->refuse = true;
        const auto written = writeEnvironmentValue (device, "a", "1");
        REQUIRE_FALSE (written);
        CHECK (std::string (written.error().what()) == "failed to keep the segment's new contents; nothing was written");
        CHECK (f.commands (nvmCategory, nvmErase).empty());
        CHECK (environmentText (f) == "serial_str=X1\n");
    }
}

TEST_CASE ("At attach, a segment that a kept rewrite left erased or cut short is written again; one found whole is forgotten")
{
    struct Row
    {
        const char* segment; // what the device holds, before erased bytes ("" : erased)
        // Also decides whether the closing zero byte is written when the segment is filled below.
        bool cutOff;
    };

    const std::string kept = "serial_str=X1\npowerCycleCounter=7\n";
    // A segment cut short holds the beginning of the kept contents and then erased bytes. The
    // fourth row's text is such a beginning too, but its zero byte stands where the kept contents
    // go on with a p, so it counts as whole.
    const Row rows[] = {
        { "", true },
        { "serial_str=X1\npow", true },
        { "serial_str=X1\npowerCycleCounter=7\n", false }, // written whole: the zero byte follows
        { "serial_str=X1\n", false },                      // never erased: its zero byte follows
        { "serial_str=X2\n", false },
    };

    const auto& row = rows[GENERATE (range (0, 5))];
    CAPTURE (row.segment);

    EmulatedProtocolDevice f;
    auto* device = f.proxy.get();
    const auto index = device->findSegment ("App_Env");
    device->eraseSegment (index);
    const std::string text = row.segment;
    const auto whole = row.cutOff ? bytesOf (text) : bytesOf (text, true);
    // With nothing to write, the segment stays as the erase left it.
    if (! whole.empty())
        device->writeSegment (index, whole.data(), (unsigned) whole.size(), false);

    const auto keeper = std::make_shared<MemoryKeeper>();
    const KeeperInUse inUse (keeper);
    const auto system = *readSystemSerialNumber (*device);
    keeper->kept[{ system, "App_Env" }] = bytesOf (kept, true);
    // Another device's kept contents are not this one's.
    keeper->kept[{ system + 1, "App_Env" }] = bytesOf ("serial_str=OTHER\n", true);

    std::vector<std::uint8_t> segment;
    device->readSegment (segment, index, 0);
    // The decision is checked by itself first, before restoreKeptSegments acts on it.
    CHECK (isCutOffRewrite (segment, bytesOf (kept, true)) == row.cutOff);

    // Drops the setup's erase and write from the log, so that the write counted below can only
    // come from the restore.
    f.control().clearCommandLog();
    restoreKeptSegments (*device);

    CHECK (environmentText (f) == (row.cutOff ? kept : text));
    CHECK (f.commands (nvmCategory, nvmWrite).size() == (row.cutOff ? 1u : 0u));
    CHECK (keeper->find (system).empty());
    CHECK (keeper->find (system + 1).size() == 1);
}

TEST_CASE ("At attach, what a device that cannot be read was left with stays kept")
{
    EmulatedProtocolDevice f;
    auto* device = f.proxy.get();
    const auto keeper = std::make_shared<MemoryKeeper>();
    const KeeperInUse inUse (keeper);
    const auto system = *readSystemSerialNumber (*device);
    keeper->kept[{ system, "App_Env" }] = bytesOf ("serial_str=X1\n", true);

    // Without the segment's bytes there is no telling whether the rewrite was cut short, so the
    // restore may neither erase the segment nor forget what is kept.
    f.control().failCommands (nvmCategory, nvmRead, 0xE0000009, 1);
    restoreKeptSegments (*device);
    CHECK (keeper->find (system).size() == 1);
    CHECK (f.commands (nvmCategory, nvmErase).empty());
}
