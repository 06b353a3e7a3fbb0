/*
 * Supplies the regular and bold typefaces for a language from font data built into the program. A
 * language is first mapped to a script, and EmbeddedTypefaces then makes that script's pair of
 * faces once and hands out the same pair afterwards. Scripts that are never asked for cost no font
 * loading.
 */
#include "orbisel/main-window/LookAndFeel.h"

#include <orbisel/EmbeddedResources.h>

namespace orbisel
{
namespace
{
    enum class Script
    {
        latin,
        chinese,
        japanese,
        korean,
    };

    Script scriptOf (Language language)
    {
        switch (language)
        {
            case Language::chinese:
                return Script::chinese;
            case Language::japanese:
                return Script::japanese;
            case Language::korean:
                return Script::korean;
            // A language without its own case here uses the Latin faces, and usesCjkTypefaces then
            // answers false for it.
            default:
                return Script::latin;
        }
    }

    juce::Typeface::Ptr makeTypeface (const char* data, int size)
    {
        return juce::Typeface::createSystemTypefaceFor (data, static_cast<size_t> (size));
    }

    /** The typefaces made so far, made on first use and kept until the framework shuts down
        (the embedded data they read lives as long as the program). Message thread. */
    class EmbeddedTypefaces : public juce::DeletedAtShutdown
    {
    public:
        ~EmbeddedTypefaces() override
        {
            clearSingletonInstance();
        }

        std::pair<juce::Typeface::Ptr, juce::Typeface::Ptr> get (Script script)
        {
            // The script's enum value is the index, so the array's size of 4 has to grow with any
            // new script.
            auto& faces = made[static_cast<size_t> (script)];

            // The regular face stands for the pair: while it is null, both faces are made again on
            // the next call.
            if (faces.first == nullptr)
                faces = make (script);

            return faces;
        }

        // This form creates the instance without taking a lock, which is why calls have to stay on
        // the message thread.
        JUCE_DECLARE_SINGLETON_SINGLETHREADED_MINIMAL (EmbeddedTypefaces)

    private:
        static std::pair<juce::Typeface::Ptr, juce::Typeface::Ptr> make (Script script)
        {
            using namespace resources;

            switch (script)
            {
                case Script::chinese:
                    return { makeTypeface (NotoSansSCRegular_otf, NotoSansSCRegular_otfSize), makeTypeface (NotoSansSCBold_otf, NotoSansSCBold_otfSize) };
                case Script::japanese:
                    return { makeTypeface (NotoSansJPRegular_otf, NotoSansJPRegular_otfSize), makeTypeface (NotoSansJPBold_otf, NotoSansJPBold_otfSize) };
                case Script::korean:
                    return { makeTypeface (NotoSansKRRegular_otf, NotoSansKRRegular_otfSize), makeTypeface (NotoSansKRBold_otf, NotoSansKRBold_otfSize) };
                // Latin leaves the switch for the return below it, so the function has a result
                // for every path.
                case Script::latin:
                    break;
            }

            return { makeTypeface (NunitoSansRegular_ttf, NunitoSansRegular_ttfSize), makeTypeface (NunitoSansBold_ttf, NunitoSansBold_ttfSize) };
        }

        std::array<std::pair<juce::Typeface::Ptr, juce::Typeface::Ptr>, 4> made;
    };

    JUCE_IMPLEMENT_SINGLETON (EmbeddedTypefaces)
} // namespace

juce::Typeface::Ptr getRegularTypeface (Language language)
{
    // Asking for one weight loads both, so a later call for the bold face finds it ready.
    return EmbeddedTypefaces::getInstance()->get (scriptOf (language)).first;
}

juce::Typeface::Ptr getBoldTypeface (Language language)
{
    return EmbeddedTypefaces::getInstance()->get (scriptOf (language)).second;
}

bool usesCjkTypefaces (Language language)
{
    return scriptOf (language) != Script::latin;
}
} // namespace orbisel
