/*
 * Emulates a device whose state is a flat block of bytes that clients read, write and poke with
 * messages, and which also accepts ESP32 images in blocks. Commands enter through handleCommand,
 * which picks a handler by category and holds the mutex while that handler works on the shared
 * state. Handlers don't send notifications themselves: they queue words, which go out once the
 * mutex is released. Changes are found by comparing memory with a snapshot of what was last
 * announced. The remaining methods let another thread inspect the state, change it from the device
 * side or provoke ESP32 failures.
 */
#include "emulator/appspace/AppSpaceDevice.h"

#include "AppSpaceTestMetadata.h"
#include "platform/LittleEndian.h"

#include <algorithm>
#include <cstring>

namespace emulator
{
    namespace
    {
        CommandReply failed (std::uint32_t status)
        {
            return { status, {} };
        }

        constexpr std::uint16_t readCommand = 0, writeCommand = 1, notifyCommand = 2;
        constexpr std::uint16_t metadataInfoCommand = 12, metadataChunkCommand = 13;
        constexpr std::uint16_t driverInfoCommand = 18;
        // A full write is 8 bytes of offset and length plus 1016 of data, 1024 in all.
        constexpr std::size_t maxWriteData = 1016, chunkSize = 1024, esp32BlockSize = 1024;
    } // namespace

    // Member ranges must stay inside the 4096 bytes, because the change check compares them
    // without a bounds test. The last one just fits: presetData starts at 2048 and has 2048
    // one-byte elements. No member listens for messages 2 or 3, so in this model those only count
    // as saves.
    AppSpaceModel AppSpaceModel::testModel()
    {
        AppSpaceModel model;
        model.metadataBlob = packed::appSpaceTestMetadata;
        model.length = 4096;
        model.flashMessages = { 2, 3 };
        model.members = {
            { "parameterChannel", 0, 4, 1, 0, 0, false },
            { "parameterValue", 4, 4, 1, 0, 0, false },
            { "preampGain", 8, 1, 2, 5, 0x00200000, false },
            { "enablePhantomPower", 10, 1, 2, 5, 0x00200000, false },
            { "mute", 12, 1, 2, 7, 0x00400000, true },
            { "mixerGains", 16, 2, 6, 6, 0x00800000, false },
            { "inputType", 28, 1, 2, 0, 0x00200000, false },
            { "gainLimits", 30, 2, 1, 0, 0x01000000, false },
            { "secret", 32, 4, 1, 8, 0, false },
            { "autoGainTarget", 36, 4, 1, 9, 0x02000000, false },
            { "coefficients", 40, 2, 8, 10, 0x04000000, false },
            { "silentMember", 56, 1, 1, 0, 0, false },
            { "reserved", 64, 1, 1984, 0, 0, false },
            { "presetData", 2048, 1, 2048, 11, 0x08000000, false },
        };

        // Factory values a client can tell from zeros.
        model.factoryValues.resize (model.length, 0);
        // The cast keeps the low byte, so the pattern repeats every 256 bytes: 2048 holds 0, 2049
        // holds 7, and 2085 holds 3 (37 * 7 = 259).
        for (std::size_t i = 2048; i < model.factoryValues.size(); ++i)
            model.factoryValues[i] = static_cast<std::uint8_t> (i * 7);
        model.factoryValues[8] = 20;    // preampGain
        model.factoryValues[28] = 2;    // inputType: microphone
        // As a signed byte 0xFA is 250 - 256 = -6. Byte 31, the other half of this member, stays
        // 0.
        model.factoryValues[30] = 0xFA; // gainLimits: -6 dB
        model.factoryValues[36] = 1;    // autoGainTarget
        return model;
    }

    // The memory size comes from the model member, not from the moved-from parameter, so model has
    // to be declared before memory in the class.
    AppSpaceDevice::AppSpaceDevice (Settings deviceSettings, AppSpaceModel appSpaceModel)
        : EmulatedDevice (std::move (deviceSettings))
        , model (std::move (appSpaceModel))
        , memory (model.length, 0)
    {
        // Taking the smaller size allows a factory image shorter or longer than the memory; bytes
        // it doesn't cover stay 0.
        std::copy_n (model.factoryValues.begin(), std::min (model.factoryValues.size(), memory.size()), memory.begin());
        // Starting from an equal snapshot keeps the factory values from being reported as changes.
        announced = memory;
    }

    CommandReply AppSpaceDevice::handleCommand (std::uint16_t category, std::uint16_t opcode, std::span<const std::uint8_t> payload, std::uint32_t capacity)
    {
        CommandReply reply;
        // Filled under the lock and sent after it. The words are therefore raised before the
        // caller gets the reply.
        std::vector<std::uint32_t> raise;
        {
            std::lock_guard lock (mutex);
            if (category == appSpaceCategory)
                reply = appSpaceCommand (opcode, payload, raise);
            else if (category == esp32Category)
                reply = esp32Command (opcode, payload, raise);
            else if (category == driverInfoCategory)
                reply = driverInfo (opcode);
            else
                return EmulatedDevice::handleCommand (category, opcode, payload, capacity);
        }
        // Outside our lock: the notifier takes the control interface's.
        raiseAll (raise);
        return reply;
    }

    // Expects the mutex to be held by the caller. Words to announce are appended to raise.
    CommandReply AppSpaceDevice::appSpaceCommand (std::uint16_t opcode, std::span<const std::uint8_t> payload, std::vector<std::uint32_t>& raise)
    {
        switch (opcode)
        {
            case metadataInfoCommand:
            {
                // The size travels in two bytes, low byte first, so the blob has to stay below
                // 65536 bytes.
                const auto size = static_cast<std::uint16_t> (model.metadataBlob.size());
                return { status::ok, { static_cast<std::uint8_t> (model.metadataVersion), static_cast<std::uint8_t> (model.metadataVersion >> 8), static_cast<std::uint8_t> (size), static_cast<std::uint8_t> (size >> 8) } };
            }
            case metadataChunkCommand:
            {
                if (payload.size() < 4)
                    return failed (status::badArguments);
                // The payload holds a chunk number, not a byte offset. With a 1500-byte blob,
                // chunk 1 starts at 1024 and returns the last 476 bytes, while chunk 2 starts at
                // 2048 and is out of range.
                const std::size_t start = static_cast<std::size_t> (platform::getU32 (payload.data())) * chunkSize;
                if (start >= model.metadataBlob.size())
                    return failed (status::outOfRange);
                const auto length = std::min (chunkSize, model.metadataBlob.size() - start);
                return { status::ok, { model.metadataBlob.begin() + static_cast<std::ptrdiff_t> (start), model.metadataBlob.begin() + static_cast<std::ptrdiff_t> (start + length) } };
            }
            case readCommand:
            {
                if (payload.size() != 8)
                    return failed (status::badArguments);
                // Held in 64 bits so that the sum of two 32-bit values can't wrap past the range
                // check: 0xFFFFFFFF + 1 stays larger than the memory. A zero-length read right at
                // the end is accepted and returns no data.
                const std::uint64_t begin = platform::getU32 (payload.data()), length = platform::getU32 (payload.data() + 4);
                if (begin + length > memory.size())
                    return failed (status::outOfRange);
                return { status::ok, { memory.begin() + static_cast<std::ptrdiff_t> (begin), memory.begin() + static_cast<std::ptrdiff_t> (begin + length) } };
            }
            case writeCommand:
            {
                if (payload.size() < 8)
                    return failed (status::badArguments);
                const std::uint64_t offset = platform::getU32 (payload.data()), length = platform::getU32 (payload.data() + 4);
                if (length > maxWriteData || payload.size() != 8 + length)
                    return failed (status::badArguments);
                if (offset + length > memory.size())
                    return failed (status::outOfRange);
                // Nothing is raised here. A written change stays unannounced until the next notify
                // command or changeAppSpace compares the memory with the snapshot.
                std::copy_n (payload.begin() + 8, length, memory.begin() + static_cast<std::ptrdiff_t> (offset));
                return {};
            }
            case notifyCommand:
            {
                if (payload.size() != 4)
                    return failed (status::badArguments);
                const auto message = platform::getU32 (payload.data());
                // Logged before anything acts on it, so messages that match no member appear too,
                // as do repeats.
                messageLog.push_back (message);
                if (std::find (model.flashMessages.begin(), model.flashMessages.end(), message) != model.flashMessages.end())
                    ++saves;

                // The parameter buffer lands in its target when the target's message comes.
                const auto index = platform::getU32 (memory.data() + model.parameterIndexOffset);
                // In the test model, message 7 with index 1 and value 1 sets byte 13, the second
                // mute element. Index 2 is ignored because mute has two elements. The value is
                // stored low byte first, cut to the element size.
                const auto value = platform::getU32 (memory.data() + model.parameterValueOffset);
                for (const auto& member : model.members)
                    if (member.viaParameterBuffer && member.notifyDevice == message && index < member.count)
                        for (std::uint32_t b = 0; b < member.elementSize; ++b)
                            memory[member.offset + index * member.elementSize + b] = static_cast<std::uint8_t> (value >> (8 * b));

                // Must follow the copy above, so that a value delivered through the parameter
                // buffer is announced by the same message.
                if (const auto bits = changedBits(); bits != 0)
                    raise.push_back (bits);
                return {};
            }
            default:
                return failed (status::unknownCommand);
        }
    }

    // Compares each member with the snapshot and then renews it, so a change is reported once and
    // a second call returns 0. Members can share a bit: preampGain and inputType changing together
    // still give just 0x00200000. A changed member without a client bit adds nothing, yet its new
    // value enters the snapshot. The caller must hold the mutex.
    std::uint32_t AppSpaceDevice::changedBits()
    {
        std::uint32_t bits = 0;
        for (const auto& member : model.members)
            if (! std::equal (memory.begin() + member.offset, memory.begin() + member.end(), announced.begin() + member.offset))
                bits |= member.notifyClient;
        announced = memory;
        return bits;
    }

    CommandReply AppSpaceDevice::driverInfo (std::uint16_t opcode) const
    {
        if (opcode != driverInfoCommand)
            return failed (status::unknownCommand);
        std::vector<std::uint8_t> info (220, 0);
        for (std::size_t i = 0; i < 4; ++i)
        {
            // Four 16-bit version parts, low byte first, fill bytes 20 to 27; the rest of the
            // reply stays zero.
            info[20 + 2 * i] = static_cast<std::uint8_t> (model.driverVersion[i]);
            info[21 + 2 * i] = static_cast<std::uint8_t> (model.driverVersion[i] >> 8);
        }
        return { status::ok, std::move (info) };
    }

    // Opcode 0 starts a transfer and opcode 1 delivers a block. A rejected block still gets a
    // normal reply; the failure is reported only through the raised word.
    CommandReply AppSpaceDevice::esp32Command (std::uint16_t opcode, std::span<const std::uint8_t> payload, std::vector<std::uint32_t>& raise)
    {
        switch (opcode)
        {
            case 0:
            {
                if (payload.size() != 20)
                    return failed (status::badArguments);
                ++starts;
                // Replaces any transfer in progress, dropping the blocks received so far.
                esp32.emplace();
                esp32->size = platform::getU32 (payload.data());
                std::copy_n (payload.begin() + 4, 16, esp32->digest.begin());
                raise.push_back (esp32NextBlock);
                return {};
            }
            case 1:
            {
                // The block is discarded without a word, so the client is left waiting. A pending
                // forced failure is not used up.
                if (esp32Silent)
                    return {};
                // The check for a running transfer comes first because the later ones dereference
                // it. Any failure here clears the forced-failure flag and ends the transfer, so
                // further blocks fail until a new start.
                if (! esp32 || payload.empty() || payload.size() > esp32BlockSize
                    || esp32->received.size() + payload.size() > esp32->size || esp32FailNext)
                {
                    esp32FailNext = false;
                    esp32.reset();
                    raise.push_back (esp32Error);
                    return {};
                }

                esp32->received.insert (esp32->received.end(), payload.begin(), payload.end());
                esp32->blockSizes.push_back (payload.size());
                // For a size of 2500, blocks of 1024 and 1024 each ask for another, and 452
                // completes the image. Shorter blocks along the way are fine, since only the total
                // counts.
                if (esp32->received.size() < esp32->size)
                {
                    raise.push_back (esp32NextBlock);
                    return {};
                }

                // The transfer is kept whether or not the digest matches, so it can still be
                // inspected. As it is already full, one more block would exceed the size and fail.
                if (md5 (esp32->received) == esp32->digest)
                {
                    esp32Done.push_back (esp32->received);
                    raise.push_back (esp32Finished);
                }
                else
                    raise.push_back (esp32Error);
                return {};
            }
            default:
                return failed (status::unknownCommand);
        }
    }

    void AppSpaceDevice::raiseAll (const std::vector<std::uint32_t>& words)
    {
        // One word per notification: the ESP32 words must arrive alone.
        for (auto word : words)
            notify (word);
    }

    std::vector<std::uint8_t> AppSpaceDevice::appSpace() const
    {
        std::lock_guard lock (mutex);
        return memory;
    }

    // Changes memory from the device side and announces it. Client writes not yet announced are
    // reported along with it.
    void AppSpaceDevice::changeAppSpace (std::uint32_t offset, const std::vector<std::uint8_t>& bytes)
    {
        std::uint32_t bits = 0;
        {
            std::lock_guard lock (mutex);
            // A range that doesn't fit is ignored as a whole, with no partial copy and no
            // notification.
            if (offset + bytes.size() > memory.size())
                return;
            std::copy (bytes.begin(), bytes.end(), memory.begin() + offset);
            bits = changedBits();
        }
        if (bits != 0)
            notify (bits);
    }

    std::vector<std::uint32_t> AppSpaceDevice::messages() const
    {
        std::lock_guard lock (mutex);
        return messageLog;
    }

    int AppSpaceDevice::flashSaves() const
    {
        std::lock_guard lock (mutex);
        return saves;
    }

    // Empty before the first start and after a rejected block; a completed transfer remains
    // visible until the next start or rejected block.
    std::optional<AppSpaceDevice::Esp32Transfer> AppSpaceDevice::esp32Current() const
    {
        std::lock_guard lock (mutex);
        return esp32;
    }

    std::vector<std::vector<std::uint8_t>> AppSpaceDevice::esp32Images() const
    {
        std::lock_guard lock (mutex);
        return esp32Done;
    }

    // Counts every accepted start, including transfers that were later replaced or failed.
    int AppSpaceDevice::esp32Starts() const
    {
        std::lock_guard lock (mutex);
        return starts;
    }

    // Applies to one block only, and stays pending until a block is processed while the ESP32
    // isn't silenced.
    void AppSpaceDevice::failNextEsp32Block()
    {
        std::lock_guard lock (mutex);
        esp32FailNext = true;
    }

    // Affects blocks only: a start command is still answered with a request for the first block.
    void AppSpaceDevice::silenceEsp32 (bool silent)
    {
        std::lock_guard lock (mutex);
        esp32Silent = silent;
    }
} // namespace emulator
