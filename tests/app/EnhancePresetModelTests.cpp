/*
 * Catch2 tests that pin down EnhancePresetModel, a view over a juce::ValueTree node that holds one
 * preset's parameters. The tests build a bare node, put one or more views on it, change values
 * through a view or straight on the node, then check what the views read and what reached their
 * listeners. Because the values live in the node, views over the same node share them, and a
 * change made through one is heard through the others. Recorders append to a shared Log, which
 * tests clear between steps and sort where the order of notifications is not fixed. The last test
 * exercises kestrane::ValueTreeProperty on its own.
 */
#include "ModelTestSupport.h"

#include <orbisel/EnhancePresetModel.h>

#include <catch2/catch.hpp>

#include <cmath>
#include <limits>
#include <memory>
#include <type_traits>
#include <vector>

using namespace orbisel;
using namespace orbisel::enhance;
using namespace orbisel::test;

namespace
{
// Turns each notification into one text entry, prefixed with the recorder's name, so several
// recorders can share a log: band 1 heard by "a:" becomes "a:band 1". With no name the entry is
// plain "band 1".
class PresetRecorder : public EnhancePresetModel::Listener
{
public:
    explicit PresetRecorder (Log& logToUse, std::string nameToUse = {})
        : log (logToUse)
        , name (std::move (nameToUse))
    {
    }

    void compressionAmountChanged (EnhancePresetModel&) override
    {
        log.push_back (name + "compression");
    }
    void eqBandLevelChanged (EnhancePresetModel&, int band) override
    {
        log.push_back (name + "band " + std::to_string (band));
    }
    void rumbleReductionChanged (EnhancePresetModel&) override
    {
        log.push_back (name + "rumble");
    }

private:
    // Held by reference, so the log has to be declared before the recorder and outlive it.
    Log& log;
    std::string name;
};

/** A guest "Preamp" node with one preset child; the child is the preamp's getChild (0). A child
    does not keep its parent alive, so callers keep the preamp. */
juce::ValueTree makePreamp (int presetIndex)
{
    juce::ValueTree preamp { "Preamp" };
    // Index 1 is what getPreampRole() reports as guest.
    preamp.setProperty ("index", 1, nullptr);
    preamp.appendChild (juce::ValueTree { "EnhancePreset", { { "index", presetIndex } } }, nullptr);
    return preamp;
}

// A preset node without a preamp above it, for tests that never ask for the role. Only the index
// is set, so a view built on it fills in the other parameters.
juce::ValueTree makePresetNode (int index)
{
    return juce::ValueTree { "EnhancePreset", { { "index", index } } };
}

// Decibels to linear gain, the unit the nodes store: 2.5 dB gives 10^0.125, about 1.334. The
// result is narrowed to float because the tests compare gains exactly.
float gainOf (double decibels)
{
    return static_cast<float> (std::pow (10.0, decibels / 20.0));
}

juce::MemoryBlock writePreset (const EnhancePresetModel& preset)
{
    juce::MemoryOutputStream out;
    preset.writeToStream (out);
    return out.getMemoryBlock();
}

// Serialises a tree without going through the model, so tests can produce streams whose contents a
// view would refuse.
juce::MemoryBlock writeTree (const juce::ValueTree& tree)
{
    juce::MemoryOutputStream out;
    tree.writeToStream (out);
    return out.getMemoryBlock();
}
} // namespace

TEST_CASE ("A view over a fresh preset node fills in the factory parameters without telling its listeners")
{
    // Runs the whole test case once for each of the four factory presets.
    const auto presetIndex = GENERATE (0, 1, 2, 3);
    const auto factory = *getFactoryPreset (presetIndex);
    const auto preamp = makePreamp (presetIndex);
    auto node = preamp.getChild (0);

    // Someone else listening on the node does hear the filling.
    struct Counter : juce::ValueTree::Listener
    {
        int changes = 0;
        void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override
        {
            ++changes;
        }
    } counter;
    // Attached before the view exists and removed right after, so the count covers the view's
    // construction alone.
    node.addListener (&counter);

    EnhancePresetModel preset { node };
    node.removeListener (&counter);
    // Compression, three band levels and rumble reduction make five; the index was already in the
    // node.
    CHECK (counter.changes == 5);

    CHECK (preset.getIndex() == presetIndex);
    CHECK (preset.getName() == factory.name);
    CHECK (preset.getPreampRole() == PreampRole::guest);
    CHECK (preset.getCompressionAmount() == CompressionAmount { 75.0f });
    CHECK (getHpfCutoff (preset.getRumbleReduction()) == factory.rumbleReductionCutoff);

    for (int band = 0; band < 3; ++band)
        CHECK (preset.getEqBandLevel (band) == *getBandLevel (factory.eqBands[static_cast<size_t> (band)]));

    CHECK (preset.hasDefaultParameters());

    // Stored kinds: doubles, band levels as linear gains.
    CHECK (node.getProperty ("compression").isDouble());
    CHECK (node.getProperty ("bassEqBandLevel").isDouble());
    // Rumble reduction is stored as its cutoff frequency, not as the number of the enum value.
    CHECK (static_cast<double> (node.getProperty ("rumbleReduction")) == factory.rumbleReductionCutoff);
}

TEST_CASE ("A view keeps parameters the node already has")
{
    auto node = makePresetNode (0);
    node.setProperty ("compression", 20.0, nullptr);
    // A linear gain of 0.5, about -6 dB. The two parameters set here must survive, while the
    // missing ones take preset 0's defaults, such as 2.5 dB for the bass.
    node.setProperty ("midEqBandLevel", 0.5, nullptr);

    EnhancePresetModel preset { node };
    CHECK (preset.getCompressionAmount().getValue() == 20.0f);
    CHECK (preset.getEqBandLevel (1).getGain() == 0.5f);
    CHECK (preset.getEqBandLevel (0).getGain() == gainOf (2.5));
    CHECK_FALSE (preset.hasDefaultParameters());
}

TEST_CASE ("A node whose index names no factory preset gets no view")
{
    // The nearest indices on either side of the valid range 0 to 3.
    for (const auto index : { -1, 4 })
        CHECK_THROWS_AS (EnhancePresetModel { makePresetNode (index) }, std::bad_optional_access);

    // A missing index must not pass for 0, which would name a real preset.
    CHECK_THROWS_AS (EnhancePresetModel { juce::ValueTree { "EnhancePreset" } }, std::bad_optional_access);
}

TEST_CASE ("Changes reach the listeners of every view over the node")
{
    // Held for the whole test because the node's parent is used further down.
    const auto preamp = makePreamp (1);
    const auto node = preamp.getChild (0);
    EnhancePresetModel first { node };
    EnhancePresetModel second { node };
    EnhancePresetModel copy { first };

    Log log;
    PresetRecorder a { log, "a:" }, b { log, "b:" }, c { log, "c:" };
    first.addListener (&a);
    first.addListener (nullptr);
    // Neither the null listener nor the second registration has an effect: "a:" still appears once
    // for each change.
    first.addListener (&a);
    second.addListener (&b);
    copy.addListener (&c);

    first.setCompressionAmount (CompressionAmount { 30.0f });
    // Which view hears a change first is not part of the rule, so the entries are sorted before
    // comparing.
    std::sort (log.begin(), log.end());
    CHECK (log == Log { "a:compression", "b:compression", "c:compression" });
    CHECK (second.getCompressionAmount().getValue() == 30.0f);

    log.clear();
    second.setEqBandLevel (1, utils::Level { 0.7f });
    second.setEqBandLevel (3, utils::Level { 0.7f });
    second.setEqBandLevel (-1, utils::Level { 0.7f });
    // One entry from each of the three views; bands 3 and -1 do not exist, so setting them stores
    // and reports nothing.
    CHECK (log.size() == 3);
    CHECK (std::all_of (log.begin(), log.end(), [] (const auto& entry) { return entry.ends_with ("band 1"); }));
    // A band that does not exist reads as gain 0, unlike an existing band whose value is missing,
    // which reads as gain 1.
    CHECK (first.getEqBandLevel (3).getGain() == 0.0f);

    log.clear();
    copy.setRumbleReduction (RumbleReduction::none);
    CHECK (log.size() == 3);

    log.clear();
    copy.setRumbleReduction (RumbleReduction::none); // unchanged
    first.setCompressionAmount (CompressionAmount { 30.0f });
    node.getParent().setProperty ("compression", 5.0, nullptr); // another node, same name
    CHECK (log.empty());

    // A view assigned another node follows that node from now on.
    const auto otherNode = makePresetNode (2);
    const EnhancePresetModel otherView { otherNode };
    // Assignment swaps the node but keeps the listeners of the assigned view: c stays registered
    // with copy.
    copy = otherView;
    CHECK (copy.getName() == "Warm");
    log.clear();
    first.setCompressionAmount (CompressionAmount { 31.0f });
    EnhancePresetModel { otherNode }.setCompressionAmount (CompressionAmount { 1.0f });
    std::sort (log.begin(), log.end());
    // The first change accounts for a and b, the one on the other node for c.
    CHECK (log == Log { "a:compression", "b:compression", "c:compression" });
}

TEST_CASE ("Views moved by a growing or shrinking vector keep their listeners")
{
    // std::vector moves its elements when it grows only if the move constructor cannot throw;
    // otherwise it copies whatever is copyable, and this test would no longer cover moving.
    static_assert (std::is_nothrow_move_constructible_v<EnhancePresetModel>, "a growing vector would copy");
    static_assert (std::is_nothrow_move_assignable_v<EnhancePresetModel>);

    juce::ValueTree preamp { "Preamp" };
    preamp.setProperty ("index", 1, nullptr);
    std::vector<EnhancePresetModel> views;

    Log log;
    // Views keep raw listener pointers, so each recorder gets its own allocation and stays at its
    // address while this vector grows or shrinks.
    std::vector<std::unique_ptr<PresetRecorder>> recorders;

    for (int i = 0; i < 4; ++i)
    {
        preamp.appendChild (makePresetNode (i), nullptr);
        views.emplace_back (preamp.getChild (i));
        recorders.push_back (std::make_unique<PresetRecorder> (log, std::to_string (i) + ":"));
        views.back().addListener (recorders.back().get());
    }

    // Writes 50 to 53 straight to the nodes. They all differ from the default of 75, so each node
    // reports exactly one change.
    for (int i = 0; i < 4; ++i)
        preamp.getChild (i).setProperty ("compression", 50.0 + i, nullptr);

    CHECK (log == Log { "0:compression", "1:compression", "2:compression", "3:compression" });

    // Erasing shifts the later views down by move assignment: each still hears its own node.
    views.erase (views.begin() + 1);
    // Only now is recorder 1 destroyed, after the erase above has removed the view that pointed to
    // it.
    recorders.erase (recorders.begin() + 1);
    log.clear();

    // Node 1 is still in the tree and changes too, but no view follows it any more, so the log has
    // no "1:" entry.
    for (int i = 0; i < 4; ++i)
        preamp.getChild (i).setProperty ("compression", 10.0 + i, nullptr);

    CHECK (log == Log { "0:compression", "2:compression", "3:compression" });

    // A moved-from view still reads its node, without listeners.
    log.clear();
    auto moved = std::move (views.front());
    EnhancePresetModel& movedFrom = views.front();
    CHECK (movedFrom.getIndex() == 0);
    movedFrom.setCompressionAmount (CompressionAmount { 70.0f });
    CHECK (moved.getCompressionAmount().getValue() == 70.0f);
    // The listener went along with the move, so the write through the moved-from view is reported
    // once, by the new view.
    CHECK (log == Log { "0:compression" });
}

TEST_CASE ("Stored values that are out of range read as the neutral setting")
{
    auto node = makePresetNode (0);
    EnhancePresetModel preset { node };

    for (const auto stored : { 150.0, -5.0 })
    {
        // Written straight to the node, as a value that bypassed CompressionAmount would arrive.
        node.setProperty ("compression", stored, nullptr);
        // Out-of-range values are not clamped: 150 reads as 0, not as 100.
        CHECK (preset.getCompressionAmount().getValue() == 0.0f);
    }

    node.setProperty ("rumbleReduction", 70.0, nullptr);
    CHECK (preset.getRumbleReduction() == RumbleReduction::none);

    node.removeProperty ("trebleEqBandLevel", nullptr);
    // Gain 1 is 0 dB. The view fills in defaults only when it is built, so the removed treble does
    // not return to preset 0's 1.5 dB.
    CHECK (preset.getEqBandLevel (2).getGain() == 1.0f);
}

TEST_CASE ("hasDefaultParameters tolerates a small compression difference only")
{
    EnhancePresetModel preset { makePresetNode (0) };

    struct Row
    {
        float compression;
        bool isDefault;
    };

    // Around the default of 75, a difference of 0.05 still counts as default and 0.2 does not.
    // Each row runs with a fresh preset.
    const auto row = GENERATE (Row { 75.05f, true }, Row { 74.95f, true }, Row { 75.2f, false }, Row { 74.8f, false });
    preset.setCompressionAmount (CompressionAmount { row.compression });
    CHECK (preset.hasDefaultParameters() == row.isDefault);
}

TEST_CASE ("hasDefaultParameters compares bands exactly and rumble by setting")
{
    EnhancePresetModel preset { makePresetNode (0) };

    // The next float above the current gain, the smallest change possible, already makes the
    // preset differ.
    preset.setEqBandLevel (2, utils::Level { std::nextafter (preset.getEqBandLevel (2).getGain(), 2.0f) });
    CHECK_FALSE (preset.hasDefaultParameters());
    preset.setEqBandLevel (2, utils::Level { gainOf (1.5) });
    CHECK (preset.hasDefaultParameters());

    preset.setRumbleReduction (RumbleReduction::high);
    CHECK_FALSE (preset.hasDefaultParameters());
    preset.setRumbleReduction (RumbleReduction::low);
    CHECK (preset.hasDefaultParameters());
}

TEST_CASE ("restoreDefaults notifies only the parameters that differed")
{
    EnhancePresetModel preset { makePresetNode (3) };
    Log log;
    PresetRecorder recorder { log };
    preset.addListener (&recorder);

    preset.restoreDefaults();
    CHECK (log.empty());

    preset.setEqBandLevel (0, utils::Level { 0.1f });
    preset.setRumbleReduction (RumbleReduction::none);
    // The two edits above were logged as well; only what restoreDefaults() reports should remain.
    log.clear();

    preset.restoreDefaults();
    // Not sorted, so this also fixes the order: bands before rumble reduction. Compression and the
    // other two bands already had their defaults and stay silent.
    CHECK (log == Log { "band 0", "rumble" });
    CHECK (preset.hasDefaultParameters());
}

TEST_CASE ("A preset written and read back by fresh objects is identical")
{
    juce::MemoryBlock data;
    {
        EnhancePresetModel written { makePresetNode (2) };
        written.setCompressionAmount (CompressionAmount { 12.5f });
        // Within the editor's -6 to +6 dB: a stored level outside it is not loaded.
        written.setEqBandLevel (0, utils::Level { 0.6f });
        // Gain 1.7 is about +4.6 dB and the 0.6 above about -4.4 dB, both inside the range.
        written.setEqBandLevel (2, utils::Level { 1.7f });
        written.setRumbleReduction (RumbleReduction::none);
        data = writePreset (written);
    }

    auto node = makePresetNode (2);
    EnhancePresetModel read { node };
    Log log;
    PresetRecorder recorder { log };
    read.addListener (&recorder);

    // With false the stream reads from data without copying it, so data must outlive the stream.
    juce::MemoryInputStream in { data, false };
    const auto result = read.readFromStream (in);
    INFO (result.getErrorMessage());
    REQUIRE (result.wasOk());

    CHECK (read.getCompressionAmount().getValue() == 12.5f);
    CHECK (read.getEqBandLevel (0).getGain() == 0.6f);
    // Never edited, so it was written with preset 2's default. The reading view already had that
    // value, which is why "band 1" is missing from the log below.
    CHECK (read.getEqBandLevel (1).getGain() == gainOf (2.5));
    CHECK (read.getEqBandLevel (2).getGain() == 1.7f);
    CHECK (read.getRumbleReduction() == RumbleReduction::none);
    CHECK (writePreset (read) == data);

    std::sort (log.begin(), log.end());
    CHECK (log == Log { "band 0", "band 2", "compression", "rumble" });
}

TEST_CASE ("A damaged, truncated or foreign stream changes nothing")
{
    auto node = makePresetNode (1);
    EnhancePresetModel preset { node };
    preset.setCompressionAmount (CompressionAmount { 40.0f });
    // A deep copy, taken after the edit to 40 so that it matches the good stream written next; the
    // final check relies on the two agreeing.
    const auto before = node.createCopy();
    const auto good = writePreset (preset);

    // Changes one property of a copy, so each stream built this way has a single reason to be
    // refused.
    const auto withProperty = [&] (const juce::Identifier& name, const juce::var& value) {
        auto tree = before.createCopy();
        tree.setProperty (name, value, nullptr);
        return writeTree (tree);
    };

    const auto without = [&] (const juce::Identifier& name) {
        auto tree = before.createCopy();
        tree.removeProperty (name, nullptr);
        return writeTree (tree);
    };

    // The kind of a value counts as well as its number: an index of 1.0 equals this preset's index
    // and the text "40" would convert to a valid compression, yet both must fail.
    std::vector<std::pair<std::string, juce::MemoryBlock>> cases {
        { "empty", {} },
        { "another node type", writeTree (juce::ValueTree { "Window" }) },
        { "another preset", withProperty ("index", 2) },
        { "an index of another kind", withProperty ("index", 1.0) },
        { "no index", without ("index") },
        { "no compression", without ("compression") },
        { "no band level", without ("midEqBandLevel") },
        { "no rumble reduction", without ("rumbleReduction") },
        { "compression above 100", withProperty ("compression", 150.0) },
        { "compression as text", withProperty ("compression", "40") },
        { "a negative band level", withProperty ("bassEqBandLevel", -1.0) },
        { "an infinite band level", withProperty ("trebleEqBandLevel", std::numeric_limits<double>::infinity()) },
        { "a cutoff that is no setting", withProperty ("rumbleReduction", 70.0) },
        { "trailing bytes", [&] { auto data = good; data.append ("x", 1); return data; }() },
        { "a huge child count", [&] { auto data = good; data[data.getSize() - 1] = 0x04; data.append ("\xff\xff\xff\x7f", 4); return data; }() },
        { "a huge property count", juce::MemoryBlock { "EnhancePreset\0\x04\xff\xff\xff\x7f", 19 } },
        { "random bytes", juce::MemoryBlock { "\x01\x02\x03\x04\x05\x06", 6 } },
    };

    // Every truncation of a good file.
    for (size_t size = 1; size < good.getSize(); ++size)
        cases.emplace_back ("truncated to " + std::to_string (size) + " bytes", juce::MemoryBlock { good.getData(), size });

    // Registered after the edit to 40, so an entry can only come from a load that should have
    // failed.
    Log log;
    PresetRecorder recorder { log };
    preset.addListener (&recorder);

    // The cases share one preset, so a value let through by one case would also show up in those
    // after it.
    for (const auto& [description, data] : cases)
    {
        INFO (description);
        juce::MemoryInputStream in { data, false };
        const auto result = preset.readFromStream (in);
        CHECK (result.failed());
        CHECK_FALSE (result.getErrorMessage().isEmpty());
        CHECK (node.isEquivalentTo (before));
    }

    // Equal contents alone would not rule out a load that wrote values and then put them back; an
    // empty log does, so a stream has to be checked completely before the node is touched.
    CHECK (log.empty());

    // And the good file still loads.
    preset.setCompressionAmount (CompressionAmount { 90.0f });
    // Compression was moved to 90 first, so the load has to bring back 40 for the comparison to
    // hold.
    juce::MemoryInputStream in { good, false };
    CHECK (preset.readFromStream (in).wasOk());
    CHECK (node.isEquivalentTo (before));
}

TEST_CASE ("A value-tree property reports changes of its own node and name only")
{
    juce::ValueTree node { "Node" };
    kestrane::ValueTreeProperty<int> property { node, "value" };
    int calls = 0;
    property.onChange = [&] { ++calls; };

    CHECK_FALSE (property.get().has_value());
    CHECK (property.getOr (-1) == -1);

    property.set (3);
    CHECK (property.get() == 3);
    CHECK (calls == 1);

    property.set (3);
    node.setProperty ("other", 1, nullptr);
    // A copy has the same contents but is a separate node, so changing it must not call back.
    juce::ValueTree equal = node.createCopy();
    equal.setProperty ("value", 4, nullptr);
    juce::ValueTree child { "Node" };
    node.appendChild (child, nullptr);
    // A ValueTree also passes changes in its children to its own listeners, so the property has to
    // check which node changed, not just the name.
    child.setProperty ("value", 4, nullptr);
    CHECK (calls == 1);

    node.setProperty ("value", 3.0, nullptr); // the same number as another kind
    CHECK (calls == 2);

    property.remove();
    // Removing the value counts as a change too.
    CHECK (calls == 3);
    CHECK_FALSE (property.exists());

    // A callback may clear itself while it runs.
    property.onChange = [&] { ++calls; property.onChange = nullptr; };
    property.set (5);
    property.set (6);
    // The first set calls back and clears the callback, taking the count from 3 to 4; the second
    // finds nothing to call.
    CHECK (calls == 4);
}
