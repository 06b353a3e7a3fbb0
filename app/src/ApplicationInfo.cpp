/*
 * Returns the name and version that the build supplies as macros.
 */
#include "orbisel/ApplicationInfo.h"

namespace orbisel
{
const char* getApplicationName() noexcept
{
    return ORBISEL_APPLICATION_NAME;
}

const char* getApplicationVersion() noexcept
{
    return ORBISEL_APPLICATION_VERSION;
}
} // namespace orbisel
