#include <orbisel/EmbeddedResources.h>
#include <orbisel/ModelConstants.h>

#include <catch2/catch.hpp>

#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <vector>

using namespace orbisel;

namespace
{
std::uint32_t readLittleEndian32 (const char* data, int offset)
{
    std::uint32_t value = 0;

    for (int i = 3; i >= 0; --i)
        value = (value << 8) | static_cast<std::uint8_t> (data[offset + i]);

    return value;
}

/** Another name with the same hash: raising one character by 1 and lowering the next by 31
    leaves h * 31 + c unchanged. */
std::string collidingName (std::string name)
{
    name[0] = static_cast<char> (name[0] + 1);
    name[1] = static_cast<char> (name[1] - 31);
    return name;
}
} // namespace

TEST_CASE ("The resource table holds the 51 resources in their order, with distinct hashes")
{
    const std::vector<std::string> expected {
        "NunitoSansBold_ttf", "NunitoSansRegular_ttf", "NotoSansJPBold_otf", "NotoSansJPRegular_otf", "NotoSansKRBold_otf", "NotoSansKRRegular_otf", "NotoSansSCBold_otf", "NotoSansSCRegular_otf", "autogain_svg", "close_svg", "dropdownarrow_svg", "enhance_svg", "enhanceedit_svg", "hamburgermenu_svg", "headphonesmuted_svg", "headphones_svg", "micmute_svg", "mixerchannelmute_svg", "monitormute_svg", "monitor_svg", "phantompower_svg", "reset_svg", "speakermute_svg", "speaker_svg", "tick_svg", "updating_svg", "kestranelogo_svg", "noisedark_png", "noiselight_png", "trayicon_png", "orbiselhublogo_svg", "orbiselone_png", "orbiseltwomarked_png", "orbiseltwo_png", "brazilianportuguese_strings", "chinese_strings", "czech_strings", "dutch_strings", "finnish_strings", "french_strings", "german_strings", "italian_strings", "japanese_strings", "korean_strings", "polish_strings", "portuguese_strings", "spanish_strings", "swedish_strings", "ob1firmware_bin", "ob2firmware_bin", "dsa_pub_pem"
    };

    std::vector<std::string> names;
    std::set<std::uint32_t> hashes;

    for (const auto& resource : resources::embeddedResources)
    {
        names.emplace_back (resource.name);
        hashes.insert (resources::hashResourceName (resource.name));
        CHECK (resource.nameHash == resources::hashResourceName (resource.name));
    }

    CHECK (names == expected);
    CHECK (hashes.size() == 51);

    // The generated names reach the same bytes as the table.
    CHECK (resources::trayicon_png == resources::embeddedResources[29].data);
    CHECK (resources::trayicon_pngSize == resources::embeddedResources[29].size);
}

TEST_CASE ("Every embedded resource is found by its name, with a zero byte after its bytes")
{
    for (const auto& resource : resources::embeddedResources)
    {
        INFO (resource.name);
        int size = -1;
        CHECK (resources::findEmbeddedResource (resource.name, size) == resource.data);
        CHECK (size == resource.size);
        CHECK (size > 0);
        CHECK (resource.data[resource.size] == 0);
    }
}

TEST_CASE ("Names that are not a resource's generated name find nothing")
{
    const auto name = GENERATE (as<std::string> {}, "", "tray-icon.png", "dsa_pub.pem", "DSA_PUB_PEM", "dsa_pub_pem ");

    int size = -1;
    CHECK (resources::findEmbeddedResource (name.c_str(), size) == nullptr);
    CHECK (size == 0);

    size = -1;
    CHECK (resources::findEmbeddedResource (nullptr, size) == nullptr);
    CHECK (size == 0);
}

TEST_CASE ("A name that only shares a resource's hash is refused")
{
    for (const auto& resource : resources::embeddedResources)
    {
        const auto impostor = collidingName (resource.name);
        INFO (resource.name << " and " << impostor);
        REQUIRE (resources::hashResourceName (impostor.c_str()) == resources::hashResourceName (resource.name));
        REQUIRE (impostor != resource.name);

        int size = -1;
        CHECK (resources::findEmbeddedResource (impostor.c_str(), size) == nullptr);
        CHECK (size == 0);
    }
}

TEST_CASE ("The firmware images are the models' and carry the version the application expects")
{
    struct Image
    {
        const char* name;
        int size;
        std::uint32_t productId;
    };

    const auto image = GENERATE (Image { "ob1firmware_bin", 166400, 0x8216 }, Image { "ob2firmware_bin", 215296, 0x8217 });
    INFO (image.name);

    int size = 0;
    const auto* data = resources::findEmbeddedResource (image.name, size);
    REQUIRE (data != nullptr);
    CHECK (size == image.size);
    CHECK (std::memcmp (data, "OBFW", 4) == 0);
    CHECK (readLittleEndian32 (data, 8) == image.productId);
    CHECK (readLittleEndian32 (data, 12) == static_cast<std::uint32_t> (image.size));
    CHECK (juce::String (data + 20) == firmwareConstant::embeddedFirmwareVersion);
    CHECK (firmwareConstant::embeddedFirmwareVersion == "1.1.1769.0");
}

TEST_CASE ("The update signature key is the text of a PEM public key")
{
    int size = 0;
    const auto* data = resources::findEmbeddedResource ("dsa_pub_pem", size);
    REQUIRE (data != nullptr);
    CHECK (data == resources::dsa_pub_pem);
    CHECK (size == resources::dsa_pub_pemSize);
    CHECK (static_cast<int> (std::strlen (data)) == size);

    const juce::String text (data);
    CHECK (text.startsWith ("-----BEGIN PUBLIC KEY-----\n"));
    CHECK (text.endsWith ("-----END PUBLIC KEY-----\n"));
}
