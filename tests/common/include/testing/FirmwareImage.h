#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace testing
{
/** A firmware image in the layout of our images (resources/README.md): a 64-byte
    little-endian header (magic "OBFW", layout 1, product id, size, zlib's CRC-32 of the
    payload, the version text), then payload bytes. Tests that need an image the device
    refuses change it afterwards. */
inline std::vector<std::byte> makeFirmwareImage (std::uint32_t productId, std::uint32_t size, const std::string& version)
{
    constexpr std::size_t headerSize = 64;
    std::vector<std::byte> image (std::max<std::size_t> (size, headerSize));

    for (std::size_t i = headerSize; i < image.size(); ++i)
        image[i] = static_cast<std::byte> ((i * 7919u + productId) >> 3);

    const auto put = [&image] (std::size_t at, std::uint32_t value) {
        for (std::size_t b = 0; b < 4; ++b)
            image[at + b] = static_cast<std::byte> (value >> (8 * b));
    };

    std::array<std::uint32_t, 256> table {};

    for (std::uint32_t i = 0; i < 256; ++i)
    {
        auto c = i;

        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;

        table[i] = c;
    }

    std::uint32_t crc = 0xFFFFFFFFu;

    for (std::size_t i = headerSize; i < image.size(); ++i)
        crc = (crc >> 8) ^ table[(crc ^ static_cast<std::uint32_t> (image[i])) & 0xFF];

    image[0] = std::byte { 'O' };
    image[1] = std::byte { 'B' };
    image[2] = std::byte { 'F' };
    image[3] = std::byte { 'W' };
    put (4, 1);
    put (8, productId);
    put (12, static_cast<std::uint32_t> (image.size()));
    put (16, ~crc);

    for (std::size_t i = 0; i < version.size() && i < 31; ++i)
        image[20 + i] = static_cast<std::byte> (version[i]);

    return image;
}
} // namespace testing
