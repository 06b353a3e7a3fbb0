#include "kestrane/widgets/MemoryImages.h"

#include <juce_events/juce_events.h>

#include <map>

namespace kestrane
{
namespace
{
    /** Decoded pictures by the address of their data; let go (and with them their pixels) at
        shutdown, with the framework's other singletons. */
    class DecodedImages : public juce::DeletedAtShutdown
    {
    public:
        ~DecodedImages() override
        {
            clearSingletonInstance();
        }

        juce::Image get (const void* data, int size)
        {
            const auto found = images.find (data);

            if (found != images.end())
                return found->second;

            // Only this map holds them: nothing shows them any more.
            for (auto it = images.begin(); it != images.end();)
                it = it->second.getReferenceCount() <= 1 ? images.erase (it) : std::next (it);

            auto image = juce::ImageFileFormat::loadFrom (data, static_cast<size_t> (juce::jmax (0, size)));

            if (image.isValid())
                images[data] = image;

            return image;
        }

        JUCE_DECLARE_SINGLETON (DecodedImages, false)

    private:
        std::map<const void*, juce::Image> images;
    };

    JUCE_IMPLEMENT_SINGLETON (DecodedImages)
} // namespace

juce::Image getImageFromMemory (const void* data, int size)
{
    return DecodedImages::getInstance()->get (data, size);
}
} // namespace kestrane
