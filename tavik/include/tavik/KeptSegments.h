#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Pal
{
class Device;
}

namespace tavik
{
/** Keeps, where a later start of the program finds them, the contents a rewrite of a device's
    segment is about to write, from before the rewrite erases the segment until the contents
    are written: a rewrite cut off in between (a crash, a kill, a power cut, an unplugged
    cable) loses nothing of what the segment held. A device is known by its system serial
    number word, which no segment write changes (the serial number text lives in a segment).

    Called on the devices' workers, for several devices at a time. */
class SegmentKeeper
{
public:
    virtual ~SegmentKeeper() = default;

    /** False when the contents could not be kept: the rewrite then leaves the segment alone. */
    virtual bool keep (std::uint32_t device, const std::string& segment, const std::vector<std::uint8_t>& contents) = 0;

    /** The contents are in the segment, or it was never erased: nothing more to keep. */
    virtual void forget (std::uint32_t device, const std::string& segment) = 0;

    /** What is kept for the device, by segment name. */
    virtual std::map<std::string, std::vector<std::uint8_t>> find (std::uint32_t device) = 0;
};

/** The keeper that rewrites use from now on (none: nothing is kept, as in tests of the layers
    below the application); returns the one used before. */
std::shared_ptr<SegmentKeeper> useSegmentKeeper (std::shared_ptr<SegmentKeeper> keeper);

/** The keeper in use, or none. */
std::shared_ptr<SegmentKeeper> getSegmentKeeper();

/** The device's system serial number word, or nothing when the device does not answer (or
    answers 0, which tells no device apart). */
std::optional<std::uint32_t> readSystemSerialNumber (Pal::Device& device);

/** Whether a segment reads as a rewrite of these contents that was cut off: erased, or the
    contents' first bytes followed by erased ones. A segment that still holds what it held
    before, or holds the contents whole, was not. */
bool isCutOffRewrite (const std::vector<std::uint8_t>& segment, const std::vector<std::uint8_t>& contents);

/** At attach, before anything reads the device's serial number or its environment: writes
    every segment that a kept rewrite left cut off again, from the kept contents, and forgets
    what is kept for segments found whole. A segment that cannot be read or written keeps what
    is kept for a later attach. */
void restoreKeptSegments (Pal::Device& device);
} // namespace tavik
