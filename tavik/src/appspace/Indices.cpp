/*
 * Converts between multi-dimensional array indices and one flat row-major position, where the last
 * dimension varies fastest. Products of dimensions are formed in 64 bits and clamped to the 32-bit
 * maximum, and the listing of all index tuples takes its length from the same element count.
 */
#include "tavik/appspace/Indices.h"

#include <cstddef>
#include <limits>

namespace tavik::appspace
{
namespace
{
    std::uint64_t productAfter (const std::vector<std::uint32_t>& shape, std::size_t k)
    {
        std::uint64_t product = 1;

        for (auto i = k + 1; i < shape.size(); ++i)
        {
            product *= shape[i];

            if (product > std::numeric_limits<std::uint32_t>::max())
                return std::numeric_limits<std::uint32_t>::max();
        }

        return product;
    }
} // namespace

std::int32_t getFlatIndex (const std::vector<std::uint32_t>& indices, const std::vector<std::uint32_t>& shape)
{
    std::uint64_t flat = 0;

    // Each index is weighted by the product of the dimensions after it: {1, 2} in shape {3, 4}
    // gives 1 * 4 + 2 * 1 = 6. Fewer indices than dimensions address the start of a sub-array, so
    // {1} gives 4.
    for (std::size_t k = 0; k < indices.size(); ++k)
        flat += (std::uint64_t) indices[k] * productAfter (shape, k);

    return (std::int32_t) (std::uint32_t) flat;
}

std::uint32_t getElementCount (const std::vector<std::uint32_t>& shape)
{
    if (shape.empty())
        return 0;

    std::uint64_t product = 1;

    for (auto dimension : shape)
    {
        product *= dimension;

        if (product > std::numeric_limits<std::uint32_t>::max())
            return std::numeric_limits<std::uint32_t>::max();
    }

    return (std::uint32_t) product;
}

std::vector<std::vector<std::uint32_t>> getAllIndices (const std::vector<std::uint32_t>& shape)
{
    const auto count = getElementCount (shape);

    std::vector<std::vector<std::uint32_t>> all;
    all.reserve (count);

    // An odometer: the last index runs fastest.
    std::vector<std::uint32_t> current (shape.size(), 0);

    for (std::uint32_t i = 0; i < count; ++i)
    {
        all.push_back (current);

        for (auto k = shape.size(); k-- > 0;)
        {
            // A wheel that reaches its dimension wraps to zero and carries into the one before it:
            // in shape {2, 2}, {0, 1} becomes {1, 0}.
            if (++current[k] < shape[k])
                break;

            current[k] = 0;
        }
    }

    return all;
}
} // namespace tavik::appspace
