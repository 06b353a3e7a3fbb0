/*
 * Exercises two XML-backed stores used around device updates: one of factory resets still due, one
 * of segment contents kept per device. Each case works on its own file in a temporary folder and
 * goes through writing, lookup, replacement and removal in order, every step relying on what the
 * earlier ones left in the file. Some checks read or overwrite the file directly, to pin down its
 * format and the handling of old or damaged content.
 */
#include "TemporaryFolder.h"

#include <orbisel/DueFactoryResets.h>
#include <orbisel/KeptSegmentContents.h>

#include <catch2/catch.hpp>

using namespace orbisel;
using Step = DueFactoryResets::Step;

TEST_CASE ("Due factory resets find a device by its system serial number word, and records that carry only its serial number text by the text", "[update-records]")
{
    apptest::TemporaryFolder folder;
    const auto file = folder.getFile().getChildFile ("due-factory-resets.xml");

    // A record written before the word was kept: the text and the versions, no step.
    REQUIRE (file.replaceWithText ("<DueFactoryResets><Device serialNumber=\"ORB1\" fromVersion=\"1700.0\" imageVersion=\"1.1.1769.0\"/></DueFactoryResets>"));
    DueFactoryResets records (file);

    // The stored record has no word to compare with 5, so the text decides; "ORB2" with the same
    // word finds nothing.
    const auto old = records.find ({ "ORB1", 5u });
    REQUIRE (old.has_value());
    CHECK (old->fromVersion == "1700.0");
    CHECK (old->imageVersion == "1.1.1769.0");
    CHECK_FALSE (old->step.has_value());
    CHECK_FALSE (records.find ({ "ORB2", 5u }).has_value());

    // Recorded again, it carries the word, and the text no longer matters.
    REQUIRE (records.add ({ "ORB1", 5u }, { "1700.0", "1.1.1769.0" }).wasOk());
    // The text differs from the recorded one on purpose: only the word 5 can lead this step to the
    // record.
    REQUIRE (records.setStep ({ "3000005", 5u }, Step::resetBegun).wasOk());

    struct Lookup
    {
        DueFactoryResets::Device device;
        bool found;
    };

    // The text counts only when one side lacks the word. With 6 against the recorded 5, both words
    // are present and differ, so the equal text "ORB1" must not match.
    const Lookup lookups[] = {
        { { "ORB1", 5u }, true },
        { { "3000005", 5u }, true }, // the text the device reports once its environment is gone
        { { "ORB1", 6u }, false },   // another device that took the text
        { { "ORB1" }, true },        // a device whose word cannot be read
        { { "" }, false },
    };

    for (const auto& lookup : lookups)
    {
        CAPTURE (lookup.device.serialNumber, lookup.device.systemSerialNumber.value_or (0));
        const auto found = records.find (lookup.device);
        REQUIRE (found.has_value() == lookup.found);
        if (found)
            CHECK (found->step == Step::resetBegun);
    }

    CHECK (file.loadFileAsString().contains ("systemSerialNumber=\"5\""));
    // The first and last "<Device" being at the same place means there is a single record: adding
    // replaced the old text-only one instead of leaving it beside the new.
    CHECK (file.loadFileAsString().indexOf ("<Device") == file.loadFileAsString().lastIndexOf ("<Device"));

    // A step for a device without a record records nothing.
    REQUIRE (records.setStep ({ "ORB9", 9u }, Step::settingsErased).wasOk());
    // setStep reports success without creating a record, so an ok result does not prove that a
    // step was stored.
    CHECK_FALSE (records.find ({ "ORB9", 9u }).has_value());

    REQUIRE (records.remove ({ "anything", 5u }).wasOk());
    CHECK_FALSE (records.find ({ "ORB1", 5u }).has_value());
}

TEST_CASE ("Kept segment contents: by device and segment, whole bytes, until forgotten; a damaged file is set aside", "[update-records]")
{
    apptest::TemporaryFolder folder;
    const auto file = folder.getFile().getChildFile ("kept-segment-contents.xml");
    KeptSegmentContents kept (file);

    // Not valid text: handling it as a C string would stop at the zero and lose the last three
    // bytes.
    const std::vector<std::uint8_t> environment { 's', '=', '1', '\n', 0, 0xFF, 0x80 };
    const std::vector<std::uint8_t> other { 'x', 0 };

    CHECK (kept.find (5).empty());
    REQUIRE (kept.keep (5, "App_Env", environment));
    REQUIRE (kept.keep (5, "App_Other", other));
    REQUIRE (kept.keep (6, "App_Env", other));
    REQUIRE (kept.keep (5, "App_Env", environment)); // again: replaces

    // Comparing the whole map also shows that device 6's "App_Env" does not mix with that of
    // device 5.
    CHECK (kept.find (5) == std::map<std::string, std::vector<std::uint8_t>> { { "App_Env", environment }, { "App_Other", other } });
    // A second object on the same file sees the contents, so they are on disk and not just in
    // memory.
    CHECK (KeptSegmentContents (file).find (6).at ("App_Env") == other);

    kept.forget (5, "App_Env");
    // Nothing was kept for device 7; forgetting it must leave the other entries alone.
    kept.forget (7, "App_Env");
    CHECK (kept.find (5) == std::map<std::string, std::vector<std::uint8_t>> { { "App_Other", other } });

    REQUIRE (file.replaceWithText ("<KeptSegmentContents><Segment"));
    // This object kept contents for device 6 earlier, so the empty answer shows that find goes by
    // the file as it is now. The same call moves the damaged file aside.
    CHECK (kept.find (6).empty());
    CHECK (file.getSiblingFile (file.getFileName() + ".damaged").existsAsFile());
    // Keeping works again straight away, starting a new file in place of the damaged one.
    REQUIRE (kept.keep (6, "App_Env", other));
    CHECK (kept.find (6).at ("App_Env") == other);
}
