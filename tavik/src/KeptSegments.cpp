/*
 * Puts back firmware segments whose rewrite stopped part-way, from copies held by a process-wide
 * keeper. Restoring takes the installed keeper, identifies the device by its serial number, then
 * compares each kept copy with what the device holds now and writes only where the two fit an
 * unfinished rewrite. One mutex guards the keeper pointer and is held just while that pointer is
 * swapped or copied, so restoring works on its own shared reference.
 */
#include "tavik/KeptSegments.h"

#include "tavik/FirmwareSegment.h"

#include <Pal/Device.h>
#include <Pal/DriverInterface.h>

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cstddef>
#include <mutex>
#include <utility>

namespace tavik
{
namespace
{
    std::mutex& keeperMutex()
    {
        static std::mutex mutex;
        return mutex;
    }

    std::shared_ptr<SegmentKeeper>& installedKeeper()
    {
        static std::shared_ptr<SegmentKeeper> keeper;
        return keeper;
    }

    constexpr std::uint8_t erasedByte = 0xFF;
} // namespace

// Returns the keeper being replaced, so a caller can put it back later. Installing null turns
// restoring off.
std::shared_ptr<SegmentKeeper> useSegmentKeeper (std::shared_ptr<SegmentKeeper> keeper)
{
    const std::lock_guard lock (keeperMutex());
    return std::exchange (installedKeeper(), std::move (keeper));
}

std::shared_ptr<SegmentKeeper> getSegmentKeeper()
{
    const std::lock_guard lock (keeperMutex());
    return installedKeeper();
}

std::optional<std::uint32_t> readSystemSerialNumber (Pal::Device& device)
{
    Pal::SystemInfo info;
    std::size_t size = sizeof (info);
    const auto status = device.sendCommand (static_cast<unsigned short> (Pal::CommandCategory::System),
                                            static_cast<unsigned short> (Pal::SystemCommand::GetSystemInfo),
                                            nullptr,
                                            0,
                                            &info,
                                            &size);

    // A shorter reply is accepted as long as it reaches the end of serialNumber. Zero counts as no
    // serial number, so nothing is looked up under it.
    if (status != 0 || size < offsetof (Pal::SystemInfo, serialNumber) + sizeof (info.serialNumber) || info.serialNumber == 0)
        return std::nullopt;

    return info.serialNumber;
}

// With contents 01 02 03, the segment 01 FF FF first differs at index 1 and is erased from there
// on, giving true. A full match gives false, and so does 01 FF 07.
bool isCutOffRewrite (const std::vector<std::uint8_t>& segment, const std::vector<std::uint8_t>& contents)
{
    if (contents.empty() || segment.size() < contents.size())
        return false;

    const auto differs = std::mismatch (contents.begin(), contents.end(), segment.begin()).second;
    const auto end = segment.begin() + static_cast<std::ptrdiff_t> (contents.size());

    return differs != end && std::all_of (differs, end, [] (std::uint8_t b) { return b == erasedByte; });
}

void restoreKeptSegments (Pal::Device& device)
{
    const auto keeper = getSegmentKeeper();

    if (keeper == nullptr)
        return;

    const auto identity = readSystemSerialNumber (device);

    if (! identity)
        return;

    for (const auto& [name, contents] : keeper->find (*identity))
    {
        FirmwareSegment segment (&device, name);
        const auto now = segment.download();

        // A segment that cannot be read keeps its entry, so a later call can still judge it.
        if (! now)
            continue;

        if (! isCutOffRewrite (*now, contents))
        {
            // The segment is either complete or holds something else, and writing the kept copy
            // over it could undo a newer update.
            keeper->forget (*identity, name);
            continue;
        }

        // What was kept is kept still: a write cut off again is written again next time.
        const auto written = segment.update (contents);
        juce::Logger::writeToLog ("Device " + juce::String (*identity) + ": " + juce::String (name) + " was found cut off by an unfinished rewrite; "
                                  + (written ? "it is written again from what was kept" : "writing it again failed, the next attach tries again"));

        if (written)
            keeper->forget (*identity, name);
    }
}
} // namespace tavik
