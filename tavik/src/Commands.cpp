/*
 * Routes type-erased commands to typed handlers. A table keyed by the command's runtime type holds
 * a lambda per command, which casts the std::any back, calls the matching overload of handle and
 * folds its outcome into one Result of std::any. The handlers work either on the AppSpace, for
 * named members, or straight on the device, for buffer size, mixer gains, segments and the serial
 * number.
 */
#include "tavik/Commands.h"
#include "tavik/FirmwareSegment.h"
#include "tavik/Json.h"
#include "tavik/KeptSegments.h"

#include <Pal/Device.h>

#include <functional>
#include <typeindex>
#include <unordered_map>

namespace tavik::commandHandler
{
namespace
{
    using Handler = std::function<ada::Result<std::any> (Pal::Device&, AppSpace&, const std::any&)>;

    // Brings the handlers' return types to one form. A Result<void> becomes an empty any and must
    // be tested first: it also has has_value and error, but no value to move out. Other results
    // give up their value or pass on their error, and a plain value such as the buffer size is
    // stored as it is.
    template <typename Result>
    ada::Result<std::any> wrap (Result&& result)
    {
        if constexpr (std::is_same_v<std::decay_t<Result>, ada::Result<void>>)
        {
            if (! result)
                return tl::unexpected (result.error());
            return std::any {};
        }
        else if constexpr (requires { result.has_value(); result.error(); })
        {
            if (! result)
                return tl::unexpected (result.error());
            return std::any (std::move (*result));
        }
        else
            return std::any (std::forward<Result> (result));
    }

    // The key and the cast come from the same Command, so the any_cast cannot meet another type as
    // long as the handler is reached through the table.
    template <typename Command>
    std::pair<const std::type_index, Handler> entry()
    {
        return { std::type_index (typeid (Command)), [] (Pal::Device& device, AppSpace& space, const std::any& command) -> ada::Result<std::any> {
                    const auto& typed = std::any_cast<const Command&> (command);
                    if constexpr (std::is_void_v<decltype (handle (device, space, typed))>)
                    {
                        // A void call cannot be passed to wrap as an argument, so a handler such
                        // as the one for SetMixerLevel is run here and answered with an empty any.
                        handle (device, space, typed);
                        return std::any {};
                    }
                    else
                        return wrap (handle (device, space, typed));
                } };
    }

    // A command needs both an overload of handle and an entry here; without the entry it is
    // answered with NotImplemented.
    const std::unordered_map<std::type_index, Handler> commandHandlers {
        entry<commands::GetAppSpaceMember>(),
        entry<commands::SetAppSpaceMember>(),
        entry<commands::GetAppSpaceMemberNames>(),
        entry<commands::GetBufferSize>(),
        entry<commands::SetBufferSize>(),
        entry<commands::GetMixerLevel>(),
        entry<commands::SetMixerLevel>(),
        entry<commands::ReadSegment>(),
        entry<commands::GetSystemSerialNumber>(),
    };
} // namespace

ada::Result<std::any> handle (Pal::Device& device, AppSpace& appSpace, const std::any& command)
{
    if (! command.has_value())
        return ada::makeError (ada::NotImplemented ("command not handled"));

    // The match is on the exact stored type: a pointer to a command or a type derived from one is
    // not found.
    const auto found = commandHandlers.find (std::type_index (command.type()));
    if (found == commandHandlers.end())
        return ada::makeError (ada::NotImplemented ("command not handled"));

    return found->second (device, appSpace, command);
}

ada::Result<std::string> handle (Pal::Device&, AppSpace& appSpace, const commands::GetAppSpaceMember& command)
{
    // Checked here although getValue checks too, so that the caller gets
    // AppSpaceMemberDoesNotExist and not the general error.
    if (! appSpace.findMember (command.member))
        return ada::makeError (AppSpaceMemberDoesNotExist (command.member));

    const auto value = appSpace.getValue (command.member, command.indices.value_or (appspace::Indices {}));
    if (! value)
        return tl::unexpected (value.error());

    // Written over several lines with up to 15 decimal places. An index outside the member gives a
    // void value, which comes out as null.
    return juce::JSON::toString (*value, false, 15).toStdString();
}

ada::Result<void> handle (Pal::Device&, AppSpace& appSpace, const commands::SetAppSpaceMember& command)
{
    if (! appSpace.findMember (command.member))
        return ada::makeError (AppSpaceMemberDoesNotExist (command.member));

    // Any JSON value, not only an object or a list: "1" sets a number. Nothing may follow it.
    const auto value = parseJsonValue (command.value);
    // A literal null parses to a void value, so it is refused just like malformed text.
    if (! value || value->isVoid())
        return ada::makeError (ada::Exception ("value is not valid JSON"));

    if (auto result = appSpace.setValue (command.member, *value, command.indices.value_or (appspace::Indices {})); ! result)
        return result;

    // The write has happened; a device that cannot save it is no reason to report a failure.
    if (command.saveToFlash)
        (void) appSpace.saveToFlash();

    return {};
}

// No access policy is applied: write-only members are listed too, although reading them gives an
// error.
std::vector<std::string> handle (Pal::Device&, AppSpace& appSpace, const commands::GetAppSpaceMemberNames&)
{
    std::vector<std::string> names;
    for (const auto& [name, member] : appSpace.getSchema().members)
        names.push_back (name);
    return names;
}

std::uint32_t handle (Pal::Device& device, AppSpace&, const commands::GetBufferSize&)
{
    return device.getBufferSize();
}

// Both limits are inclusive: with a range of 64 to 1024, the sizes 64 and 1024 are accepted and 63
// is refused.
ada::Result<void> handle (Pal::Device& device, AppSpace&, const commands::SetBufferSize& command)
{
    if (command.bufferSize < device.getMinBufferSize())
        return ada::makeError (ada::Exception ("requested buffer size is smaller than device can support"));
    if (command.bufferSize > device.getMaxBufferSize())
        return ada::makeError (ada::Exception ("requested buffer size is larger than device can support"));

    device.setBufferSize (command.bufferSize);
    return {};
}

utils::Level handle (Pal::Device& device, AppSpace&, const commands::GetMixerLevel& command)
{
    // Starts at zero, so a call that fills nothing in reads as silence.
    float gain = 0.0f;
    device.getMixerGains (command.input, command.mix, &gain, 1);
    return utils::Level (gain);
}

void handle (Pal::Device& device, AppSpace&, const commands::SetMixerLevel& command)
{
    const float gain = command.level.getGain();
    device.setMixerGains (command.input, command.mix, &gain, 1);
}
// Returns the whole segment; an unknown name or a short read comes back as an error, never as
// partial bytes.
ada::Result<std::vector<std::uint8_t>> handle (Pal::Device& device, AppSpace&, const commands::ReadSegment& command)
{
    return FirmwareSegment (&device, command.segment).download();
}

// A serial number that cannot be read becomes an error, so the caller never has to tell a real
// number from a placeholder.
ada::Result<std::uint32_t> handle (Pal::Device& device, AppSpace&, const commands::GetSystemSerialNumber&)
{
    if (const auto serial = readSystemSerialNumber (device))
        return *serial;

    return ada::makeError (ada::Exception ("the device did not tell its system serial number"));
}
} // namespace tavik::commandHandler
