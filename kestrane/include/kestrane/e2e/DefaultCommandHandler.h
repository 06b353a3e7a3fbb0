#pragma once

#include "kestrane/e2e/CommandHandler.h"

namespace kestrane::e2e
{
/** The built-in commands: find components in the application's windows and drive them. */
class DefaultCommandHandler : public CommandHandler
{
public:
    std::optional<Response> handle (const Command& command) override;
};
} // namespace kestrane::e2e
