#pragma once

// The level type of the device library. Until that library's own header is in the tree this
// provides the part of it the widgets use, with the same names and behaviour.
#if __has_include(<utils/Level.h>)
    #include <utils/Level.h>
#else
namespace utils
{
/** A gain held linearly: 1 is unity, 0 silence. Stored as given, without checks. */
class Level
{
public:
    Level() = default;
    explicit Level (float linearGain) : gain (linearGain) {}

    float getGain() const { return gain; }

private:
    float gain = 0.0f;
};

inline bool operator== (const Level& a, const Level& b) { return a.getGain() == b.getGain(); }
inline bool operator< (const Level& a, const Level& b) { return a.getGain() < b.getGain(); }

/** False when either gain is not a number. */
inline bool operator>= (const Level& a, const Level& b) { return a.getGain() >= b.getGain(); }
} // namespace utils
#endif
