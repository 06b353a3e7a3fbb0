#include "orbisel/EmbeddedResources.h"

#include <cstring>

namespace orbisel::resources
{
const char* findEmbeddedResource (const char* resourceNameUtf8, int& dataSizeInBytes) noexcept
{
    dataSizeInBytes = 0;

    if (resourceNameUtf8 == nullptr || *resourceNameUtf8 == 0)
        return nullptr;

    const auto hash = hashResourceName (resourceNameUtf8);

    for (const auto& resource : embeddedResources)
    {
        if (resource.nameHash != hash)
            continue;

        // The hash only selects: a name that merely shares a resource's hash is not that resource.
        if (std::strcmp (resource.name, resourceNameUtf8) != 0)
            return nullptr;

        dataSizeInBytes = resource.size;
        return resource.data;
    }

    return nullptr;
}
} // namespace orbisel::resources
