/*
 * Supplies the real platform system factory to the general create overload.
 */
#include "ada/Ada.h"

#include <Pal/System.h>

namespace ada
{
std::shared_ptr<Ada> Ada::create (std::unique_ptr<DeviceSupport> support)
{
    return create (std::move (support), &Pal::System::createSystem);
}
} // namespace ada
