#pragma once

#include <cstdint>
#include <vector>

// Index arithmetic over array shapes, outermost dimension first.
namespace tavik::appspace
{
/** Σ index[k] × the product of the dimensions after k; counts innermost elements. For the
    shape [2, 3], [1, 2] gives 5 and [1] gives 3; an index past the shape's last dimension
    counts singly. */
std::int32_t getFlatIndex (const std::vector<std::uint32_t>& indices, const std::vector<std::uint32_t>& shape);

/** Every full index list of the shape in row-major order (the last index runs fastest);
    none for an empty shape or one with a zero dimension. */
std::vector<std::vector<std::uint32_t>> getAllIndices (const std::vector<std::uint32_t>& shape);

/** The product of the dimensions; 0 for an empty shape. */
std::uint32_t getElementCount (const std::vector<std::uint32_t>& shape);
} // namespace tavik::appspace
