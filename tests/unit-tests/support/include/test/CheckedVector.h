#pragma once

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace test
{
/** A result under examination that assertions index directly. Indexing past its end throws
    instead of reading beyond it, so the assertion doing it fails (the framework reports the
    exception as that assertion's failure) and ends its pass. */
template <typename T>
class CheckedVector
{
public:
    explicit CheckedVector (std::vector<T> elementsToUse)
        : elements (std::move (elementsToUse))
    {
    }

    std::size_t size() const noexcept
    {
        return elements.size();
    }

    const T& operator[] (std::size_t index) const
    {
        if (index >= elements.size())
            throw std::out_of_range ("element " + std::to_string (index) + " asked of a result of " + std::to_string (elements.size()));

        return elements[index];
    }

private:
    std::vector<T> elements;
};
} // namespace test
