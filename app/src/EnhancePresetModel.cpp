/*
 * Gives typed access to one enhance preset stored as a node in a value tree: compression, three
 * band levels and rumble reduction. The setters write through bound properties into the node, and
 * the properties' change callbacks pass the news on to this view's listeners. Copies are further
 * views of the same node, not separate presets, so a change made through one is seen by the
 * others. A view starts by filling parameters the node lacks from the factory preset its index
 * names. Data read from a stream passes a check of its raw bytes, then a check of its values, and
 * only then reaches the node.
 */
#include "orbisel/EnhancePresetModel.h"
#include "orbisel/ModelConstants.h"

#include <utils/Utf8.h>

#include <array>
#include <cmath>
#include <limits>

namespace ids = orbisel::enhancePresetTreeConstant;

orbisel::enhance::CompressionAmount
    kestrane::ValueTreePropertyTraits<orbisel::enhance::CompressionAmount>::fromVar (const juce::var& stored)
{
    // The amount's own constructor turns anything outside 0 to 100 into 0.
    return orbisel::enhance::CompressionAmount { static_cast<float> (static_cast<double> (stored)) };
}

utils::Level kestrane::ValueTreePropertyTraits<utils::Level>::fromVar (const juce::var& stored)
{
    // No range is enforced here; readFromStream() checks band levels before they get into the
    // node.
    return utils::Level { static_cast<float> (static_cast<double> (stored)) };
}

juce::var kestrane::ValueTreePropertyTraits<orbisel::enhance::RumbleReduction>::toVar (orbisel::enhance::RumbleReduction setting)
{
    // The node holds the setting as its cutoff, not as an enumeration value, so fromVar() has to
    // map the number back.
    return static_cast<double> (orbisel::enhance::getHpfCutoff (setting));
}

orbisel::enhance::RumbleReduction
    kestrane::ValueTreePropertyTraits<orbisel::enhance::RumbleReduction>::fromVar (const juce::var& stored)
{
    const auto cutoff = static_cast<float> (static_cast<double> (stored));
    // A cutoff that belongs to no setting reads as none. checkPresetTree() is stricter and refuses
    // such a value in preset data.
    return orbisel::enhance::rumbleReductionFromHpfCutoff (cutoff).value_or (orbisel::enhance::RumbleReduction::none);
}

namespace orbisel
{
namespace
{
    utils::Level factoryBandLevel (const ada::filters::Filter& band)
    {
        // A gain of 1.0 is 0 dB, so a band that yields no level counts as flat.
        return enhance::getBandLevel (band).value_or (utils::Level { 1.0f });
    }

    enhance::RumbleReduction factoryRumbleReduction (const enhance::FactoryPreset& preset)
    {
        return enhance::rumbleReductionFromHpfCutoff (preset.rumbleReductionCutoff).value_or (enhance::RumbleReduction::none);
    }

    bool nearlyEqual (float a, float b)
    {
        // The allowed difference grows with the values. Near 80 it is about 0.0000095, so
        // neighbouring floats, about 0.0000076 apart, are equal and floats two steps apart are
        // not. The second test covers values so close to zero that the relative allowance
        // vanishes.
        const auto difference = std::abs (a - b);
        return difference <= std::max (std::abs (a), std::abs (b)) * std::numeric_limits<float>::epsilon()
               || difference < std::numeric_limits<float>::min();
    }

    bool isNumber (const juce::var& value)
    {
        // A var would convert text or a bool to a number without complaint; data holding "50" as
        // text is refused instead.
        return value.isDouble() || value.isInt() || value.isInt64();
    }

    /** Preset files hold a few hundred bytes. */
    constexpr size_t maxPresetDataSize = 64 * 1024;

    /** Walks data in the framework's binary value-tree form without building anything, with
        every count checked against the bytes that are left. Only the value kinds a preset can
        hold are accepted (void, int, int64, bool, double, text), and names and texts only in
        strict UTF-8, as every text from outside. */
    class TreeDataCheck
    {
    public:
        TreeDataCheck (const juce::uint8* d, size_t n)
            : data (d)
            , size (n)
        {
        }

        // Bytes left over after the tree make the data invalid, just as missing ones do.
        bool holdsExactlyOneTree()
        {
            return checkTree (0) && position == size;
        }

    private:
        // Limits the recursion of checkTree(), so that nested data cannot exhaust the stack. The
        // root has depth 0, so nine levels pass and a tenth fails.
        static constexpr int maxDepth = 8;

        // These have to equal the type markers JUCE puts in front of a stored var. Any other
        // marker fails in checkValue().
        enum Marker : juce::uint8
        {
            markerInt = 1,
            markerBoolTrue = 2,
            markerBoolFalse = 3,
            markerDouble = 4,
            markerString = 5,
            markerInt64 = 6,
        };

        size_t remaining() const
        {
            // Cannot wrap around, because every step that advances the position first makes sure
            // the bytes are there.
            return size - position;
        }

        bool readByte (juce::uint8& byte)
        {
            if (remaining() < 1)
                return false;

            byte = data[position++];
            return true;
        }

        /** A non-negative compressed int: a length byte, then up to four little-endian bytes. */
        bool readCount (size_t& count)
        {
            juce::uint8 sizeByte = 0;

            if (! readByte (sizeByte))
                return false;

            if (sizeByte == 0)
            {
                count = 0;
                return true;
            }

            const auto numBytes = static_cast<size_t> (sizeByte & 0x7f);

            // The top bit of the length byte marks a negative number, which no count may be.
            if ((sizeByte & 0x80) != 0 || numBytes > 4 || remaining() < numBytes)
                return false;

            juce::uint32 value = 0;

            // Lowest byte first: the bytes 02 2C 01 give two value bytes and 0x012C, which is 300.
            for (size_t i = 0; i < numBytes; ++i)
                value |= static_cast<juce::uint32> (data[position++]) << (8 * i);

            count = value;
            // Four bytes can hold more than a signed int; the framework would read such a count as
            // negative.
            return value <= 0x7fffffff;
        }

        bool isText (size_t start, size_t length) const
        {
            return utils::isStrictUtf8 ({ reinterpret_cast<const char*> (data + start), length });
        }

        bool skipName()
        {
            const auto start = position;

            while (position < size && data[position] != 0)
                ++position;

            // Fails on a name that runs to the end of the data without its zero byte, on an empty
            // name and on malformed UTF-8.
            if (position == size || position == start || ! isText (start, position - start))
                return false;

            ++position; // the terminator
            return true;
        }

        bool checkValue()
        {
            // The size covers the marker byte as well as the payload. A size of zero is a void
            // value and has no marker.
            size_t numBytes = 0;

            if (! readCount (numBytes) || numBytes > remaining())
                return false;

            if (numBytes == 0)
                return true;

            juce::uint8 marker = 0;
            // Cannot fail: at least one byte belongs to the value and was checked to be there.
            readByte (marker);

            const auto fits = [&] {
                switch (marker)
                {
                    case markerInt:
                        // One marker byte and four bytes of int; the 64-bit kinds below take one
                        // and eight.
                        return numBytes == 5;
                    case markerBoolTrue:
                    case markerBoolFalse:
                        return numBytes == 1;
                    case markerDouble:
                    case markerInt64:
                        return numBytes == 9;
                    case markerString:
                        // The position is already past the marker. For "ab" the size is 4: marker,
                        // two letters and a zero byte, which lies at position + 2, and the text is
                        // size - 2 long.
                        return numBytes >= 2 && data[position + numBytes - 2] == 0 && isText (position, numBytes - 2);
                    default:
                        return false;
                }
            }();

            // The marker has been consumed, so the rest is one byte less. This stays inside the
            // data even for a value that does not fit, as the size was checked against what
            // remained.
            position += numBytes - 1;
            return fits;
        }

        bool checkTree (int depth)
        {
            // The order read here is the stored one: type name, property count, name and value
            // pairs, child count, then the children in the same form.
            if (depth > maxDepth || ! skipName())
                return false;

            size_t numProperties = 0;

            // Every property takes at least one byte, so a count above the bytes left must be
            // false. The same holds for the children below.
            if (! readCount (numProperties) || numProperties > remaining())
                return false;

            for (size_t i = 0; i < numProperties; ++i)
                if (! skipName() || ! checkValue())
                    return false;

            size_t numChildren = 0;

            if (! readCount (numChildren) || numChildren > remaining())
                return false;

            for (size_t i = 0; i < numChildren; ++i)
                if (! checkTree (depth + 1))
                    return false;

            return true;
        }

        const juce::uint8* data;
        size_t size;
        size_t position = 0;
    };

    /** A band's linear gain within the editor's range. A level read back from the device may
        lie a hair beyond its ends (the device keeps decibels in fixed point). */
    bool isBandLevelInRange (double gain)
    {
        constexpr double toleranceDecibels = 0.01;

        // Written as a negation so that NaN fails too; the logarithm needs a gain above zero.
        if (! (gain > 0.0))
            return false;

        // A gain of 1.0 gives 0 dB and 0.5 gives about -6.02 dB.
        const auto decibels = 20.0 * std::log10 (gain);
        return decibels >= enhance::minimumBandDecibels - toleranceDecibels && decibels <= enhance::maximumBandDecibels + toleranceDecibels;
    }

    // Returns nothing for a property that is missing, is not of a number kind, or is infinite or
    // NaN, so callers only have the range left to check.
    std::optional<double> readNumber (const juce::ValueTree& tree, const juce::Identifier& name)
    {
        const auto* value = tree.getPropertyPointer (name);

        if (value == nullptr || ! isNumber (*value))
            return std::nullopt;

        const auto number = static_cast<double> (*value);
        return std::isfinite (number) ? std::optional<double> (number) : std::nullopt;
    }
} // namespace

// Copies the handle, not the content: the view works on the caller's node.
EnhancePresetModel::EnhancePresetModel (const juce::ValueTree& nodeToUse)
    : EnhancePresetModel (juce::ValueTree { nodeToUse })
{
}

// The node's index must name a factory preset, or value() throws. Members are initialised in the
// order the class declares them, so the node has to come before the properties, and the index
// before the factory defaults, which are looked up through it.
EnhancePresetModel::EnhancePresetModel (juce::ValueTree&& nodeToUse)
    : node (std::move (nodeToUse))
    , index (node, ids::index)
    , compression (node, ids::compression)
    , bass (node, ids::bassEqBandLevel)
    , mid (node, ids::midEqBandLevel)
    , treble (node, ids::trebleEqBandLevel)
    , rumbleReduction (node, ids::rumbleReduction)
    , factoryDefaults (enhance::getFactoryPreset (getIndex()).value())
{
    // Filled before the callbacks exist, so this view's listeners hear nothing of it; other
    // listeners of the node do.
    fillMissingParameters();
    installCallbacks();
}

// Listeners stay with the original. The factory defaults are taken from it rather than looked up,
// so copying works even if the node's index names no preset any more.
EnhancePresetModel::EnhancePresetModel (const EnhancePresetModel& other)
    : node (other.node)
    , index (node, ids::index)
    , compression (node, ids::compression)
    , bass (node, ids::bassEqBandLevel)
    , mid (node, ids::midEqBandLevel)
    , treble (node, ids::trebleEqBandLevel)
    , rumbleReduction (node, ids::rumbleReduction)
    , factoryDefaults (other.factoryDefaults)
{
    // The callbacks capture this, so each view needs its own set.
    installCallbacks();
}

EnhancePresetModel& EnhancePresetModel::operator= (const EnhancePresetModel& other)
{
    // The view moves to the other's node and keeps its own listeners.
    if (this != &other)
        rebind (other);

    return *this;
}

// Only registering the new view's properties with the node may allocate; running out of memory
// here ends the program.
EnhancePresetModel::EnhancePresetModel (EnhancePresetModel&& other) noexcept
    : EnhancePresetModel (static_cast<const EnhancePresetModel&> (other))
{
    // The listeners move along, while the source stays bound to the node as a view that nobody
    // listens to.
    listeners = std::move (other.listeners);
    other.listeners.clear();
}

EnhancePresetModel& EnhancePresetModel::operator= (EnhancePresetModel&& other) noexcept
{
    if (this != &other)
    {
        // The source's listeners replace those this view had, unlike in copy assignment.
        rebind (other);
        listeners = std::move (other.listeners);
        other.listeners.clear();
    }

    return *this;
}

void EnhancePresetModel::rebind (const EnhancePresetModel& other)
{
    node = other.node;

    // Every property member has to be listed here; one left out would go on reading and writing
    // the old node.
    const std::array<kestrane::ValueTreePropertyBase*, 6> properties { &index, &compression, &bass, &mid, &treble, &rumbleReduction };

    for (auto* property : properties)
        property->rebind (node);

    factoryDefaults = other.factoryDefaults;
}

void EnhancePresetModel::fillMissingParameters()
{
    // Only absent values are filled in. One that exists is kept, whatever it is.
    if (! compression.exists())
        compression.set (factoryDefaults.compression);

    for (int band = 0; band < numBands; ++band)
        if (auto* property = getBand (band); ! property->exists())
            property->set (factoryBandLevel (factoryDefaults.eqBands[static_cast<size_t> (band)]));

    if (! rumbleReduction.exists())
        rumbleReduction.set (factoryRumbleReduction (factoryDefaults));
}

void EnhancePresetModel::installCallbacks()
{
    compression.onChange = [this] { callListeners ([this] (Listener& l) { l.compressionAmountChanged (*this); }); };

    // The result of getBand() is not tested, so numBands must not exceed the bands it knows. The
    // band is captured by value because the loop variable is gone when the callback runs.
    for (int band = 0; band < numBands; ++band)
        getBand (band)->onChange = [this, band] { callListeners ([this, band] (Listener& l) { l.eqBandLevelChanged (*this, band); }); };

    rumbleReduction.onChange = [this] { callListeners ([this] (Listener& l) { l.rumbleReductionChanged (*this); }); };
}

template <typename Callback>
void EnhancePresetModel::callListeners (Callback&& callback)
{
    // Most recent first; the size is read again each step, so listeners added meanwhile are
    // never indexed past the end.
    for (auto i = listeners.size(); i > 0;)
    {
        --i;

        // The list may also shrink during a callback. If three listeners become one during the
        // call for index 2, index 1 is skipped and index 0 is still called.
        if (i < listeners.size())
            callback (*listeners[i]);
    }
}

kestrane::ValueTreeProperty<utils::Level>* EnhancePresetModel::getBand (int band)
{
    // The numbers follow the order of the factory preset's eqBands, which are read with the same
    // band index.
    switch (band)
    {
        case 0:
            return &bass;
        case 1:
            return &mid;
        case 2:
            return &treble;
        default:
            return nullptr;
    }
}

const kestrane::ValueTreeProperty<utils::Level>* EnhancePresetModel::getBand (int band) const
{
    // The cast is harmless because the other overload only picks an address, and the result is
    // const again.
    return const_cast<EnhancePresetModel*> (this)->getBand (band);
}

PreampRole EnhancePresetModel::getPreampRole() const
{
    // The role comes from the parent node's index. Without a parent the property is void, which
    // converts to 0.
    const auto parentIndex = static_cast<int> (node.getParent().getProperty (ids::index));
    return PreampRole::fromIndex (parentIndex).value_or (PreampRole::host);
}

int EnhancePresetModel::getIndex() const
{
    return index.getOr (-1);
}

juce::String EnhancePresetModel::getName() const
{
    if (const auto preset = enhance::getFactoryPreset (getIndex()))
        return preset->name;

    return "Preset";
}

enhance::CompressionAmount EnhancePresetModel::getCompressionAmount() const
{
    return compression.getOr (enhance::CompressionAmount {});
}

void EnhancePresetModel::setCompressionAmount (enhance::CompressionAmount amount)
{
    compression.set (amount);
}

utils::Level EnhancePresetModel::getEqBandLevel (int band) const
{
    // A band with no stored level reads as unity gain; a band number that does not exist reads as
    // silence.
    if (const auto* property = getBand (band))
        return property->getOr (utils::Level { 1.0f });

    return utils::Level { 0.0f };
}

void EnhancePresetModel::setEqBandLevel (int band, utils::Level level)
{
    // Band numbers outside 0 to 2 are ignored.
    if (auto* property = getBand (band))
        property->set (level);
}

enhance::RumbleReduction EnhancePresetModel::getRumbleReduction() const
{
    return rumbleReduction.getOr (enhance::RumbleReduction::none);
}

void EnhancePresetModel::setRumbleReduction (enhance::RumbleReduction setting)
{
    rumbleReduction.set (setting);
}

bool EnhancePresetModel::hasDefaultParameters() const
{
    // Compared with the preset the node names now; a node whose index no longer names one is
    // compared with the preset it was made from.
    const auto factory = enhance::getFactoryPreset (getIndex()).value_or (factoryDefaults);

    // Compression may be off by up to 0.1: against a factory value of 50, 50.05 still counts as
    // default and 50.2 does not.
    if (std::abs (factory.compression.getValue() - getCompressionAmount().getValue()) > 0.1f)
        return false;

    // The factory band goes through the same conversion as in restoreDefaults(), so levels set
    // there are compared with equal ones.
    for (int band = 0; band < numBands; ++band)
        if (! (getEqBandLevel (band) == factoryBandLevel (factory.eqBands[static_cast<size_t> (band)])))
            return false;

    return nearlyEqual (enhance::getHpfCutoff (getRumbleReduction()), factory.rumbleReductionCutoff);
}

void EnhancePresetModel::restoreDefaults()
{
    // Uses the defaults this view holds, without looking the index up again.
    compression.set (factoryDefaults.compression);

    for (int band = 0; band < numBands; ++band)
        getBand (band)->set (factoryBandLevel (factoryDefaults.eqBands[static_cast<size_t> (band)]));

    rumbleReduction.set (factoryRumbleReduction (factoryDefaults));
}

void EnhancePresetModel::addListener (Listener* listener)
{
    // Null is ignored, and so is a listener already in the list, so nobody is called twice for one
    // change. The pointers are not owned.
    if (listener == nullptr || std::find (listeners.begin(), listeners.end(), listener) != listeners.end())
        return;

    listeners.push_back (listener);
}

void EnhancePresetModel::writeToStream (juce::OutputStream& output) const
{
    node.writeToStream (output);
}

juce::Result EnhancePresetModel::checkPresetTree (const juce::ValueTree& candidate) const
{
    if (! candidate.hasType (ids::enhancePresetTreeType))
        return juce::Result::fail ("The data holds a \"" + candidate.getType().toString() + "\" node, not an enhance preset");

    const auto* candidateIndex = candidate.getPropertyPointer (ids::index);

    // The index must be a plain int equal to this node's, so one preset's data cannot be loaded
    // over another's and the index survives the copy in readFromStream().
    if (candidateIndex == nullptr || ! candidateIndex->isInt() || static_cast<int> (*candidateIndex) != getIndex())
        return juce::Result::fail ("The data holds another preset than " + getName());

    const auto amount = readNumber (candidate, ids::compression);

    // Out of range is refused here because the property's conversion would quietly turn it into 0.
    if (! amount || *amount < enhance::CompressionAmount::minimum || *amount > enhance::CompressionAmount::maximum)
        return juce::Result::fail ("The preset's compression is missing or out of range");

    for (const auto* name : { &ids::bassEqBandLevel, &ids::midEqBandLevel, &ids::trebleEqBandLevel })
    {
        const auto gain = readNumber (candidate, *name);

        if (! gain || ! isBandLevelInRange (*gain))
            return juce::Result::fail ("The preset's " + name->toString() + " is missing or out of range");
    }

    const auto cutoff = readNumber (candidate, ids::rumbleReduction);

    if (! cutoff || ! enhance::rumbleReductionFromHpfCutoff (static_cast<float> (*cutoff)))
        return juce::Result::fail ("The preset's rumble reduction is missing or names no setting");

    return juce::Result::ok();
}

juce::Result EnhancePresetModel::readFromStream (juce::InputStream& input)
{
    juce::MemoryBlock data;
    // Reads at most 64 KiB. If the stream still has bytes after that, the data is too large;
    // exactly 64 KiB is still accepted.
    input.readIntoMemoryBlock (data, static_cast<juce::pointer_sized_int> (maxPresetDataSize));

    if (data.isEmpty())
        return juce::Result::fail ("There is no preset data");

    if (! input.isExhausted())
        return juce::Result::fail ("The preset data is too large");

    // The framework's reader trusts the counts it reads and fills whatever a truncated stream
    // lacks with empty values, so the data is walked first and taken only when it holds exactly
    // one well-formed tree.
    if (! TreeDataCheck { static_cast<const juce::uint8*> (data.getData()), data.getSize() }.holdsExactlyOneTree())
        return juce::Result::fail ("The preset data is incomplete or damaged");

    // Reads the block in place without copying it, so the block has to outlive the stream.
    juce::MemoryInputStream dataStream { data, false };
    const auto candidate = juce::ValueTree::readFromStream (dataStream);

    if (const auto check = checkPresetTree (candidate); check.failed())
        return check;

    // Copies into the existing node instead of replacing it, so the other views of that node stay
    // bound. Every failure returns before this point and leaves the preset as it was.
    node.copyPropertiesAndChildrenFrom (candidate, nullptr);
    return juce::Result::ok();
}
} // namespace orbisel
