#pragma once

#include <orbisel/base-components/ComboBox.h>

namespace orbisel
{
/** The drop-down of the factory enhance presets, "Radio", "Clean", "Warm" and "Bright" in
    preset order, as named in every language; item ids are the preset index plus 1. Its owner
    selects the role's preset and acts on changes. */
class EnhancePresetsDropdown : public ComboBox
{
public:
    EnhancePresetsDropdown();
};
} // namespace orbisel
