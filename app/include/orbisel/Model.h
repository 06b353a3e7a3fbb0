#pragma once

#include "orbisel/AutoGainTarget.h"
#include "orbisel/DeviceRecords.h"
#include "orbisel/EnhancePresetModel.h"
#include "orbisel/Language.h"
#include "orbisel/ModelConstants.h"
#include "orbisel/Roles.h"

#include <kestrane/analytics/Model.h>
#include <utils/Level.h>

#include <juce_data_structures/juce_data_structures.h>

#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace orbisel
{
/** How the last automatic-gain run of a preamp ended. */
enum class AutoGainExitStatus : std::int32_t
{
    success = 0,
    failure = 1,
    cancelled = 2,
};

enum class MeterChannelLayout : std::int32_t
{
    mono = 0,
    stereo = 1,
};

/** The whole state of the running application, as a typed handle on one shared value tree.

    Copies share the tree but each copy has its own listeners; a moved handle keeps its listeners
    (so containers of handles may grow). A device getter without a device
    (or without the role's node) returns the value an absent property reads as; a setter then
    does nothing. Every write notifies synchronously, and only when the stored value changes.
    Message thread only. */
class Model
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;

        virtual void deviceAdded()
        {
        }
        virtual void deviceSpecificationChanged()
        {
        }
        virtual void deviceRemoved()
        {
        }
        virtual void deviceUpdateStarted()
        {
        }
        virtual void deviceUpdateFinished()
        {
        }
        virtual void colourSchemeChanged()
        {
        }
        virtual void settingsPanelVisibilityChanged()
        {
        }
        virtual void autoGainTargetChanged()
        {
        }
        virtual void mixerGainChanged (MixerChannelRole)
        {
        }
        virtual void mixerMuteChanged (MixerChannelRole)
        {
        }
        virtual void preampGainChanged (PreampRole)
        {
        }
        virtual void autoGainChanged (PreampRole)
        {
        }
        virtual void preampEnhanceChanged (PreampRole)
        {
        }
        virtual void enhancePresetChanged (PreampRole)
        {
        }
        virtual void preampMuteChanged (PreampRole)
        {
        }
        virtual void phantomPowerChanged (PreampRole)
        {
        }
        virtual void enhanceEditPanelVisibilityChanged (PreampRole)
        {
        }
        virtual void speakerMuteChanged()
        {
        }
        virtual void headphonesMuteChanged()
        {
        }
        virtual void meterClipIndicatorsCleared()
        {
        }
        /** A meter started or stopped showing a signal (hasMeterSignal). The levels themselves
            change without a call: their readers poll them while a meter moves. */
        virtual void meterSignalChanged (MixerChannelRole)
        {
        }
        virtual void languageChanged()
        {
        }
    };

    /** A new tree with "Window" and "Preferences". */
    Model();

    /** Shares the other's tree, with no listeners of its own. */
    Model (const Model& other);

    /** Looks at the other's tree from now on; keeps this handle's listeners and tells them nothing. */
    Model& operator= (const Model& other);

    /** Takes over the other's listeners and its place among the tree's handles, also in a
        notification under way. The other stays a handle on the same tree, without listeners. */
    Model (Model&& other) noexcept;

    /** Becomes the other, as the move constructor does; this handle's own listeners are dropped
        and hear nothing more, also of a notification under way. */
    Model& operator= (Model&& other) noexcept;

    ~Model();

    /** Ignores null and duplicates. When the device's specification is known, this listener is
        told so at once (also when it was registered already). */
    void addListener (Listener* listener);

    /** May be called from inside a callback, also for a listener not yet called. */
    void removeListener (Listener* listener);

    /** The tree itself, for the root properties that have no setter ("language",
        "userFeedbackIsOverdue"). */
    juce::ValueTree getValueTree() const
    {
        return tree;
    }

    // Device attachment
    void addDevice (const DeviceIdentity& identity);
    void removeDevice();
    void setDeviceSpecification (const DeviceSpecification& specification);
    bool hasDevice() const;
    bool deviceSpecificationKnown() const;
    deviceConstants::DeviceType getDeviceType() const;
    juce::String getFirmwareVersion() const;
    std::optional<juce::String> getDriverVersion() const;
    bool deviceNeedsUpdate() const;
    bool deviceFirmwareIsOutdated() const;
    std::set<PreampRole> getPreampRoles() const;

    // Device-level values
    bool speakersMuted() const;
    void setSpeakersMuted (bool muted);
    bool headphonesMuted() const;
    void setHeadphonesMuted (bool muted);
    bool isFactoryDefaultRequested() const;
    void requestFactoryDefaults();
    autoGain::Target getAutoGainTarget() const;
    /** Throws std::out_of_range for a target outside the target table. */
    void setAutoGainTarget (autoGain::Target target);

    // Root and window values
    bool isDeviceUpdateInProgress() const;
    void startDeviceUpdate();
    void finishDeviceUpdate();
    bool isUserFeedbackOverdue() const;
    Language getLanguage() const;
    bool isSettingsPanelVisible() const;
    void setSettingsPanelVisible (bool visible);
    int getColourScheme() const;
    void setColourScheme (int scheme);

    /** Tells every listener of the tree, every time; stores nothing. */
    void clearMeterClipIndicators();

    /** The consent to usage statistics, over the "Analytics" node (made on first request). Each
        call gives a new view with no listeners; its user keeps it as long as it listens. */
    kestrane::analytics::Model getAnalyticsModel();

    // Preamps
    utils::Level getPreampGainLevel (PreampRole role) const;
    void setPreampGainLevel (PreampRole role, utils::Level level);
    bool isPreampMuted (PreampRole role) const;
    void setPreampMuted (PreampRole role, bool muted);
    bool isPhantomPowerEnabled (PreampRole role) const;
    void setPhantomPowerEnabled (PreampRole role, bool enabled);
    bool isPreampEnhanced (PreampRole role) const;
    void setPreampEnhanced (PreampRole role, bool enhanced);
    bool isAutoGainInProgress (PreampRole role) const;
    void startAutoGain (PreampRole role);
    AutoGainExitStatus getAutoGainExitStatus (PreampRole role) const;
    /** Writes the outcome before clearing the in-progress flag, so a listener told that auto
        gain stopped already reads how it ended. */
    void stopAutoGain (PreampRole role, AutoGainExitStatus status);
    int getEnhancePresetIndex (PreampRole role) const;
    void setEnhancePresetIndex (PreampRole role, int presetIndex);
    bool isEnhanceEditPanelVisible (PreampRole role) const;
    void setEnhanceEditPanelVisible (PreampRole role, bool visible);
    juce::String getPreampName (PreampRole role) const;
    std::optional<EnhancePresetModel> getEnhancePresetModel (PreampRole role, int presetIndex) const;

    // Mixer channels
    utils::Level getMixerGainLevel (MixerChannelRole role) const;
    void setMixerGainLevel (MixerChannelRole role, utils::Level level);
    bool getMixerMute (MixerChannelRole role) const;
    void setMixerMute (MixerChannelRole role, bool muted);
    juce::String getMixerChannelName (MixerChannelRole role) const;

    // Meters
    std::vector<utils::Level> getMeterLevels (MixerChannelRole role) const;
    std::vector<utils::Level> getMeterLevels (PreampRole role) const;
    void setMeterLevels (MixerChannelRole role, const std::vector<utils::Level>& levels);
    MeterChannelLayout getMeterChannelLayout (MixerChannelRole role) const;
    /** Whether any of the role's levels lights its meter (orbisel::showsOnMeter). */
    bool hasMeterSignal (MixerChannelRole role) const;
    bool hasMeterSignal (PreampRole role) const;

    /** How gains are held in decibels: never below -128, which reads back as silence. */
    static double toStoredDecibels (utils::Level level);
    static utils::Level fromStoredDecibels (const juce::var& stored);

private:
    class Hub;
    friend class Hub;

    void propertyChanged (juce::ValueTree& node, const juce::Identifier& property);
    void childAdded (juce::ValueTree& parent, juce::ValueTree& child);
    void childRemoved (juce::ValueTree& parent, juce::ValueTree& child);

    template <typename Callback>
    void callListeners (Callback&& callback);

    juce::ValueTree getDevice() const;
    // The device's child of this type whose index property holds the role's index.
    juce::ValueTree getRoleNode (const juce::Identifier& type, const juce::Identifier& indexProperty, int roleIndex) const;
    juce::ValueTree getPreamp (PreampRole role) const
    {
        return getRoleNode (preampTreeConstant::preampTreeType, preampTreeConstant::index, static_cast<int> (role));
    }
    juce::ValueTree getMixerChannel (MixerChannelRole role) const
    {
        return getRoleNode (mixerChannelTreeConstant::mixerChannelTreeType, mixerChannelTreeConstant::index, static_cast<int> (role));
    }
    juce::ValueTree getMeter (MixerChannelRole role) const
    {
        return getRoleNode (meterTreeConstant::meterTreeType, meterTreeConstant::index, static_cast<int> (role));
    }

    // The one listener of the tree shared by every handle on it, which calls the handles in the
    // order they registered.
    std::shared_ptr<Hub> hub;
    juce::ValueTree tree;
    std::vector<Listener*> listeners;

    // A walk over a handle's listeners in progress (nested callbacks make several): the handle
    // whose listeners are walked (null once it is destroyed, the next one when it is moved;
    // a callback may do either) and the index of the listener being called, kept right when a
    // listener is removed.
    struct Walk
    {
        Model* handle = nullptr;
        size_t current = 0;
    };
    std::vector<Walk*> walks;

    void takeOver (Model& other) noexcept;
};
} // namespace orbisel
