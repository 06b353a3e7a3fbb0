/*
 * Converts preamp and mixer channel roles to and from their indices and display names, and maps
 * product ids to device types. One static table per role type is the single source for names,
 * counts and the range of valid indices, so a new role needs an entry there. Lookups from an index
 * or name return an empty optional when nothing matches, while getName throws for a role missing
 * from its table.
 */
#include "orbisel/Roles.h"
#include "orbisel/DeviceRecords.h"

#include <stdexcept>
#include <unordered_map>

namespace orbisel
{
namespace
{
    using NameTable = std::unordered_map<int, juce::String>;

    // Function-local, so that static initialisers elsewhere may already use them.
    const NameTable& preampRoleNames()
    {
        static const NameTable table {
            { PreampRole::host, "Host" },
            { PreampRole::guest, "Guest" },
        };
        return table;
    }

    const NameTable& mixerChannelRoleNames()
    {
        static const NameTable table {
            { MixerChannelRole::host, "Host" },
            { MixerChannelRole::guest, "Guest" },
            { MixerChannelRole::loopback1, "Loopback 1" },
            { MixerChannelRole::loopback2, "Loopback 2" },
            { MixerChannelRole::aux, "Aux" },
            { MixerChannelRole::bluetooth, "Bluetooth" },
            { MixerChannelRole::showMix, "Show Mix" },
        };
        return table;
    }

    const juce::String& lookUpName (const NameTable& table, int index)
    {
        const auto found = table.find (index);

        if (found == table.end())
            throw std::out_of_range ("invalid unordered_map<K, T> key");

        return found->second;
    }

    // Compares whole names, case included, so "host" does not find "Host". The table has no fixed
    // order, so names within it must stay unique for the result to be certain.
    std::optional<int> findIndexOfName (const NameTable& table, const juce::String& name)
    {
        for (const auto& [index, entry] : table)
            if (entry == name)
                return index;

        return std::nullopt;
    }

    // Takes the table's size as the upper limit, which works only while role values run from 0
    // without gaps. With two preamp roles, 0 and 1 pass, and -1 and 2 are refused.
    bool isValidIndex (const NameTable& table, int index)
    {
        return index >= 0 && index < static_cast<int> (table.size());
    }
} // namespace

std::optional<PreampRole> PreampRole::fromIndex (int index)
{
    if (! isValidIndex (preampRoleNames(), index))
        return std::nullopt;

    return PreampRole { static_cast<RoleVariant> (index) };
}

std::optional<PreampRole> PreampRole::fromName (const juce::String& name)
{
    if (const auto index = findIndexOfName (preampRoleNames(), name))
        return fromIndex (*index);

    return std::nullopt;
}

juce::String PreampRole::getName() const
{
    return lookUpName (preampRoleNames(), static_cast<int> (variant));
}

int PreampRole::getCount()
{
    return static_cast<int> (preampRoleNames().size());
}

std::optional<MixerChannelRole> MixerChannelRole::fromIndex (int index)
{
    if (! isValidIndex (mixerChannelRoleNames(), index))
        return std::nullopt;

    return MixerChannelRole { static_cast<RoleVariant> (index) };
}

std::optional<MixerChannelRole> MixerChannelRole::fromName (const juce::String& name)
{
    if (const auto index = findIndexOfName (mixerChannelRoleNames(), name))
        return fromIndex (*index);

    return std::nullopt;
}

juce::String MixerChannelRole::getName() const
{
    return lookUpName (mixerChannelRoleNames(), static_cast<int> (variant));
}

int MixerChannelRole::getCount()
{
    return static_cast<int> (mixerChannelRoleNames().size());
}

// Decided from the role alone, without a device's layout. A role added later counts as mono unless
// it is listed here.
bool isMonoChannel (MixerChannelRole role)
{
    return role != MixerChannelRole::loopback1
           && role != MixerChannelRole::loopback2
           && role != MixerChannelRole::bluetooth;
}

MixerChannelRole toMixerChannelRole (PreampRole role)
{
    return role == PreampRole::guest ? MixerChannelRole::guest : MixerChannelRole::host;
}

// Ids other than the Two's give orbiselOne, including the 0 that readDeviceIdentity stores after a
// failed read, so the result does not prove that the model is known.
deviceConstants::DeviceType deviceTypeFromProductId (unsigned productId) noexcept
{
    return productId == deviceConstants::orbiselTwoProductId ? deviceConstants::DeviceType::orbiselTwo
                                                             : deviceConstants::DeviceType::orbiselOne;
}
} // namespace orbisel
