#include "orbisel/preamp/EnhancePresetsDropdown.h"

#include <orbisel/main-window/Painters.h>

#include <orbisel/EnhancePresets.h>

namespace orbisel
{
EnhancePresetsDropdown::EnhancePresetsDropdown()
{
    setIcon (getDropDownArrowIconSvg());
    setPadding ({ 5, 5, 5, 5 });
    setStyle (Button::Style::push);

    // Preset names are product names: the same in every language.
    int itemId = 0;

    for (const auto& preset : enhance::getFactoryPresets())
    {
        juce::PopupMenu::Item item { preset.name };
        item.itemID = ++itemId;
        addItem (item);
    }
}
} // namespace orbisel
