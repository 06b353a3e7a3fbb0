#include <kestrane/widgets/MemoryImages.h>
#include <orbisel/EmbeddedResources.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <catch2/catch.hpp>

#include <cstring>
#include <functional>
#include <map>
#include <string>

using namespace orbisel;

namespace
{
bool endsWith (const char* text, const char* suffix)
{
    const auto length = std::strlen (text), suffixLength = std::strlen (suffix);
    return length >= suffixLength && std::strcmp (text + length - suffixLength, suffix) == 0;
}

std::unique_ptr<juce::XmlElement> parseSvg (const resources::EmbeddedResource& resource)
{
    return juce::XmlDocument::parse (juce::String::fromUTF8 (resource.data, resource.size));
}

/** The icon drawn in `colour` into a transparent square, as the look and feel recolours it. */
juce::Image renderRecoloured (const juce::XmlElement& svg, juce::Colour colour, int size)
{
    auto drawable = juce::Drawable::createFromSVG (svg);
    drawable->replaceColour (juce::Colours::black, colour);

    juce::Image image (juce::Image::ARGB, size, size, true);
    juce::Graphics g (image);
    drawable->drawWithin (g, { 0.0f, 0.0f, static_cast<float> (size), static_cast<float> (size) }, juce::RectanglePlacement::centred, 1.0f);
    return image;
}
} // namespace

TEST_CASE ("Every icon is an SVG drawn in opaque black on its view box, so one colour replaces all of it")
{
    // The view boxes the look and feel lays the icons out by.
    const std::map<std::string, std::string> viewBoxes {
        { "autogain_svg", "0 0 141.73 141.73" },
        { "close_svg", "0 0 13 13" },
        { "dropdownarrow_svg", "0 0 15 15" },
        { "enhanceedit_svg", "0 0 29 21" },
        { "enhance_svg", "0 0 238 213" },
        { "kestranelogo_svg", "0 0 2537 466" },
        { "micmute_svg", "0 0 500 500" },
        { "phantompower_svg", "0 0 36 21" },
        { "reset_svg", "0 0 71 71" },
        { "tick_svg", "0 0 12 12" },
        { "updating_svg", "0 0 60 60" },
    };

    int icons = 0;

    for (const auto& resource : resources::embeddedResources)
    {
        if (! endsWith (resource.name, "_svg"))
            continue;

        INFO (resource.name);
        ++icons;
        const auto svg = parseSvg (resource);
        REQUIRE (svg != nullptr);
        CHECK (svg->hasTagName ("svg"));

        if (const auto box = viewBoxes.find (resource.name); box != viewBoxes.end())
            CHECK (svg->getStringAttribute ("viewBox") == juce::String (box->second));

        // Every painted colour is opaque black.
        std::function<void (const juce::XmlElement&)> checkColours = [&] (const juce::XmlElement& element) {
            for (const auto* attribute : { "fill", "stroke" })
                if (element.hasAttribute (attribute))
                    CHECK (juce::StringArray { "#000000", "none" }.contains (element.getStringAttribute (attribute)));

            for (const auto* child : element.getChildIterator())
                checkColours (*child);
        };
        checkColours (*svg);

        const auto drawable = juce::Drawable::createFromSVG (*svg);
        REQUIRE (drawable != nullptr);
        CHECK (! drawable->getDrawableBounds().isEmpty());

        // Recoloured, nothing black is left and something is drawn.
        const auto image = renderRecoloured (*svg, juce::Colours::red, 64);
        int painted = 0, notRed = 0;

        for (int y = 0; y < image.getHeight(); ++y)
        {
            for (int x = 0; x < image.getWidth(); ++x)
            {
                const auto pixel = image.getPixelAt (x, y);

                if (pixel.getAlpha() < 200)
                    continue;

                ++painted;
                if (pixel.getRed() < 200 || pixel.getGreen() > 40 || pixel.getBlue() > 40)
                    ++notRed;
            }
        }

        CHECK (painted > 20);
        CHECK (notRed == 0);
    }

    CHECK (icons == 20);
}

TEST_CASE ("Every picture is a PNG the framework loads, each under 300 kB")
{
    struct Picture
    {
        const char* name;
        int width, height;
    };

    const auto picture = GENERATE (Picture { "noisedark_png", 256, 256 },
                                   Picture { "noiselight_png", 256, 256 },
                                   Picture { "trayicon_png", 32, 32 },
                                   Picture { "orbiselone_png", 720, 600 },
                                   Picture { "orbiseltwo_png", 960, 600 },
                                   Picture { "orbiseltwomarked_png", 960, 600 });
    INFO (picture.name);

    int size = 0;
    const auto* data = resources::findEmbeddedResource (picture.name, size);
    REQUIRE (data != nullptr);
    CHECK (size < 300 * 1024);
    CHECK (std::memcmp (data, "\x89PNG\r\n\x1a\n", 8) == 0);

    const auto image = juce::ImageFileFormat::loadFrom (data, static_cast<std::size_t> (size));
    REQUIRE (image.isValid());
    CHECK (image.getWidth() == picture.width);
    CHECK (image.getHeight() == picture.height);
}

TEST_CASE ("Every font loads as a typeface of its family and draws its language's text")
{
    struct Font
    {
        const char* name;
        const char* family;
        const char* style;
        const char* sample;
    };

    const auto font = GENERATE (Font { "NunitoSansBold_ttf", "Nunito Sans", "Bold", "Willkommen bei Orbisel Hub" },
                                Font { "NunitoSansRegular_ttf", "Nunito Sans", "Regular", "Réglages" },
                                Font { "NotoSansJPBold_otf", "Noto Sans CJK JP", "Bold", "設定" },
                                Font { "NotoSansJPRegular_otf", "Noto Sans CJK JP", "Regular", "ミュート" },
                                Font { "NotoSansKRBold_otf", "Noto Sans CJK KR", "Bold", "설정" },
                                Font { "NotoSansKRRegular_otf", "Noto Sans CJK KR", "Regular", "음소거" },
                                Font { "NotoSansSCBold_otf", "Noto Sans CJK SC", "Bold", "设置" },
                                Font { "NotoSansSCRegular_otf", "Noto Sans CJK SC", "Regular", "静音" });
    INFO (font.name);

    int size = 0;
    const auto* data = resources::findEmbeddedResource (font.name, size);
    REQUIRE (data != nullptr);

    const auto typeface = juce::Typeface::createSystemTypefaceFor (data, static_cast<std::size_t> (size));
    REQUIRE (typeface != nullptr);
    CHECK (typeface->getName().startsWith (font.family));
    CHECK (typeface->getStyle() == font.style);

    juce::Path outline;
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (juce::Font (typeface).withHeight (20.0f), juce::CharPointer_UTF8 (font.sample), 0.0f, 20.0f);
    glyphs.createPath (outline);
    CHECK (! outline.isEmpty());
}

// Not run by default: draws every icon and picture into one PNG for a person to look at.
// app-tests "[.sheet]" with KESTRANE_RESOURCE_SHEET=/path/to/sheet.png
TEST_CASE ("Contact sheet of the embedded artwork", "[.sheet]")
{
    const auto path = juce::SystemStats::getEnvironmentVariable ("KESTRANE_RESOURCE_SHEET", {});
    REQUIRE (path.isNotEmpty());

    constexpr int cell = 120;
    juce::Image sheet (juce::Image::RGB, cell * 7, cell * 3 + 220, true);
    juce::Graphics g (sheet);
    g.fillAll (juce::Colour (0xffe6e8ec));
    g.setFont (11.0f);
    int index = 0;

    for (const auto& resource : resources::embeddedResources)
    {
        if (! endsWith (resource.name, "_svg"))
            continue;

        const auto x = (index % 7) * cell, y = (index / 7) * cell;
        ++index;
        const auto svg = parseSvg (resource);
        auto drawable = juce::Drawable::createFromSVG (*svg);
        drawable->replaceColour (juce::Colours::black, juce::Colour (0xff202124));
        drawable->drawWithin (g, juce::Rectangle<int> (x + 10, y + 10, cell - 20, cell - 36).toFloat(), juce::RectanglePlacement::centred, 1.0f);
        g.setColour (juce::Colours::black);
        g.drawText (resource.name, x, y + cell - 24, cell, 20, juce::Justification::centred);
    }

    int x = 0;
    for (const auto* name : { "orbiselone_png", "orbiseltwo_png", "orbiseltwomarked_png", "trayicon_png" })
    {
        int size = 0;
        const auto* data = resources::findEmbeddedResource (name, size);
        const auto image = juce::ImageFileFormat::loadFrom (data, static_cast<std::size_t> (size));
        const auto width = image.getWidth() / 4;
        g.drawImageWithin (image, x, cell * 3 + 10, width, 200, juce::RectanglePlacement::centred);
        x += width + 10;
    }

    juce::File (path).deleteFile();
    juce::FileOutputStream out ((juce::File (path)));
    REQUIRE (juce::PNGImageFormat().writeImageToStream (sheet, out));
}

TEST_CASE ("A picture from memory is decoded once and shared while anything holds it, also across other pictures' decoding")
{
    using resources::noiselight_png;
    using resources::noiselight_pngSize;
    using resources::trayicon_png;
    using resources::trayicon_pngSize;

    const auto held = kestrane::getImageFromMemory (trayicon_png, trayicon_pngSize);
    REQUIRE (held.isValid());
    CHECK (held.getWidth() == 32);

    // One picture: the same pixels for every caller.
    CHECK (kestrane::getImageFromMemory (trayicon_png, trayicon_pngSize) == held);

    // Decoding another lets go only of pictures nobody holds.
    CHECK (kestrane::getImageFromMemory (noiselight_png, noiselight_pngSize).isValid());
    CHECK (kestrane::getImageFromMemory (trayicon_png, trayicon_pngSize) == held);

    const char notAPicture[] = "not a picture";
    CHECK_FALSE (kestrane::getImageFromMemory (notAPicture, static_cast<int> (sizeof (notAPicture))).isValid());
}
