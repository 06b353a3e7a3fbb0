/*
 * Works out from a device's product id which sources it has and where they sit in the mixer and
 * meter list, then turns calls made by role into reads and writes of single mixer routes. The id
 * is read at construction, and the tables built from it serve the later calls. Metering runs on
 * timer ticks: one asks for a reading, a later one copies it into meterLevels for the listeners,
 * and silence slows the ticks down. A failed read becomes a default value, whereas a role the
 * layout lacks throws std::out_of_range.
 */
#include "orbisel/OrbiselDevice.h"

#include "Decibels.h"

#include "orbisel/DeviceReads.h"
#include "orbisel/MeterFloor.h"
#include "orbisel/RefreshRate.h"
#include "orbisel/VirtualDevice.h"

#include <ada/Exceptions.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace orbisel
{
namespace
{
    using deviceConstants::orbiselOneProductId;
    using deviceConstants::orbiselTwoProductId;

    /** A mono source feeds both sides of a stereo mix, each 3 dB down, so that it sounds as
        loud as a stereo source at the same level. */
    constexpr double monoPanLawDecibels = 3.0;

    // Throws for a role the model lacks, such as guest on an Orbisel One. The result refers into
    // the map and must not outlive it.
    template <typename Map>
    const auto& entryOf (const Map& map, MixerChannelRole role)
    {
        const auto found = map.find (role);

        if (found == map.end())
            throw std::out_of_range ("invalid map<K, T> key");

        return found->second;
    }

    /** Each pair of mixes (left, right) takes the source's first channel on the left and its
        second (a mono source: its only) channel on the right. */
    MixerChannelLayout makeChannelLayout (std::vector<std::int32_t> channels, std::initializer_list<std::pair<std::int32_t, std::int32_t>> mixPairs)
    {
        // The routes below read layout.channels because the parameter is empty after the move. At
        // least one channel is required, for front() and back().
        MixerChannelLayout layout { std::move (channels), {} };

        for (const auto& [left, right] : mixPairs)
        {
            // With channels { 2, 3 } and the pair { 0, 1 }, mix 0 takes channel 2 and mix 1 takes
            // channel 3. With { 0 } alone, front() and back() are the same, so both mixes take
            // channel 0.
            layout.routes.push_back ({ left, layout.channels.front() });
            layout.routes.push_back ({ right, layout.channels.back() });
        }

        return layout;
    }

    // Judged by the channels listed, not by role: aux has one channel on the Orbisel One and two
    // on the Two.
    bool isMono (const MixerChannelLayout& layout)
    {
        return layout.channels.size() < 2;
    }

    std::optional<unsigned> readProductId (ada::Device& device)
    {
        if (const auto id = waitFor (device.getProductId()))
            return static_cast<unsigned> (*id);

        return std::nullopt;
    }

    // Positions index the device's meter list and are separate from mixer channel numbers: the
    // Orbisel One's host is mixer channel 0 but meter 12. An id matching neither model gets no
    // meters.
    std::unordered_map<MixerChannelRole, std::vector<std::int32_t>> meterPositionsOf (unsigned productId)
    {
        using R = MixerChannelRole;

        if (productId == orbiselOneProductId)
            return { { R::host, { 12 } }, { R::loopback1, { 2, 3 } }, { R::loopback2, { 4, 5 } }, { R::aux, { 1 } }, { R::showMix, { 6, 7 } } };

        if (productId == orbiselTwoProductId)
            return { { R::host, { 16 } }, { R::guest, { 17 } }, { R::loopback1, { 6, 7 } }, { R::loopback2, { 8, 9 } }, { R::aux, { 2, 3 } }, { R::bluetooth, { 4, 5 } }, { R::showMix, { 10, 11 } } };

        return {};
    }

    /** The Orbisel preamps' gain range, for devices that do not report one. */
    constexpr double minimumPreampGainDecibels = 0.0;
    constexpr double maximumPreampGainDecibels = 70.0;
} // namespace

//==============================================================================
MixerLayout makeMixerLayout (std::optional<unsigned> productId)
{
    using R = MixerChannelRole;

    if (! productId.has_value())
        return {};

    // A mix pair left out here, such as 2 and 3 for aux, is not touched when that role's level or
    // mute is set. The first pair's left route is the one that reads use.
    if (deviceTypeFromProductId (*productId) == deviceConstants::DeviceType::orbiselTwo)
        return {
            { R::host, makeChannelLayout ({ 0 }, { { 0, 1 }, { 2, 3 }, { 4, 5 }, { 6, 7 } }) },
            { R::guest, makeChannelLayout ({ 1 }, { { 0, 1 }, { 2, 3 }, { 4, 5 }, { 6, 7 } }) },
            { R::aux, makeChannelLayout ({ 2, 3 }, { { 0, 1 }, { 4, 5 }, { 6, 7 } }) },
            { R::bluetooth, makeChannelLayout ({ 4, 5 }, { { 0, 1 }, { 2, 3 }, { 6, 7 } }) },
            { R::loopback1, makeChannelLayout ({ 6, 7 }, { { 0, 1 }, { 2, 3 }, { 4, 5 } }) },
            { R::loopback2, makeChannelLayout ({ 8, 9 }, { { 0, 1 }, { 2, 3 }, { 4, 5 }, { 6, 7 } }) },
            { R::showMix, makeChannelLayout ({ 10, 11 }, { { 8, 9 } }) },
        };

    // Unknown ids end up here as well, because deviceTypeFromProductId gives orbiselOne for
    // whatever is not a Two.
    return {
        { R::host, makeChannelLayout ({ 0 }, { { 0, 1 }, { 2, 3 }, { 4, 5 } }) },
        { R::aux, makeChannelLayout ({ 1 }, { { 0, 1 }, { 4, 5 } }) },
        { R::loopback1, makeChannelLayout ({ 2, 3 }, { { 0, 1 }, { 2, 3 } }) },
        { R::loopback2, makeChannelLayout ({ 4, 5 }, { { 0, 1 }, { 2, 3 }, { 4, 5 } }) },
        { R::showMix, makeChannelLayout ({ 6, 7 }, { { 6, 7 } }) },
    };
}

// Gives the level to write on each route of a role. A mono source set to -10 dB yields -13 dB on
// both sides of each pair; a stereo source keeps -10 dB.
std::vector<MixerLevel> getMixerLevels (const MixerLayout& layout, MixerChannelRole role, utils::Level level)
{
    const auto& channelLayout = entryOf (layout, role);
    // In the level type's own single-precision decibels, so that the lowered level is exactly
    // the one that -3 dB of the level's decibel reading converts to.
    const auto routeLevel = isMono (channelLayout)
                                ? utils::Level::fromDecibels (utils::Decibels { level.getDecibels() - static_cast<float> (monoPanLawDecibels) })
                                : level;

    std::vector<MixerLevel> levels;

    for (const auto& route : channelLayout.routes)
        levels.push_back ({ route, routeLevel });

    return levels;
}

//==============================================================================
MixerController::MixerController (const ada::Device& deviceToUse)
    : device (deviceToUse)
{
    layout = makeMixerLayout (readProductId (device));
}

utils::Level MixerController::getGainLevel (MixerChannelRole role)
{
    const auto& channelLayout = entryOf (layout, role);
    const auto& route = channelLayout.routes.front();
    const auto read = waitFor (device.getMixerLevel (ada::MixId { route.mix }, ada::ChannelId { route.channel }));
    const auto level = read ? *read : utils::Level { 0.0f };

    // Undoes the 3 dB taken off in getMixerLevels, so -13 dB on the route reads as -10 dB. Silence
    // is left alone, since adding 3 dB would lift it above silence.
    if (isMono (channelLayout) && decibels::of (level) > decibels::silence)
        return decibels::toLevel (decibels::of (level) + monoPanLawDecibels);

    return level;
}

void MixerController::setGainLevel (MixerChannelRole role, utils::Level level)
{
    for (const auto& [route, routeLevel] : getMixerLevels (layout, role, level))
        device.setMixerLevel (ada::MixId { route.mix }, ada::ChannelId { route.channel }, routeLevel);
}

bool MixerController::getMute (MixerChannelRole role)
{
    // The first route stands for all of them, which holds as long as mutes are set through
    // setMute. A failed read counts as not muted.
    const auto& route = entryOf (layout, role).routes.front();
    const auto read = waitFor (device.getMixerMute (ada::MixId { route.mix }, ada::ChannelId { route.channel }));
    return read ? *read : false;
}

void MixerController::setMute (MixerChannelRole role, bool muted)
{
    for (const auto& route : entryOf (layout, role).routes)
        device.setMixerMute (ada::MixId { route.mix }, ada::ChannelId { route.channel }, muted);
}

//==============================================================================
OrbiselDevice::OrbiselDevice (const ada::Device& device)
    : ada::Device (device)
    , mixer (device)
{
    // Must come before initialiseFilters, which loops over preampRoles and would do nothing while
    // that table is empty.
    fillTables (readProductId (*this));

    if (! filterParametersAreInitialised())
        initialiseFilters();

    startMeterPoll();
}

// Copies the role and meter tables, while the mixer reads the product id afresh. Listeners are not
// carried over and must be added to the copy.
OrbiselDevice::OrbiselDevice (const OrbiselDevice& other)
    : ada::Device (other)
    , preampRoles (other.preampRoles)
    , mixerChannelRoles (other.mixerChannelRoles)
    , meterChannels (other.meterChannels)
    , mixer (other)
{
    makeMeterSources();
    startMeterPoll();
}

OrbiselDevice::~OrbiselDevice()
{
    // Stops the ticks while the members that meterPollTick uses still exist.
    meterPoll.stop();
}

bool OrbiselDevice::isVirtual()
{
    const auto serialNumber = waitFor (getSerialNumber());
    return serialNumber && juce::String (*serialNumber).startsWith (virtualDeviceSerialPrefix);
}

// An id that is missing or matches neither model leaves roles and meters empty, so no metering
// entries are made.
void OrbiselDevice::fillTables (std::optional<unsigned> productId)
{
    if (! productId.has_value())
        return;

    if (*productId == orbiselOneProductId)
    {
        preampRoles = { PreampRole::host };
        mixerChannelRoles = { MixerChannelRole::host, MixerChannelRole::loopback1, MixerChannelRole::loopback2, MixerChannelRole::aux, MixerChannelRole::showMix };
    }
    else if (*productId == orbiselTwoProductId)
    {
        preampRoles = { PreampRole::host, PreampRole::guest };

        for (int i = 0; i < MixerChannelRole::getCount(); ++i)
            mixerChannelRoles.insert (*MixerChannelRole::fromIndex (i));
    }

    meterChannels = meterPositionsOf (*productId);
    makeMeterSources();
}

// Turns the role map into a flat list to walk on each reading, and gives the meterLevels entries
// the sizes that tellMeteringListeners relies on.
void OrbiselDevice::makeMeterSources()
{
    meterSources.clear();
    meterLevels.clear();

    for (const auto role : mixerChannelRoles)
    {
        const auto found = meterChannels.find (role);

        if (found == meterChannels.end() || found->second.empty())
            continue;

        const auto& positions = found->second;
        // The largest position lets one comparison per source check a reading's length: for
        // positions { 6, 7 } it is 7, so the list needs at least 8 meters.
        meterSources.push_back ({ role, positions, *std::max_element (positions.begin(), positions.end()) });
        meterLevels[role].assign (positions.size(), 0.0f);
    }
}

void OrbiselDevice::addMeteringListener (MeteringListener* listener)
{
    meteringListeners.add (listener);
}

void OrbiselDevice::removeMeteringListener (MeteringListener* listener)
{
    meteringListeners.remove (listener);
}

void OrbiselDevice::startMeterPoll()
{
    quietSince.reset();
    meterPoll.startHz (refreshRateHz);
}

void OrbiselDevice::stopMeterPoll()
{
    meterPoll.stop();
    // Drops the outstanding reading, so that a later start does not hand listeners an old one.
    meterRead.reset();
}

// Keeps at most one reading outstanding. At the full rate, a tick hands over the finished reading
// and asks for the next; one that is not ready is looked at again next tick, without a second
// request.
void OrbiselDevice::meterPollTick()
{
    // Waiting here for the device's worker would wake this thread once more on every tick
    // (and stall it behind a slow device): the reading asked for last tick is used instead.
    if (meterRead.has_value())
    {
        if (! meterRead->isReady())
            return;

        // Taken out first: a listener may stop the poll, which drops what meterRead holds.
        auto read = std::move (*meterRead);
        meterRead.reset();
        const auto lit = tellMeteringListeners (read.get());

        if (! meterPoll.isRunning())
            return;

        if (lit)
        {
            quietSince.reset();
        }
        else
        {
            // quietSince marks the first silent reading of a run. The unsigned subtraction stays
            // right when the counter wraps: from 0xFFFFFFF0 to 0x10 gives 32 ms.
            const auto now = juce::Time::getMillisecondCounter();

            if (! quietSince.has_value())
                quietSince = now;

            // Silence, not a pause, and nothing on screen moves: the next reading a while from
            // now, not every frame.
            if (now - *quietSince >= static_cast<juce::uint32> (quietAfterMs))
            {
                // No request is left open, so the next slow tick takes the branch that asks.
                // quietSince stays set, so one more silent reading brings the poll straight back
                // here.
                meterPoll.start (quietMeterPollMs);
                return;
            }
        }
    }
    else if (meterPoll.getPeriodMs() == quietMeterPollMs)
    {
        // A quiet tick asks, and the next frame hands the reading over.
        meterRead = getMeterLevels();
        meterPoll.startHz (refreshRateHz);
        return;
    }

    if (meterPoll.isRunning())
        meterRead = getMeterLevels();
}

void OrbiselDevice::pollMeters()
{
    tellMeteringListeners (waitFor (getMeterLevels()));
}

// Tells the listeners even when all is silent, and returns whether some level would show, from
// which meterPollTick picks its rate.
bool OrbiselDevice::tellMeteringListeners (const ada::Result<std::vector<ada::MeterLevel>>& read)
{
    static const std::vector<ada::MeterLevel> none;
    // A failed read becomes an empty list, which fails the length test below and sets every source
    // to silence.
    const auto& meters = read ? *read : none;

    for (const auto& source : meterSources)
    {
        auto& entry = meterLevels[source.role];

        // A meter list shorter than the model's table gives silence, never a shorter entry.
        if (source.largest >= 0 && static_cast<size_t> (source.largest) < meters.size())
            for (size_t i = 0; i < source.positions.size(); ++i)
                entry[i] = meters[static_cast<size_t> (source.positions[i])].level.getGain();
        else
            std::fill (entry.begin(), entry.end(), 0.0f);
    }

    bool lit = false;

    for (const auto& [role, levels] : meterLevels)
        for (const auto gain : levels)
            lit = lit || showsOnMeter (utils::Level { gain });

    meteringListeners.call ([this] (MeteringListener& l) { l.meterLevelsChanged (meterLevels); });
    return lit;
}

// Probes one filter of channel 0 and takes it as the answer for the whole device. Only
// UninitialisedValue gives false and lets the constructor write filters.
bool OrbiselDevice::filterParametersAreInitialised()
{
    const auto read = waitFor (getFilterParametersForChannel (0, 0));

    if (read)
        return true;

    if (read.error().holds<ada::UninitialisedValue>())
        return false;

    // Better to keep whatever the device holds than to overwrite it on a failed read.
    juce::Logger::writeToLog ("Caught exception when checking filterParametersAreInitialised");
    return true;
}

void OrbiselDevice::initialiseFilters()
{
    for (const auto role : preampRoles)
    {
        const auto channel = static_cast<int> (role);
        const auto index = waitFor (getDspPresetIndexForChannel (channel));
        const auto preset = index ? enhance::getFactoryPreset (*index) : std::nullopt;

        // An index that names no factory preset gets the first one too, so that the device's
        // filters and preset index agree afterwards.
        applyEnhancePreset (preset.value_or (enhance::getFactoryPresets().front()), channel);
    }
}

void OrbiselDevice::setFiltersForChannel (const std::vector<ada::filters::Filter>& filters, int channel, int firstFilterIndex)
{
    for (size_t i = 0; i < filters.size(); ++i)
        setFilterParametersForChannel (channel, firstFilterIndex + static_cast<int> (i), filters[i]);
}

void OrbiselDevice::applyEnhancePreset (const enhance::FactoryPreset& preset, int channel)
{
    // Rumble filters start at index 0 and equaliser bands at 2, so band 3 goes to 5. A third
    // rumble filter would be overwritten by band 0.
    setFiltersForChannel (makeRumbleFilters (preset.rumbleReductionCutoff), channel, 0);

    for (size_t band = 0; band < preset.eqBands.size(); ++band)
        setFilterParametersForChannel (channel, 2 + static_cast<int> (band), preset.eqBands[band]);

    // A preset that is not among the factory ones leaves the stored index as it was.
    if (const auto index = enhance::findFactoryPresetIndex (preset))
        setDspPresetIndexForChannel (channel, *index);
}

MixerRoute OrbiselDevice::getFirstMixerSource (MixerChannelRole role) const
{
    return entryOf (mixer.getLayout(), role).routes.front();
}

std::pair<utils::Level, utils::Level> OrbiselDevice::getPreampGainRange (PreampRole role)
{
    // The upper end is never below the lower: a reported 10 to 5 comes back as 10 to 10. A failed
    // read gives 0 to 70 dB.
    if (const auto range = waitFor (getPreampGainRangeForChannel (static_cast<int> (role))))
        return { range->min, std::max (range->min, range->max) };

    return { decibels::toLevel (minimumPreampGainDecibels), decibels::toLevel (maximumPreampGainDecibels) };
}

//==============================================================================
DeviceIdentity readDeviceIdentity (OrbiselDevice& device)
{
    // Each value is read on its own, so one failure costs only that field: the product id becomes
    // 0, for instance, and the firmware version "0.0".
    DeviceIdentity identity;

    const auto serial = waitFor (device.getSerialNumber());
    identity.serialNumber = serial ? juce::String (*serial) : juce::String();

    const auto productId = waitFor (device.getProductId());
    identity.productId = productId ? static_cast<std::int32_t> (*productId) : 0;

    const auto firmware = waitFor (device.getFirmwareVersion());
    identity.firmwareVersion = firmware ? juce::String (*firmware) : juce::String ("0.0");

    if (const auto driver = waitFor (device.getDriverVersion()))
        identity.driverVersion = juce::String (*driver);

    const auto encrypted = waitFor (device.getFirmwareIsEncrypted());
    identity.firmwareIsEncrypted = encrypted ? *encrypted : true;

    const auto msd = waitFor (device.getMsdMode());
    identity.isInMsdMode = msd ? *msd : false;

    return identity;
}

DeviceSpecification readDeviceSpecification (OrbiselDevice& device)
{
    DeviceSpecification specification;
    specification.identity = readDeviceIdentity (device);
    specification.mixerChannels = device.getMixerChannelRoles();
    specification.preamps = device.getPreampRoles();

    for (const auto role : specification.mixerChannels)
    {
        // A role without meter positions is listed with a count of 0 rather than left out.
        const auto found = device.getMeterChannels().find (role);
        specification.meterChannelCounts[role] = found == device.getMeterChannels().end() ? 0 : static_cast<std::int32_t> (found->second.size());
    }

    return specification;
}
} // namespace orbisel
