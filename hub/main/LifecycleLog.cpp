/*
 * Writes start-up and shut-down steps to stderr, but only when the environment asked for it at
 * construction. The switch is read once, and both explicit steps and the model's language callback
 * pass through the same `step`.
 */
#include "LifecycleLog.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace orbisel
{
namespace
{
    bool isLogRequested()
    {
        const char* value = std::getenv ("ORBISEL_LIFECYCLE_LOG");
        // Only the exact text "1" counts: "true", "01" and an empty value leave the log off.
        return value != nullptr && std::strcmp (value, "1") == 0;
    }
} // namespace

LifecycleLog::LifecycleLog (const Model& modelToWatch)
    : model (modelToWatch)
    , enabled (isLogRequested())
{
    if (enabled)
        model.addListener (this);

    // The application object is being built: what follows may wait for the devices.
    step ("starting");
}

LifecycleLog::~LifecycleLog()
{
    model.removeListener (this);
}

void LifecycleLog::step (const char* text) const
{
    if (enabled)
    {
        std::fprintf (stderr, "lifecycle: %s\n", text);
        std::fflush (stderr);
    }
}

void LifecycleLog::languageChanged()
{
    step ("language written");
}
} // namespace orbisel
