#pragma once

#include "orbisel/DeviceRecords.h"
#include "orbisel/EnhancePresets.h"
#include "orbisel/Roles.h"

#include <ada/Device.h>
#include <kestrane/events/MessageLoopTicker.h>
#include <utils/Level.h>

#include <juce_events/juce_events.h>

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <unordered_map>
#include <vector>

namespace orbisel
{
/** One connection of a mixer source into a device mix. */
struct MixerRoute
{
    std::int32_t mix = 0;
    std::int32_t channel = 0;

    friend bool operator== (const MixerRoute&, const MixerRoute&) = default;
};

/** The device's mixer input channels of one source (one mono, two stereo) and its routes. */
struct MixerChannelLayout
{
    std::vector<std::int32_t> channels;
    std::vector<MixerRoute> routes;
};

using MixerLayout = std::map<MixerChannelRole, MixerChannelLayout>;

/** The mixer layout of a model: the Two's for 0x8217, the One's for any other id, none when
    the product id could not be read. */
MixerLayout makeMixerLayout (std::optional<unsigned> productId);

struct MixerLevel
{
    MixerRoute route;
    utils::Level level;

    friend bool operator== (const MixerLevel&, const MixerLevel&) = default;
};

/** The level for each route of a source: a mono source feeds both sides of a mix, so each
    side gets the level 3 dB lower. Throws std::out_of_range for a source the layout lacks. */
std::vector<MixerLevel> getMixerLevels (const MixerLayout& layout, MixerChannelRole role, utils::Level level);

/** Sends a mixer source's level and mute to every route of it, and reads them from its first
    route. Message thread; reads wait for the device. */
class MixerController
{
public:
    /** Reads the product id to choose the layout. */
    explicit MixerController (const ada::Device& device);

    /** Gain 0 when the read fails; a mono source reads 3 dB above its routes. */
    utils::Level getGainLevel (MixerChannelRole role);
    void setGainLevel (MixerChannelRole role, utils::Level level);

    /** False when the read fails. */
    bool getMute (MixerChannelRole role);
    void setMute (MixerChannelRole role, bool muted);

    const MixerLayout& getLayout() const noexcept
    {
        return layout;
    }

private:
    ada::Device device;
    MixerLayout layout;
};

/** The application's handle on the attached device: the device handle plus what the
    application knows of the two models (preamps, mixer sources, meter positions, mixer
    routing), a meter poll on the message thread, and the writing of Enhance filters.

    Owned by the device mediator (one copy per attached device). Everything here runs on the
    message thread; reads wait for the device's worker without a time-out. */
class OrbiselDevice : public ada::Device
{
public:
    class MeteringListener
    {
    public:
        virtual ~MeteringListener() = default;

        /** Linear gains per mixer source, in meter order. */
        virtual void meterLevelsChanged (const std::unordered_map<MixerChannelRole, std::vector<float>>& levels) = 0;
    };

    /** Reads the product id for the tables, writes the active factory preset's filters to a
        device whose filters were never set, and starts the meter poll. */
    explicit OrbiselDevice (const ada::Device& device);

    /** Copies the handle (without its listeners) and the tables, and polls on its own. */
    OrbiselDevice (const OrbiselDevice& other);
    OrbiselDevice& operator= (const OrbiselDevice&) = delete;

    ~OrbiselDevice() override;

    /** Whether this is a simulated device: its serial number starts with "virtual" (letter
        case included). A serial number that cannot be read counts as a real device. Waits for
        the device. */
    bool isVirtual();

    const std::set<PreampRole>& getPreampRoles() const noexcept
    {
        return preampRoles;
    }
    const std::set<MixerChannelRole>& getMixerChannelRoles() const noexcept
    {
        return mixerChannelRoles;
    }
    const std::unordered_map<MixerChannelRole, std::vector<std::int32_t>>& getMeterChannels() const noexcept
    {
        return meterChannels;
    }
    MixerController& getMixer() noexcept
    {
        return mixer;
    }

    void addMeteringListener (MeteringListener* listener);
    void removeMeteringListener (MeteringListener* listener);

    /** Once the meters have read silence this long, the poll reads only this often. */
    static constexpr int quietAfterMs = 3000;
    static constexpr int quietMeterPollMs = 1000;

    /** The meter poll, 60 times a second on the message thread; the device mediator stops it
        while a device update runs.

        A tick never waits for the device: it hands the listeners the reading asked for on the
        previous tick and asks for the next one, so the levels arrive one tick (16 ms) after
        they were read. A reading still under way at the next tick (a slow device) is given
        that tick too, and no second one is asked for meanwhile. Stopping drops the reading
        under way.

        Once the readings have lit no meter (every level at or below orbisel::meterFloorDecibels)
        for quietAfterMs, a pause being no silence, nothing on screen moves, and the poll reads
        once every quietMeterPollMs instead, its reading handed over one frame later; the first
        reading that lights a meter brings the 60 Hz poll back. The device keeps the peak of
        what it heard between two readings, so a sound in between is not missed, only shown up
        to that much later. */
    void startMeterPoll();
    void stopMeterPoll();
    bool isPollingMeters() const
    {
        return meterPoll.isRunning();
    }
    /** How far apart the poll reads now: 16 ms, quietMeterPollMs, or 0 when stopped. */
    int getMeterPollPeriodMs() const noexcept
    {
        return meterPoll.getPeriodMs();
    }

    /** False only when the device says the filters were never written. */
    bool filterParametersAreInitialised();

    /** Writes each preamp's active factory preset (the first one when the index cannot be read
        or names none). */
    void initialiseFilters();

    /** Filters from the given index on; results are not read. */
    void setFiltersForChannel (const std::vector<ada::filters::Filter>& filters, int channel, int firstFilterIndex);

    /** The rumble sections, the three bands and, for a factory preset, its index. */
    void applyEnhancePreset (const enhance::FactoryPreset& preset, int channel);

    /** Throws std::out_of_range for a source the layout lacks. */
    MixerRoute getFirstMixerSource (MixerChannelRole role) const;

    /** The range a preamp's gain can take: the device's answer, or the Orbisel preamps' 0 to
        70 dB when it gives none. */
    std::pair<utils::Level, utils::Level> getPreampGainRange (PreampRole role);

    /** Reads the meters, waiting for the device, and tells the listeners. */
    void pollMeters();

private:
    /** One mixer source's meter positions, with the largest of them. */
    struct MeterSource
    {
        MixerChannelRole role;
        std::vector<std::int32_t> positions;
        std::int32_t largest = 0;
    };

    void meterPollTick();
    void fillTables (std::optional<unsigned> productId);
    void makeMeterSources();
    /** True when any of the levels lights a meter. */
    bool tellMeteringListeners (const ada::Result<std::vector<ada::MeterLevel>>& read);

    std::set<PreampRole> preampRoles;
    std::set<MixerChannelRole> mixerChannelRoles;
    std::unordered_map<MixerChannelRole, std::vector<std::int32_t>> meterChannels;
    juce::ListenerList<MeteringListener> meteringListeners;
    MixerController mixer;

    // Message thread only. The sources in ascending role order, made once from the tables;
    // the map handed to the listeners keeps its entries from one tick to the next.
    std::vector<MeterSource> meterSources;
    std::unordered_map<MixerChannelRole, std::vector<float>> meterLevels;
    std::optional<ada::AsyncResult<std::vector<ada::MeterLevel>>> meterRead;
    std::optional<juce::uint32> quietSince; // when the readings last began to light nothing
    kestrane::MessageLoopTicker meterPoll { [this] { meterPollTick(); } };
};

/** Six reads, each with its fallback: no serial number, product id 0, firmware "0.0", no driver
    version, encrypted firmware, not in mass-storage mode. */
DeviceIdentity readDeviceIdentity (OrbiselDevice& device);

/** The identity and the device object's tables. */
DeviceSpecification readDeviceSpecification (OrbiselDevice& device);
} // namespace orbisel
