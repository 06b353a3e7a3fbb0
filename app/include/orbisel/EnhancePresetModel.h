#pragma once

#include "orbisel/EnhancePresets.h"
#include "orbisel/Roles.h"

#include <kestrane/data/ValueTreeProperty.h>
#include <utils/Level.h>

#include <juce_data_structures/juce_data_structures.h>

#include <vector>

// How the preset parameters are held in their node.
template <>
struct kestrane::ValueTreePropertyTraits<orbisel::enhance::CompressionAmount>
{
    static juce::var toVar (orbisel::enhance::CompressionAmount amount)
    {
        return static_cast<double> (amount.getValue());
    }
    static orbisel::enhance::CompressionAmount fromVar (const juce::var& stored);
};

template <>
struct kestrane::ValueTreePropertyTraits<utils::Level>
{
    /** The linear gain, not decibels. */
    static juce::var toVar (const utils::Level& level)
    {
        return static_cast<double> (level.getGain());
    }
    static utils::Level fromVar (const juce::var& stored);
};

template <>
struct kestrane::ValueTreePropertyTraits<orbisel::enhance::RumbleReduction>
{
    /** The setting's cutoff in hertz. */
    static juce::var toVar (orbisel::enhance::RumbleReduction setting);
    static orbisel::enhance::RumbleReduction fromVar (const juce::var& stored);
};

namespace orbisel
{
/** The typed view of one "EnhancePreset" node: compression, three equaliser band levels (0 bass,
    1 mid, 2 treble) and rumble reduction. Parameters the node lacks are filled in from the
    factory preset of the node's index when the view is made. Views over the same node agree
    and each hears every change, whichever view or tree write made it. */
class EnhancePresetModel
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void compressionAmountChanged (EnhancePresetModel&)
        {
        }
        virtual void eqBandLevelChanged (EnhancePresetModel&, int /*band*/)
        {
        }
        virtual void rumbleReductionChanged (EnhancePresetModel&)
        {
        }
    };

    /** Throws std::bad_optional_access when the node's index names no factory preset. */
    explicit EnhancePresetModel (const juce::ValueTree& node);
    explicit EnhancePresetModel (juce::ValueTree&& node);

    /** A new view over the same node, with no listeners of its own. */
    EnhancePresetModel (const EnhancePresetModel& other);

    /** Looks at the other's node from now on; keeps this view's listeners. */
    EnhancePresetModel& operator= (const EnhancePresetModel& other);

    /** Takes over the other's listeners, so containers of views may grow; the other stays a
        view over the same node, without listeners. */
    EnhancePresetModel (EnhancePresetModel&& other) noexcept;

    /** Looks at the other's node and takes over its listeners; this view's own are dropped. */
    EnhancePresetModel& operator= (EnhancePresetModel&& other) noexcept;

    ~EnhancePresetModel() = default;

    static constexpr int numBands = 3;

    PreampRole getPreampRole() const;
    int getIndex() const;
    juce::String getName() const;

    enhance::CompressionAmount getCompressionAmount() const;
    void setCompressionAmount (enhance::CompressionAmount amount);

    /** Gain 1 when the band's level is absent, gain 0 for a band number that is no band. */
    utils::Level getEqBandLevel (int band) const;
    void setEqBandLevel (int band, utils::Level level);

    enhance::RumbleReduction getRumbleReduction() const;
    void setRumbleReduction (enhance::RumbleReduction setting);

    /** Whether the parameters are those of the factory preset of the node's index. */
    bool hasDefaultParameters() const;

    /** Writes the factory parameters back; only those that differed notify. */
    void restoreDefaults();

    /** Listeners must outlive the view; there is no removal. */
    void addListener (Listener* listener);

    /** Writes the node in the framework's binary value-tree form. */
    void writeToStream (juce::OutputStream& output) const;

    /** Reads a node in the framework's binary form and, only when it is a complete preset of this
        node's index, makes this node equal to it. Anything else (a truncated or empty stream,
        another kind of node, another preset, a parameter missing or out of range) changes nothing
        and is reported in the result. */
    juce::Result readFromStream (juce::InputStream& input);

    const juce::ValueTree& getNode() const noexcept
    {
        return node;
    }

private:
    void installCallbacks();
    void rebind (const EnhancePresetModel& other);
    void fillMissingParameters();
    kestrane::ValueTreeProperty<utils::Level>* getBand (int band);
    const kestrane::ValueTreeProperty<utils::Level>* getBand (int band) const;
    juce::Result checkPresetTree (const juce::ValueTree& candidate) const;

    template <typename Callback>
    void callListeners (Callback&& callback);

    juce::ValueTree node;
    kestrane::ValueTreeProperty<int> index;
    kestrane::ValueTreeProperty<enhance::CompressionAmount> compression;
    kestrane::ValueTreeProperty<utils::Level> bass;
    kestrane::ValueTreeProperty<utils::Level> mid;
    kestrane::ValueTreeProperty<utils::Level> treble;
    kestrane::ValueTreeProperty<enhance::RumbleReduction> rumbleReduction;
    enhance::FactoryPreset factoryDefaults;
    std::vector<Listener*> listeners;
};
} // namespace orbisel
