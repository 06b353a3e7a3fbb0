/*
 * Holds the application's state in one ValueTree, offers typed access to it and tells listeners
 * what changed. Copies of a Model are handles on the same tree and share one Hub. The hub hears
 * each change, passes it to the handles in turn, and each handle translates the property into a
 * callback on its own listeners, last added first. Callbacks may add, remove, move or destroy
 * handles and listeners, so every running walk is registered and corrected. A device arrives with
 * its identity and gets its preamps, mixer channels and meters with the specification; until then
 * their getters read defaults and their setters do nothing.
 */
#include "orbisel/Model.h"
#include "orbisel/EnhancePresets.h"
#include "orbisel/MeterFloor.h"
#include "orbisel/ValueTreeBuilder.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <string>

namespace orbisel
{
namespace app = applicationTreeConstant;
namespace window = windowTreeConstant;
namespace device = deviceTreeConstant;
namespace preamp = preampTreeConstant;
namespace mixer = mixerChannelTreeConstant;
namespace meter = meterTreeConstant;
namespace preset = enhancePresetTreeConstant;

namespace
{
    /** Runs a function when the scope ends, also by an exception. */
    template <typename Function>
    struct ScopeExit
    {
        Function function;
        ~ScopeExit()
        {
            function();
        }
    };

    // Lets the compiler deduce the lambda's type, which cannot be spelled out, from the braces.
    template <typename Function>
    ScopeExit (Function) -> ScopeExit<Function>;

    PreampRole preampRoleOf (const juce::ValueTree& node)
    {
        // An absent index converts to 0; a number that names no role falls back to the host.
        return PreampRole::fromIndex (static_cast<int> (node.getProperty (preamp::index))).value_or (PreampRole::host);
    }

    MixerChannelRole mixerChannelRoleOf (const juce::ValueTree& node)
    {
        return MixerChannelRole::fromIndex (static_cast<int> (node.getProperty (mixer::index))).value_or (MixerChannelRole::host);
    }

    MixerChannelRole meterRoleOf (const juce::ValueTree& node)
    {
        return MixerChannelRole::fromIndex (static_cast<int> (node.getProperty (meter::index))).value_or (MixerChannelRole::host);
    }

    // The node is passed by value but refers to the shared data, so the tree itself changes. An
    // invalid node, such as that of a missing device, drops the value. JUCE notifies only if the
    // value differs from the stored one, so repeating a setting calls no listener.
    void setIfValid (juce::ValueTree node, const juce::Identifier& name, const juce::var& value)
    {
        if (node.isValid())
            node.setProperty (name, value, nullptr);
    }

    /** The JSON array of the gains on one line, each in the shortest form that reads back as
        the same double. Every meter is written 60 times a second: the framework's writer
        (a var per gain, doubles formatted through a stream) cost more than the rest of a meter
        poll together. A gain that is not a finite number is written as null, as it writes
        one. */
    juce::String levelsToText (const std::vector<utils::Level>& levels)
    {
        // Gains 0 and 0.5 become "[0, 0.5]"; no gains become "[]".
        std::string text = "[";

        for (size_t i = 0; i < levels.size(); ++i)
        {
            if (i > 0)
                text += ", ";

            // Widening to double is exact but shows the float's true value: 0.1f is written as
            // 0.10000000149011612. The shortest form of a double takes at most 24 characters, so
            // the buffer is large enough.
            const auto gain = static_cast<double> (levels[i].getGain());
            std::array<char, 32> number {};
            // An infinite or NaN gain gets a made-up error, so one check below covers both it and
            // a failed conversion.
            const auto written = std::isfinite (gain) ? std::to_chars (number.data(), number.data() + number.size(), gain)
                                                      : std::to_chars_result { number.data(), std::errc::value_too_large };

            if (written.ec == std::errc())
                text.append (number.data(), written.ptr);
            else
                text += "null";
        }

        text += ']';
        return juce::String (text);
    }

    std::vector<utils::Level> levelsFromText (const juce::String& text)
    {
        std::vector<utils::Level> levels;
        const auto parsed = juce::JSON::parse (text);

        // Text that is no JSON array, including that of a missing meter, gives an empty vector. A
        // null element converts to 0, so a gain that was not finite reads back as silence.
        if (const auto* gains = parsed.getArray())
            for (const auto& gain : *gains)
                levels.emplace_back (static_cast<float> (static_cast<double> (gain)));

        return levels;
    }

    juce::ValueTree buildDeviceNode (const DeviceIdentity& identity)
    {
        juce::ValueTree node { device::deviceTreeType };
        // Through an unsigned 32-bit type into a 64-bit one, so an id with its top bit set is not
        // stored as a negative number.
        node.setProperty (device::productId, static_cast<juce::int64> (static_cast<juce::uint32> (identity.productId)), nullptr);
        node.setProperty (device::firmwareVersion, identity.firmwareVersion, nullptr);
        node.setProperty (device::firmwareIsEncrypted, identity.firmwareIsEncrypted, nullptr);
        node.setProperty (device::isInMsdMode, identity.isInMsdMode, nullptr);
        // Stored from the start, because an absent value would read as 0 dB and not as the default
        // target.
        node.setProperty (device::autoGainTarget,
                          Model::toStoredDecibels (autoGain::Target { autoGain::Target::defaultTarget }.getLevel()),
                          nullptr);

        // Left out when unknown; getDriverVersion tells the two cases apart by the property's
        // presence.
        if (identity.driverVersion.has_value())
            node.setProperty (device::driverVersion, *identity.driverVersion, nullptr);

        return node;
    }

    juce::ValueTree buildDeviceNode (const DeviceSpecification& specification)
    {
        // The identity is written again because setDeviceSpecification replaces all properties of
        // the node, not just the new ones.
        auto node = buildDeviceNode (specification.identity);

        for (const auto role : specification.preamps)
        {
            juce::ValueTree preampNode { preamp::preampTreeType };
            preampNode.setProperty (preamp::index, static_cast<int> (role), nullptr);

            // Each preamp gets its own child per factory preset. The child's index is the preset's
            // position in the factory list, which getEnhancePresetModel relies on.
            for (size_t i = 0; i < enhance::getFactoryPresets().size(); ++i)
            {
                juce::ValueTree presetNode { preset::enhancePresetTreeType };
                presetNode.setProperty (preset::index, static_cast<int> (i), nullptr);
                preampNode.appendChild (presetNode, nullptr);
            }

            node.appendChild (preampNode, nullptr);
        }

        for (const auto role : specification.mixerChannels)
        {
            juce::ValueTree channelNode { mixer::mixerChannelTreeType };
            channelNode.setProperty (mixer::index, static_cast<int> (role), nullptr);
            node.appendChild (channelNode, nullptr);
        }

        for (const auto& [role, channelCount] : specification.meterChannelCounts)
        {
            juce::ValueTree meterNode { meter::meterTreeType };
            meterNode.setProperty (meter::index, static_cast<int> (role), nullptr);
            // A negative channel count is treated as 0. The length matters even before the first
            // measurement: getMeterChannelLayout tells stereo from mono by the number of stored
            // levels.
            const std::vector<utils::Level> silence (static_cast<size_t> (std::max (channelCount, 0)), utils::Level { 0.0f });
            meterNode.setProperty (meter::levels, levelsToText (silence), nullptr);
            node.appendChild (meterNode, nullptr);
        }

        return node;
    }
} // namespace

//==============================================================================
/** Listens to the tree for every handle on it and passes each change to the handles in the order
    in which they registered. Shared by the handles; kept alive while it is dispatching. */
class Model::Hub final : private juce::ValueTree::Listener
    , public std::enable_shared_from_this<Model::Hub>
{
public:
    explicit Hub (juce::ValueTree treeToUse)
        : tree (std::move (treeToUse))
    {
        // A listener on the root also hears of changes in the nodes below it, so this one
        // registration covers the device, its children and the window. JUCE ties listeners to the
        // ValueTree object they were added to, hence the hub's own `tree` member.
        tree.addListener (this);
    }
    ~Hub() override
    {
        tree.removeListener (this);
    }

    void add (Model* handle)
    {
        handles.push_back (handle);
    }

    /** `newHandle` takes `oldHandle`'s place, so a moved handle keeps its turn. */
    void replace (Model* oldHandle, Model* newHandle) noexcept
    {
        // Overwriting the slot leaves all indices as they are, so running walks need no
        // correction.
        if (const auto found = std::find (handles.begin(), handles.end(), oldHandle); found != handles.end())
            *found = newHandle;
    }

    void remove (Model* handle)
    {
        const auto found = std::find (handles.begin(), handles.end(), handle);

        if (found == handles.end())
            return;

        const auto removedIndex = static_cast<size_t> (std::distance (handles.begin(), found));
        handles.erase (found);

        // Keeps each running walk on the same remaining handles. With A, B, C and A being called,
        // next is 1 and end is 3. Removing A makes them 0 and 2, so B follows; removing C just
        // lowers end to 2.
        for (auto* walk : walks)
        {
            if (removedIndex < walk->end)
                --walk->end;

            if (removedIndex < walk->next)
                --walk->next;
        }
    }

private:
    struct Walk
    {
        size_t next = 0;
        size_t end = 0; ///< handles registered during the walk are not called for this change
    };

    template <typename Callback>
    void callHandles (Callback&& callback)
    {
        // A callback may destroy the last handle and with it the last other reference to the hub,
        // which is still in use below.
        const auto keepAlive = shared_from_this();

        Walk walk { 0, handles.size() };
        // A callback that changes the tree starts another walk inside this one. Both are listed
        // here, so a removal corrects both.
        walks.push_back (&walk);
        const ScopeExit unregister { [&] { walks.erase (std::find (walks.begin(), walks.end(), &walk)); } };

        // `next` moves on before the call, so it already points past the handle being called, as
        // remove assumes.
        while (walk.next < walk.end)
            callback (*handles[walk.next++]);
    }

    void valueTreePropertyChanged (juce::ValueTree& node, const juce::Identifier& property) override
    {
        callHandles ([&] (Model& m) { m.propertyChanged (node, property); });
    }

    void valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child) override
    {
        callHandles ([&] (Model& m) { m.childAdded (parent, child); });
    }

    void valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree& child, int) override
    {
        callHandles ([&] (Model& m) { m.childRemoved (parent, child); });
    }

    juce::ValueTree tree;
    // Not owned: a handle enters itself on construction and takes itself out in its destructor.
    std::vector<Model*> handles;
    std::vector<Walk*> walks;
};

//==============================================================================
Model::Model()
    : tree (app::applicationTreeType)
{
    // Filled before the hub listens, so building the initial nodes reaches no handle.
    tree.appendChild (WindowTreeBuilder {}.build(), nullptr);
    tree.appendChild (PreferencesTreeBuilder {}.build(), nullptr);
    hub = std::make_shared<Hub> (tree);
    hub->add (this);
}

// Shares the tree and the hub but not the listeners: the copy starts with none and is called after
// the handles already registered.
Model::Model (const Model& other)
    : hub (other.hub)
    , tree (other.tree)
{
    hub->add (this);
}

Model& Model::operator= (const Model& other)
{
    if (this != &other)
    {
        // Leaves the old hub before the pointer to it is replaced. The listeners stay with this
        // handle and hear the new tree from now on, but they are not told that the state has been
        // exchanged. The handle goes to the end of the new hub's order.
        hub->remove (this);
        hub = other.hub;
        tree = other.tree;
        hub->add (this);
    }

    return *this;
}

// Hub and tree are copied, not moved, so the source remains a working handle.
Model::Model (Model&& other) noexcept
    : hub (other.hub)
    , tree (other.tree)
{
    takeOver (other);
}

Model& Model::operator= (Model&& other) noexcept
{
    if (this != &other)
    {
        // Walks over the listeners dropped here must not go on; a null handle ends them once the
        // current callback returns.
        for (auto* walk : walks)
            walk->handle = nullptr;

        walks.clear();
        listeners.clear();
        // Must happen while `hub` is still the old one; takeOver then puts this handle in the
        // source's place in the new hub.
        hub->remove (this);
        hub = other.hub;
        tree = other.tree;
        takeOver (other);
    }

    return *this;
}

void Model::takeOver (Model& other) noexcept
{
    // Only growing the hub's list may allocate; running out of memory here ends the program.
    hub->replace (&other, this);
    // The source is entered again at the end, as a handle without listeners.
    hub->add (&other);

    listeners = std::move (other.listeners);
    other.listeners.clear();
    walks = std::move (other.walks);
    other.walks.clear();

    // A move in the middle of a callback: the walk goes on through this handle. The listeners
    // moved along in the same order, so its index still fits.
    for (auto* walk : walks)
        walk->handle = this;
}

Model::~Model()
{
    // A callback may destroy the handle whose listeners are being called. The null tells
    // callListeners to stop and not to touch the handle again.
    for (auto* walk : walks)
        walk->handle = nullptr;

    hub->remove (this);
}

void Model::addListener (Listener* listener)
{
    if (listener == nullptr)
        return;

    // A listener is entered once. Adding it again changes nothing in the list, though the call
    // below is made for a ready device all the same.
    if (std::find (listeners.begin(), listeners.end(), listener) == listeners.end())
        listeners.push_back (listener);

    // A late listener sees a ready device as if its specification had just arrived.
    if (deviceSpecificationKnown())
        listener->deviceSpecificationChanged();
}

void Model::removeListener (Listener* listener)
{
    const auto found = std::find (listeners.begin(), listeners.end(), listener);

    if (found == listeners.end())
        return;

    // Example with A, B, C while B at index 1 is called: removing A lowers the walk to 0 and ends
    // it, as nothing is left below. Removing B or C leaves it at 1, and A comes next.
    const auto removedIndex = static_cast<size_t> (std::distance (listeners.begin(), found));
    listeners.erase (found);

    // Walks go from the end towards the front: a removal below the listener being called moves
    // it down by one.
    for (auto* walk : walks)
        if (removedIndex < walk->current)
            --walk->current;
}

template <typename Callback>
void Model::callListeners (Callback&& callback)
{
    // Lives on the stack of this call. The handle knows its address, so removeListener, a move or
    // the destructor can correct it.
    Walk walk { this, listeners.size() };
    walks.push_back (&walk);
    // Goes through walk.handle and not `this`, which may have been destroyed or have handed its
    // walks to another handle by now.
    const ScopeExit unregister { [&] {
        if (auto* handle = walk.handle)
            handle->walks.erase (std::find (handle->walks.begin(), handle->walks.end(), &walk));
    } };

    // Listeners added meanwhile go to the end, beyond the walk; removed ones are skipped. The
    // handle is read again each step: a callback may destroy or move it.
    while (walk.handle != nullptr && walk.current > 0)
    {
        // Lowered before the call, so `current` is the index of the listener being called, which
        // is what removeListener compares with.
        --walk.current;
        callback (*walk.handle->listeners[walk.current]);
    }
}

// Finds the callback by the property's name; the new value is not passed on, so listeners read it
// through the getters. Properties without a branch here, such as the meter levels or the exit
// status of the automatic gain, change silently.
void Model::propertyChanged (juce::ValueTree& node, const juce::Identifier& property)
{
    const auto call = [this] (auto callback) { callListeners (callback); };

    if (property == window::settingsIsVisible)
        call ([] (Listener& l) { l.settingsPanelVisibilityChanged(); });
    else if (property == window::colourScheme)
        call ([] (Listener& l) { l.colourSchemeChanged(); });
    else if (property == device::speakersMuted)
        call ([] (Listener& l) { l.speakerMuteChanged(); });
    else if (property == device::headphonesMuted)
        call ([] (Listener& l) { l.headphonesMuteChanged(); });
    else if (property == device::specificationKnown)
        call ([] (Listener& l) { l.deviceSpecificationChanged(); });
    else if (property == preamp::gainDb)
    {
        // Changes of mixer channels and of preamps both arrive under this name, so the type of the
        // node decides which callback is meant. The muting below works the same way.
        if (node.hasType (mixer::mixerChannelTreeType))
            call ([role = mixerChannelRoleOf (node)] (Listener& l) { l.mixerGainChanged (role); });
        else if (node.hasType (preamp::preampTreeType))
            call ([role = preampRoleOf (node)] (Listener& l) { l.preampGainChanged (role); });
    }
    else if (property == preamp::isMuted)
    {
        if (node.hasType (mixer::mixerChannelTreeType))
            call ([role = mixerChannelRoleOf (node)] (Listener& l) { l.mixerMuteChanged (role); });
        else if (node.hasType (preamp::preampTreeType))
            call ([role = preampRoleOf (node)] (Listener& l) { l.preampMuteChanged (role); });
    }
    else if (property == preamp::isAutoGainInProgress)
        call ([role = preampRoleOf (node)] (Listener& l) { l.autoGainChanged (role); });
    else if (property == preamp::isEnhanced)
        call ([role = preampRoleOf (node)] (Listener& l) { l.preampEnhanceChanged (role); });
    else if (property == preamp::enhancePresetIndex)
        call ([role = preampRoleOf (node)] (Listener& l) { l.enhancePresetChanged (role); });
    else if (property == preamp::isPhantomPowerEnabled)
        call ([role = preampRoleOf (node)] (Listener& l) { l.phantomPowerChanged (role); });
    else if (property == preamp::enhanceEditIsVisible)
        call ([role = preampRoleOf (node)] (Listener& l) { l.enhanceEditPanelVisibilityChanged (role); });
    else if (property == meter::hasSignal)
        call ([role = meterRoleOf (node)] (Listener& l) { l.meterSignalChanged (role); });
    else if (property == app::clearMeterClipIndicatorsEvent)
        call ([] (Listener& l) { l.meterClipIndicatorsCleared(); });
    else if (property == app::isDeviceUpdateInProgress)
    {
        // One property stands for two events, so the stored value is read back to tell start from
        // finish.
        if (isDeviceUpdateInProgress())
            call ([] (Listener& l) { l.deviceUpdateStarted(); });
        else
            call ([] (Listener& l) { l.deviceUpdateFinished(); });
    }
    else if (property == app::language)
        call ([] (Listener& l) { l.languageChanged(); });
    else if (property == device::autoGainTarget)
        call ([] (Listener& l) { l.autoGainTargetChanged(); });
}

void Model::childAdded (juce::ValueTree& parent, juce::ValueTree& child)
{
    // Only a device directly under the root counts. The preamps and meters that a specification
    // adds below the device raise no callback here.
    if (parent == tree && child.hasType (device::deviceTreeType))
        callListeners ([] (Listener& l) { l.deviceAdded(); });
}

void Model::childRemoved (juce::ValueTree& parent, juce::ValueTree& child)
{
    if (parent == tree && child.hasType (device::deviceTreeType))
        callListeners ([] (Listener& l) { l.deviceRemoved(); });
}

//==============================================================================
double Model::toStoredDecibels (utils::Level level)
{
    // getDecibels takes the logarithm in single precision and never goes below -128.
    return static_cast<double> (level.getDecibels());
}

utils::Level Model::fromStoredDecibels (const juce::var& stored)
{
    // An absent value reads as 0 dB; -128 and below read as silence.
    return utils::Level::fromDecibels (utils::Decibels { static_cast<double> (static_cast<float> (static_cast<double> (stored))) });
}

juce::ValueTree Model::getDevice() const
{
    // Gives an invalid tree when there is no device. Properties of an invalid tree read as an
    // empty value, which converts to false, 0 or an empty string, so the getters below need no
    // check of their own.
    return tree.getChildWithName (device::deviceTreeType);
}

juce::ValueTree Model::getRoleNode (const juce::Identifier& type, const juce::Identifier& indexProperty, int roleIndex) const
{
    // The index must be present, because an absent one would convert to 0 and match the role with
    // that index. Without a device the loop has nothing to visit, and the invalid result makes
    // setters do nothing.
    for (const auto& child : getDevice())
        if (child.hasType (type) && child.hasProperty (indexProperty) && static_cast<int> (child.getProperty (indexProperty)) == roleIndex)
            return child;

    return {};
}

//==============================================================================
void Model::addDevice (const DeviceIdentity& identity)
{
    // The node is complete before it is attached, so listeners called by deviceAdded can already
    // read the identity.
    tree.appendChild (buildDeviceNode (identity), nullptr);
}

void Model::removeDevice()
{
    if (const auto node = getDevice(); node.isValid())
        tree.removeChild (node, nullptr);
}

void Model::setDeviceSpecification (const DeviceSpecification& specification)
{
    // A specification that arrives after the device has gone is ignored.
    auto node = getDevice();

    if (! node.isValid())
        return;

    // Properties not built from the specification ("specificationKnown" among them) go, so the
    // flag is removed and set again: listeners hear of a new specification each time.
    node.copyPropertiesAndChildrenFrom (buildDeviceNode (specification), nullptr);
    // Set last, when the new child nodes are in place: a listener that finds
    // deviceSpecificationKnown() true also finds the preamps, mixer channels and meters. Mutes and
    // gains set earlier are gone by then, as they are not part of the specification.
    node.setProperty (device::specificationKnown, true, nullptr);
}

bool Model::hasDevice() const
{
    return getDevice().isValid();
}

bool Model::deviceSpecificationKnown() const
{
    return static_cast<bool> (getDevice().getProperty (device::specificationKnown));
}

deviceConstants::DeviceType Model::getDeviceType() const
{
    return deviceTypeFromProductId (static_cast<unsigned> (static_cast<int> (getDevice().getProperty (device::productId))));
}

juce::String Model::getFirmwareVersion() const
{
    return getDevice().getProperty (device::firmwareVersion).toString();
}

std::optional<juce::String> Model::getDriverVersion() const
{
    const auto node = getDevice();

    // An absent property means that no version was reported, which differs from an empty text.
    if (! node.hasProperty (device::driverVersion))
        return std::nullopt;

    return node.getProperty (device::driverVersion).toString();
}

bool Model::deviceFirmwareIsOutdated() const
{
    const auto node = getDevice();

    // Without the encryption flag the version is not looked at. The embedded text may carry
    // something in front of the number: a device that reports "1.2.0" is up to date with an
    // embedded "v1.2.0".
    return static_cast<bool> (node.getProperty (device::firmwareIsEncrypted))
           && ! firmwareConstant::embeddedFirmwareVersion.endsWith (node.getProperty (device::firmwareVersion).toString());
}

bool Model::deviceNeedsUpdate() const
{
    // A device in this mode needs the update whatever version it reports.
    return deviceFirmwareIsOutdated() || static_cast<bool> (getDevice().getProperty (device::isInMsdMode));
}

std::set<PreampRole> Model::getPreampRoles() const
{
    std::set<PreampRole> roles;

    // Read from the child nodes, so the set stays empty until the specification has arrived.
    for (const auto& child : getDevice())
        if (child.hasType (preamp::preampTreeType))
            roles.insert (preampRoleOf (child));

    return roles;
}

//==============================================================================
bool Model::speakersMuted() const
{
    return static_cast<bool> (getDevice().getProperty (device::speakersMuted));
}

void Model::setSpeakersMuted (bool muted)
{
    setIfValid (getDevice(), device::speakersMuted, muted);
}

bool Model::headphonesMuted() const
{
    return static_cast<bool> (getDevice().getProperty (device::headphonesMuted));
}

void Model::setHeadphonesMuted (bool muted)
{
    setIfValid (getDevice(), device::headphonesMuted, muted);
}

bool Model::isFactoryDefaultRequested() const
{
    return static_cast<bool> (getDevice().getProperty (device::factoryDefaultRequested));
}

void Model::requestFactoryDefaults()
{
    // The request goes in before the update flag. The flag is what calls deviceUpdateStarted, and
    // a listener can then already see that factory defaults were asked for; the request alone
    // calls nobody.
    setIfValid (getDevice(), device::factoryDefaultRequested, true);
    tree.setProperty (app::isDeviceUpdateInProgress, true, nullptr);
}

autoGain::Target Model::getAutoGainTarget() const
{
    const auto level = fromStoredDecibels (getDevice().getProperty (device::autoGainTarget));
    // A stored level that belongs to no target reads as the default one.
    return autoGain::Target::fromLevel (level).value_or (autoGain::Target::defaultTarget);
}

void Model::setAutoGainTarget (autoGain::Target target)
{
    const auto decibels = toStoredDecibels (target.getLevel());
    setIfValid (getDevice(), device::autoGainTarget, decibels);
}

//==============================================================================
bool Model::isDeviceUpdateInProgress() const
{
    return static_cast<bool> (tree.getProperty (app::isDeviceUpdateInProgress));
}

void Model::startDeviceUpdate()
{
    tree.setProperty (app::isDeviceUpdateInProgress, true, nullptr);
}

void Model::finishDeviceUpdate()
{
    tree.setProperty (app::isDeviceUpdateInProgress, false, nullptr);
}

bool Model::isUserFeedbackOverdue() const
{
    return static_cast<bool> (tree.getProperty (app::userFeedbackIsOverdue));
}

Language Model::getLanguage() const
{
    const auto stored = tree.getProperty (app::language);

    // An absent value, or one of another type such as text, gives the default language.
    if (! stored.isInt())
        return defaultLanguage;

    // A number that names no language is treated like a missing one.
    const auto value = static_cast<int> (stored);

    // Relies on these two being the first and the last enumerator; a language added outside them
    // would be turned down here.
    if (value < static_cast<int> (Language::brazilianPortuguese) || value > static_cast<int> (Language::swedish))
        return defaultLanguage;

    return static_cast<Language> (value);
}

bool Model::isSettingsPanelVisible() const
{
    return static_cast<bool> (tree.getChildWithName (window::windowTreeType).getProperty (window::settingsIsVisible));
}

void Model::setSettingsPanelVisible (bool visible)
{
    // The window node is made in the constructor and does not depend on a device, so this works
    // without one.
    setIfValid (tree.getChildWithName (window::windowTreeType), window::settingsIsVisible, visible);
}

int Model::getColourScheme() const
{
    return static_cast<int> (tree.getChildWithName (window::windowTreeType).getProperty (window::colourScheme));
}

void Model::setColourScheme (int scheme)
{
    setIfValid (tree.getChildWithName (window::windowTreeType), window::colourScheme, scheme);
}

void Model::clearMeterClipIndicators()
{
    // Sends the notification without storing a value, so each call reaches the listeners; setting
    // the same value twice would reach them once.
    tree.sendPropertyChangeMessage (app::clearMeterClipIndicatorsEvent);
}

kestrane::analytics::Model Model::getAnalyticsModel()
{
    auto node = tree.getChildWithName (analyticsTreeConstant::analyticsTreeType);

    // Made at the first request and found again by later ones, so all the returned models work on
    // the same node.
    if (! node.isValid())
    {
        node = juce::ValueTree { analyticsTreeConstant::analyticsTreeType };
        tree.appendChild (node, nullptr);
    }

    return kestrane::analytics::Model { node };
}

//==============================================================================
utils::Level Model::getPreampGainLevel (PreampRole role) const
{
    return fromStoredDecibels (getPreamp (role).getProperty (preamp::gainDb));
}

void Model::setPreampGainLevel (PreampRole role, utils::Level level)
{
    // Callers deal in linear levels, the tree in decibels: a level of 0.5 is stored as about
    // -6.02.
    setIfValid (getPreamp (role), preamp::gainDb, toStoredDecibels (level));
}

bool Model::isPreampMuted (PreampRole role) const
{
    return static_cast<bool> (getPreamp (role).getProperty (preamp::isMuted));
}

void Model::setPreampMuted (PreampRole role, bool muted)
{
    setIfValid (getPreamp (role), preamp::isMuted, muted);
}

bool Model::isPhantomPowerEnabled (PreampRole role) const
{
    return static_cast<bool> (getPreamp (role).getProperty (preamp::isPhantomPowerEnabled));
}

void Model::setPhantomPowerEnabled (PreampRole role, bool enabled)
{
    setIfValid (getPreamp (role), preamp::isPhantomPowerEnabled, enabled);
}

bool Model::isPreampEnhanced (PreampRole role) const
{
    return static_cast<bool> (getPreamp (role).getProperty (preamp::isEnhanced));
}

void Model::setPreampEnhanced (PreampRole role, bool enhanced)
{
    setIfValid (getPreamp (role), preamp::isEnhanced, enhanced);
}

bool Model::isAutoGainInProgress (PreampRole role) const
{
    return static_cast<bool> (getPreamp (role).getProperty (preamp::isAutoGainInProgress));
}

void Model::startAutoGain (PreampRole role)
{
    setIfValid (getPreamp (role), preamp::isAutoGainInProgress, true);
}

AutoGainExitStatus Model::getAutoGainExitStatus (PreampRole role) const
{
    // Before a first run the property is absent and reads as the status with the value 0.
    return static_cast<AutoGainExitStatus> (static_cast<int> (getPreamp (role).getProperty (preamp::autoGainExitStatus)));
}

void Model::stopAutoGain (PreampRole role, AutoGainExitStatus status)
{
    // The status goes in first. Only the flag after it calls autoGainChanged, and a listener that
    // then sees the run finished must find the status of this run and not of the one before.
    const auto node = getPreamp (role);
    setIfValid (node, preamp::autoGainExitStatus, static_cast<int> (status));
    setIfValid (node, preamp::isAutoGainInProgress, false);
}

int Model::getEnhancePresetIndex (PreampRole role) const
{
    // Absent reads as 0, the first factory preset.
    return static_cast<int> (getPreamp (role).getProperty (preamp::enhancePresetIndex));
}

void Model::setEnhancePresetIndex (PreampRole role, int presetIndex)
{
    // Stored as given, without a range check; for an index without a preset getEnhancePresetModel
    // gives nothing.
    setIfValid (getPreamp (role), preamp::enhancePresetIndex, presetIndex);
}

bool Model::isEnhanceEditPanelVisible (PreampRole role) const
{
    return static_cast<bool> (getPreamp (role).getProperty (preamp::enhanceEditIsVisible));
}

void Model::setEnhanceEditPanelVisible (PreampRole role, bool visible)
{
    setIfValid (getPreamp (role), preamp::enhanceEditIsVisible, visible);
}

juce::String Model::getPreampName (PreampRole role) const
{
    return role.getName();
}

std::optional<EnhancePresetModel> Model::getEnhancePresetModel (PreampRole role, int presetIndex) const
{
    for (const auto& child : getPreamp (role))
    {
        // The presence check matters as in getRoleNode: a node without an index would pass for
        // preset 0.
        if (child.hasType (preset::enhancePresetTreeType) && child.hasProperty (preset::index)
            && static_cast<int> (child.getProperty (preset::index)) == presetIndex)
        {
            // A node re-numbered through the tree to an index that names no preset gets no view.
            if (! enhance::getFactoryPreset (presetIndex).has_value())
                return std::nullopt;

            // The view is constructed in the optional itself, from the preset's node under this
            // preamp, so each preamp has its own.
            return std::optional<EnhancePresetModel> (std::in_place, child);
        }
    }

    return std::nullopt;
}

//==============================================================================
utils::Level Model::getMixerGainLevel (MixerChannelRole role) const
{
    return fromStoredDecibels (getMixerChannel (role).getProperty (mixer::gainDb));
}

void Model::setMixerGainLevel (MixerChannelRole role, utils::Level level)
{
    setIfValid (getMixerChannel (role), mixer::gainDb, toStoredDecibels (level));
}

bool Model::getMixerMute (MixerChannelRole role) const
{
    return static_cast<bool> (getMixerChannel (role).getProperty (mixer::isMuted));
}

void Model::setMixerMute (MixerChannelRole role, bool muted)
{
    setIfValid (getMixerChannel (role), mixer::isMuted, muted);
}

juce::String Model::getMixerChannelName (MixerChannelRole role) const
{
    return role.getName();
}

std::vector<utils::Level> Model::getMeterLevels (MixerChannelRole role) const
{
    return levelsFromText (getMeter (role).getProperty (meter::levels).toString());
}

std::vector<utils::Level> Model::getMeterLevels (PreampRole role) const
{
    // Meters are stored by mixer channel only; a preamp's levels are those of the channel its role
    // converts to.
    return getMeterLevels (toMixerChannelRole (role));
}

void Model::setMeterLevels (MixerChannelRole role, const std::vector<utils::Level>& levels)
{
    auto node = getMeter (role);
    // Levels before the signal flag, because the flag is what calls meterSignalChanged. That
    // happens only when it flips, so whoever draws the levels has to read them regularly. An empty
    // list counts as no signal.
    setIfValid (node, meter::levels, levelsToText (levels));
    setIfValid (node, meter::hasSignal, std::any_of (levels.begin(), levels.end(), showsOnMeter));
}

bool Model::hasMeterSignal (MixerChannelRole role) const
{
    return static_cast<bool> (getMeter (role).getProperty (meter::hasSignal));
}

bool Model::hasMeterSignal (PreampRole role) const
{
    return hasMeterSignal (toMixerChannelRole (role));
}

MeterChannelLayout Model::getMeterChannelLayout (MixerChannelRole role) const
{
    // Exactly two levels mean stereo. Any other number is mono, also the zero levels of a missing
    // meter.
    return getMeterLevels (role).size() == 2 ? MeterChannelLayout::stereo : MeterChannelLayout::mono;
}
} // namespace orbisel
