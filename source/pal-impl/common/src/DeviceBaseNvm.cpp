/*
 * Reads, writes, erases and checks a device's NVM through Nvm commands, and looks there for the
 * serial number. readNvmLayout has to run before the rest: it fills m_nvmInfo and m_segmentInfos,
 * from which sizes, names and index checks are answered without asking the device again. Erase,
 * write, read and CRC report 0 percent first and 100 once their loop has finished, through
 * progress(), which getSerialNumber silences for its own read. A verified write compares a CRC
 * computed here with one the device computes over the same number of bytes.
 */
#include "PalImpl/DeviceBase.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <thread>

namespace Pal
{
    namespace
    {
        // Returned by findSegment for an unknown name. readSegment takes an index outside the
        // table as a request for the whole memory, so test for this value before reading.
        constexpr unsigned noSegment = 0xFFFFFFFF;

        // The device operation whose progress reports are held back on this thread (the
        // serial number's read), if any.
        thread_local const DeviceBase* quietDevice = nullptr;

        // Puts the earlier value back on destruction, so scopes can nest and an exception from the
        // silenced read cannot leave the device quiet on this thread.
        struct QuietProgress
        {
            explicit QuietProgress (const DeviceBase* device)
                : previous (quietDevice)
            {
                quietDevice = device;
            }
            ~QuietProgress() { quietDevice = previous; }
            const DeviceBase* previous;
        };

        void checkIndex (unsigned index, std::size_t count)
        {
            // A caller's contract; refused rather than read past the descriptors.
            if (index >= count)
                throw std::out_of_range ("segmentIndex < m_segmentInfos.size()");
        }
    } // namespace

    // Table-driven CRC, low bit first, starting from 0 and without the final inversion of the
    // common CRC-32. Both choices must match what the device computes, or verified writes would
    // fail. Empty input gives 0, and the single byte 0x01 gives table[1], 0x77073096.
    uint32_t nvmCrc32 (const uint8_t* data, std::size_t size)
    {
        static const auto table = [] {
            std::array<uint32_t, 256> t {};
            for (uint32_t i = 0; i < 256; ++i)
            {
                uint32_t c = i;
                for (int k = 0; k < 8; ++k)
                    c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
                t[i] = c;
            }
            return t;
        }();
        uint32_t crc = 0;
        for (std::size_t i = 0; i < size; ++i)
            crc = (crc >> 8) ^ table[(crc ^ data[i]) & 0xFF];
        return crc;
    }

    void DeviceBase::progress (unsigned percent, DeviceDelegate::FirmwareOperation operation)
    {
        if (quietDevice == this)
            return;
        if (auto* d = delegate())
            d->firmwareProgress (percent, operation);
    }

    void DeviceBase::requireNvm()
    {
        if (! isNvmSupported())
            throw std::runtime_error ("NVM not supported for this device");
    }

    void DeviceBase::readNvmLayout()
    {
        m_nvmInfo = {};
        if (! isNvmSupported())
            return;
        if (command (CommandCategory::Nvm, static_cast<uint16_t> (NvmCommand::Information), nullptr, 0, &m_nvmInfo, sizeof (m_nvmInfo)) != 0)
            return;

        m_segmentInfos.assign (m_nvmInfo.segmentCount, NvmSegmentInfo {});
        for (uint32_t index = 0; index < m_segmentInfos.size(); ++index)
        {
            command (CommandCategory::Nvm, static_cast<uint16_t> (NvmCommand::SegmentInformation), &index, sizeof (index), &m_segmentInfos[index], sizeof (NvmSegmentInfo));
            // The device may fill the whole field; a zero in the last byte ends the name
            // regardless.
            m_segmentInfos[index].name[sizeof (m_segmentInfos[index].name) - 1] = 0;
        }
    }

    unsigned DeviceBase::getNvmSize()
    {
        requireNvm();
        return m_nvmInfo.size;
    }

    unsigned DeviceBase::getSegmentCount()
    {
        requireNvm();
        return m_nvmInfo.segmentCount;
    }

    // The first segment of that name wins. The count comes from m_nvmInfo and the entries from
    // m_segmentInfos, so the loop stops at the shorter of the two.
    unsigned DeviceBase::findSegment (const std::string& name)
    {
        const auto count = getSegmentCount();
        for (unsigned index = 0; index < count && index < m_segmentInfos.size(); ++index)
            if (getSegmentName (index) == name)
                return index;
        return noSegment;
    }

    std::string DeviceBase::getSegmentName (unsigned index)
    {
        requireNvm();
        checkIndex (index, m_segmentInfos.size());
        const auto& name = m_segmentInfos[index].name;
        return std::string (name, strnlen (name, sizeof (name)));
    }

    unsigned DeviceBase::getSegmentSize (unsigned index)
    {
        requireNvm();
        checkIndex (index, m_segmentInfos.size());
        return m_segmentInfos[index].size;
    }

    // Starts the erase, then polls about every 100 ms until the device reports 255. The time limit
    // runs from the return of the start command and is tested before each poll.
    void DeviceBase::eraseSegment (unsigned index)
    {
        requireNvm();
        checkIndex (index, m_segmentInfos.size());
        using Op = DeviceDelegate::FirmwareOperation;

        progress (0, Op::Erase);
        uint32_t request[2] = { index, 0 };
        command (CommandCategory::Nvm, static_cast<uint16_t> (NvmCommand::Erase), request, sizeof (request), nullptr, 0);
        // A device that never reports the end must not keep the caller forever.
        const auto deadline = std::chrono::steady_clock::now() + m_eraseTimeout;
        for (;;)
        {
            if (std::chrono::steady_clock::now() > deadline)
                throw std::runtime_error ("Erase did not finish in time");
            uint8_t done = 0;
            command (CommandCategory::Nvm, static_cast<uint16_t> (NvmCommand::EraseProgress), request, sizeof (request), &done, 1);
            // Scales 0 to 255 onto 0 to 99: 128 gives 12672 / 255 = 49, and 255 gives 99. That
            // keeps 100 for the report after the loop.
            progress ((done * 99u) / 255u, Op::Erase);
            std::this_thread::sleep_for (std::chrono::milliseconds (100));
            if (done == 255)
                break;
        }
        progress (100, Op::Erase);
    }

    void DeviceBase::writeSegment (unsigned index, const uint8_t* data, unsigned size, bool verify)
    {
        requireNvm();
        checkIndex (index, m_segmentInfos.size());
        using Op = DeviceDelegate::FirmwareOperation;

        const uint32_t expected = (verify && size != 0) ? nvmCrc32 (data, size) : 0;
        // Each payload starts with 12 bytes of header: the segment index at 0, the offset at 4,
        // and bytes 8 to 11 left zero. With a maximum payload of 512 a page holds 500 bytes, so
        // 1200 bytes go out as 500, 500 and 200.
        const unsigned pageSize = getMaxPayloadSize() - 12;
        progress (0, Op::Write);
        std::vector<uint8_t> payload;
        for (unsigned offset = 0; offset < size; offset += pageSize)
        {
            const unsigned n = std::min (pageSize, size - offset);
            payload.assign (12 + std::size_t (n), 0);
            wire::write (payload.data(), 0, uint32_t (index));
            wire::write (payload.data(), 4, uint32_t (offset));
            std::memcpy (payload.data() + 12, data + offset, n);
            command (CommandCategory::Nvm, static_cast<uint16_t> (NvmCommand::Write), payload.data(), payload.size(), nullptr, 0);
            // Reports where the page began: 0, 41 and 83 for those 1200 bytes.
            progress (static_cast<uint32_t> (offset * 100u) / size, Op::Write);
        }
        progress (100, Op::Write);

        if (verify && size != 0 && getSegmentCrc (index, size) != expected)
            throw std::runtime_error ("Device CRC doesn't match");
    }

    // Replaces data with the start of a segment, limited to maxSize unless that is 0: a segment of
    // 4096 bytes gives 75 with a maxSize of 75, and 4096 with 0. For an index outside the table
    // the length is the whole memory and maxSize is ignored.
    unsigned DeviceBase::readSegment (std::vector<uint8_t>& data, unsigned index, unsigned maxSize)
    {
        requireNvm();
        using Op = DeviceDelegate::FirmwareOperation;

        unsigned length;
        if (index < m_segmentInfos.size())
        {
            length = m_segmentInfos[index].size;
            if (maxSize != 0 && maxSize < length)
                length = maxSize;
        }
        else
            length = m_nvmInfo.size; // the whole memory

        data.assign (length, 0);
        progress (0, Op::Read);
        const unsigned pageSize = getMaxPayloadSize();
        std::size_t total = 0;
        for (unsigned offset = 0; offset < length; offset += pageSize)
        {
            const unsigned n = std::min (pageSize, length - offset);
            const uint32_t request[3] = { index, offset, n };
            std::size_t reported = 0;
            command (CommandCategory::Nvm, static_cast<uint16_t> (NvmCommand::Read), request, sizeof (request), data.data() + offset, n, &reported);
            total += reported;
            // Widened to 64 bits because the product with 100 passes 32 bits beyond 42,949,672
            // bytes.
            progress (static_cast<unsigned> ((std::uint64_t (offset) + n) * 100u / length), Op::Read);
        }
        progress (100, Op::Read);

        // Pages land at their own offsets, so a short reply would leave a gap inside data; the sum
        // of the reported lengths reveals it.
        if (total != length)
            throw std::runtime_error ("Received incorrect amount of data");
        return length;
    }

    // The device may cover the range in several steps, each continuing from the CRC of the one
    // before. A size of 0 sends nothing and returns 0, as nvmCrc32 does for empty input.
    uint32_t DeviceBase::getSegmentCrc (unsigned index, unsigned size)
    {
        requireNvm();
        checkIndex (index, m_segmentInfos.size());
        using Op = DeviceDelegate::FirmwareOperation;

        progress (0, Op::Verify);
        // Index, offset reached, CRC so far, bytes left. If 1000 bytes are answered with 600 and
        // then 400, the second request holds offset 600, the first reply's CRC and 400 left.
        uint32_t request[4] = { index, 0, 0, size };
        uint32_t crc = 0;
        while (request[3] > 0)
        {
            uint32_t reply[2] = { 0, 0 };
            std::size_t length = 0;
            command (CommandCategory::Nvm, static_cast<uint16_t> (NvmCommand::Crc), request, sizeof (request), reply, sizeof (reply), &length);
            // A reply covering nothing would never finish.
            if (length < sizeof (reply) || reply[1] > request[3] || reply[1] == 0)
                throw std::runtime_error ("Device returned invalid CRC32 size");
            // The check above keeps reply[1] between 1 and request[3], so this unsigned
            // subtraction cannot wrap and the loop ends.
            request[3] -= reply[1];
            request[1] += reply[1];
            request[2] = crc = reply[0];
            progress (static_cast<unsigned> (std::uint64_t (request[1]) * 100u / size), Op::Verify);
        }
        progress (100, Op::Verify);
        return crc;
    }

    std::string DeviceBase::getSerialNumber()
    {
        std::lock_guard lock (m_serialMutex);
        if (! m_serialNumber.empty())
            return m_serialNumber;

        // This default remains when there is no NVM, no environment segment or no known prefix.
        m_serialNumber = std::to_string (m_systemInfo.serialNumber);
        if (! isNvmSupported())
            return m_serialNumber;

        static const std::string prefixes[] = { "serial_str=", "SERIAL_NO=" };
        std::vector<uint8_t> bytes;
        {
            // Only this read's progress is held back: the delegate stays attached, so other
            // callbacks still arrive and a delegate the client detaches meanwhile stays detached.
            QuietProgress quiet (this);
            // Without an environment segment the read would take the whole memory and its
            // first bytes for the serial number: the default stands instead.
            const auto index = findSegment ("App_Env");
            if (index == noSegment)
                return m_serialNumber;
            // 11 bytes of prefix plus 64 make 75, enough for the line wanted without reading the
            // whole segment.
            readSegment (bytes, index, static_cast<unsigned> (prefixes[0].size() + 64));
        }

        const std::string text (bytes.begin(), bytes.end());
        for (const auto& prefix : prefixes)
        {
            if (text.compare (0, prefix.size(), prefix) == 0)
            {
                // The prefix must open the segment, and the value runs to the newline or to the
                // end of what was read: "serial_str=AB12" with a newline at 15 gives the 4
                // characters from 11, "AB12".
                const auto end = text.find ('\n', prefix.size());
                m_serialNumber = text.substr (prefix.size(), end == std::string::npos ? std::string::npos : end - prefix.size());
                break;
            }
        }
        return m_serialNumber;
    }
} // namespace Pal
