#pragma once

// A fuzzer's input read front to back; past its end every byte reads as 0.

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace fuzzing
{
class Input
{
public:
    Input (const std::uint8_t* bytes, std::size_t count)
        : data (bytes)
        , size (count)
    {
    }

    // The next `width` bytes (at most 4) as a little-endian number.
    std::uint32_t take (int width)
    {
        std::uint32_t value = 0;
        for (int i = 0; i < width; ++i)
            value |= static_cast<std::uint32_t> (position < size ? data[position++] : 0) << (8 * i);
        return value;
    }

    void fill (std::uint8_t* target, std::size_t count)
    {
        const auto available = std::min (count, size - position);
        std::copy_n (data + position, available, target);
        std::fill_n (target + available, count - available, std::uint8_t { 0 });
        position += available;
    }

    std::size_t left() const
    {
        return size - position;
    }

private:
    const std::uint8_t* data;
    std::size_t size, position = 0;
};
} // namespace fuzzing
