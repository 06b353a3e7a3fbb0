/*
 * Builds the panel with its header button, passing ownership to the base class.
 */
#include "test/StubComponents.h"

#include <orbisel/widgets/Button.h>

namespace test
{
StubPanel::StubPanel()
{
    setHeaderButton (std::make_unique<orbisel::PushButton>());
}
} // namespace test
