/*
 * Gives Model tests a ready device and a way to see the callbacks a model sends. A test builds a
 * specification, attaches it to a model with addDevice followed by setDeviceSpecification, then
 * registers a RecordingListener, whose overrides funnel into one record() call that appends a line
 * of text to a log owned by the test. The test compares that log with the expected lines. The
 * Catch specialisations at the end turn roles and auto-gain targets into their names, so a failed
 * check prints something readable.
 */
#pragma once

#include <orbisel/Model.h>

#include <catch2/catch.hpp>

#include <functional>
#include <string>
#include <vector>

namespace orbisel::test
{
/** A device of both preamps, every mixer channel and two meters (guest mono, Bluetooth stereo). */
inline DeviceSpecification makeSpecification (std::int32_t productId = 0x8217)
{
    DeviceSpecification spec;
    spec.identity.serialNumber = "S123";
    spec.identity.productId = productId;
    spec.identity.firmwareVersion = "1.1.1769.0";
    spec.identity.driverVersion = juce::String ("4.2");
    spec.identity.firmwareIsEncrypted = true;
    spec.preamps = { PreampRole::host, PreampRole::guest };

    // Dereferencing fromIndex() relies on i staying below getCount(), where an index names a role.
    // Going through the indices keeps the specification complete when a mixer role is added.
    for (int i = 0; i < MixerChannelRole::getCount(); ++i)
        spec.mixerChannels.insert (*MixerChannelRole::fromIndex (i));

    // The counts set how many levels a new meter starts with: Bluetooth reads back two silent
    // gains, guest one. Roles left out here, such as aux, have no meter, which some tests depend
    // on.
    spec.meterChannelCounts = { { MixerChannelRole::guest, 1 }, { MixerChannelRole::bluetooth, 2 } };
    return spec;
}

/** A model with an attached device whose specification is known. */
inline void attachDevice (Model& model, const DeviceSpecification& spec = makeSpecification())
{
    // The order matters: addDevice creates the device node but leaves the specification unknown,
    // and the second call then adds the preamp, mixer and meter nodes.
    model.addDevice (spec.identity);
    model.setDeviceSpecification (spec);
}

/** Writes every callback, with its role's index, into a shared log. */
class RecordingListener : public Model::Listener
{
public:
    // The log is kept by reference and must outlive the listener. Several listeners can share one
    // log to show their relative order, with a different name for each to tell their entries
    // apart.
    explicit RecordingListener (std::vector<std::string>& logToUse, std::string nameToUse = {})
        : log (logToUse)
        , name (std::move (nameToUse))
    {
    }

    // Runs after an entry has been logged, so changes made from inside it are recorded after the
    // entry that triggered them. Left empty, it is skipped.
    std::function<void()> onCall;

    void deviceAdded() override
    {
        record ("deviceAdded");
    }
    void deviceSpecificationChanged() override
    {
        record ("deviceSpecificationChanged");
    }
    void deviceRemoved() override
    {
        record ("deviceRemoved");
    }
    void deviceUpdateStarted() override
    {
        record ("deviceUpdateStarted");
    }
    void deviceUpdateFinished() override
    {
        record ("deviceUpdateFinished");
    }
    void colourSchemeChanged() override
    {
        record ("colourSchemeChanged");
    }
    void settingsPanelVisibilityChanged() override
    {
        record ("settingsPanelVisibilityChanged");
    }
    void autoGainTargetChanged() override
    {
        record ("autoGainTargetChanged");
    }
    void mixerGainChanged (MixerChannelRole r) override
    {
        record ("mixerGainChanged", static_cast<int> (r));
    }
    void mixerMuteChanged (MixerChannelRole r) override
    {
        record ("mixerMuteChanged", static_cast<int> (r));
    }
    void preampGainChanged (PreampRole r) override
    {
        record ("preampGainChanged", static_cast<int> (r));
    }
    void autoGainChanged (PreampRole r) override
    {
        record ("autoGainChanged", static_cast<int> (r));
    }
    void preampEnhanceChanged (PreampRole r) override
    {
        record ("preampEnhanceChanged", static_cast<int> (r));
    }
    void enhancePresetChanged (PreampRole r) override
    {
        record ("enhancePresetChanged", static_cast<int> (r));
    }
    void preampMuteChanged (PreampRole r) override
    {
        record ("preampMuteChanged", static_cast<int> (r));
    }
    void phantomPowerChanged (PreampRole r) override
    {
        record ("phantomPowerChanged", static_cast<int> (r));
    }
    void enhanceEditPanelVisibilityChanged (PreampRole r) override
    {
        record ("enhanceEditPanelVisibilityChanged", static_cast<int> (r));
    }
    void speakerMuteChanged() override
    {
        record ("speakerMuteChanged");
    }
    void headphonesMuteChanged() override
    {
        record ("headphonesMuteChanged");
    }
    void meterClipIndicatorsCleared() override
    {
        record ("meterClipIndicatorsCleared");
    }
    void languageChanged() override
    {
        record ("languageChanged");
    }

private:
    // Index 0 is a real role, so -1 stands for no role and the test below is "not negative". With
    // the name "a", a preampMuteChanged for role 1 becomes "a:preampMuteChanged 1"; without a name
    // the prefix and its colon are dropped.
    void record (const std::string& callback, int role = -1)
    {
        auto entry = name.empty() ? callback : name + ":" + callback;

        if (role >= 0)
            entry += " " + std::to_string (role);

        log.push_back (entry);

        // A copy, so that the callback may replace itself.
        if (auto callback = onCall)
            callback();
    }

    std::vector<std::string>& log;
    std::string name;
};

using Log = std::vector<std::string>;
} // namespace orbisel::test

namespace Catch
{
// Without a StringMaker or a stream operator Catch can only print a placeholder for a class type.
template <>
struct StringMaker<orbisel::PreampRole>
{
    static std::string convert (orbisel::PreampRole role)
    {
        return role.getName().toStdString();
    }
};

template <>
struct StringMaker<orbisel::MixerChannelRole>
{
    static std::string convert (orbisel::MixerChannelRole role)
    {
        return role.getName().toStdString();
    }
};

template <>
struct StringMaker<orbisel::autoGain::Target>
{
    static std::string convert (orbisel::autoGain::Target target)
    {
        return target.getName().toStdString();
    }
};
} // namespace Catch
