#pragma once

#include "kestrane/e2e/Messages.h"

#include <optional>

namespace kestrane::e2e
{
/** A source of remote commands. */
class CommandHandler
{
public:
    virtual ~CommandHandler() = default;

    /** The reply to a command of this handler's own, or nothing when the type is not its own. */
    virtual std::optional<Response> handle (const Command& command) = 0;
};
} // namespace kestrane::e2e
