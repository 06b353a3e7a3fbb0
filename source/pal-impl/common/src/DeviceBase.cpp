/*
 * Turns device operations into command exchanges through doSendCommand, mostly by way of command,
 * and answers simple queries from records read beforehand. initialise has to run first: it asks
 * which categories the device supports, then loads the capability records that the getters and
 * support guards read; until then the guards report no support. Route, mixer and peak transfers
 * are cut into pages that fit getMaxPayloadSize, carrying the start position along. The state and
 * delegate are atomic, but the support map and records are filled without a lock, so other threads
 * should read them only after initialise returns.
 */
#include "PalImpl/DeviceBase.h"
#include "PalImpl/PalTrace.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iostream>
#include <stdexcept>

namespace Pal
{
    namespace
    {
        // The values run on from 1 in declaration order, so a new id belongs at the end; inserting
        // one earlier would renumber those after it.
        enum TraceId : std::uint32_t
        {
            traceInitialiseBegin = 1,
            traceInitialiseEnd,
            traceUninitialiseBegin,
            traceUninitialiseEnd,
            traceCategoryProbeFailed
        };

        // Shared by the routing calls so that they fail with the same text; noreturn tells the
        // compiler that code after the guard runs only with support.
        [[noreturn]] void routingNotSupported()
        {
            throw std::runtime_error ("Routing not supported by this device");
        }

        [[noreturn]] void mixingNotSupported()
        {
            throw std::runtime_error ("Mixing not supported by this device");
        }

        // gain x scale, limited to the 16-bit range and truncated toward zero.
        std::int16_t gainToDevice (float gain, float scale)
        {
            // With a scale of 8192, a gain of 0.5 becomes 4096, while a gain of 10 gives 81920 and
            // is limited to 32767.
            const float value = gain * scale;
            // The clamp below would let a NaN through, because both of its comparisons are false
            // for one.
            if (std::isnan (value))
                return 0; // not a gain: silence rather than an undefined conversion
            // The limit has to come before the cast: converting a float outside the target's range
            // is undefined.
            return static_cast<std::int16_t> (std::clamp (value, -32768.0f, 32767.0f));
        }
    } // namespace

    // Destruction sends no unmount; an owner that wants the delegate told must call uninitialise
    // first.
    DeviceBase::DeviceBase() = default;
    DeviceBase::~DeviceBase() = default;

    // Takes effect from the next callback, since the pointer is loaded anew for each; null turns
    // callbacks off. Setting a delegate after initialise does not call its mount.
    void DeviceBase::setDelegate (DeviceDelegate* newDelegate)
    {
        m_delegate.store (newDelegate);
    }

    bool DeviceBase::supportsCategory (unsigned short category)
    {
        // find rather than operator[], so that a query never adds an entry. Categories that
        // initialise did not probe, System among them, read as unsupported.
        const auto it = m_categorySupport.find (category);
        return it != m_categorySupport.end() && it->second;
    }

    int DeviceBase::command (CommandCategory category, uint16_t opcode, const void* payload, std::size_t payloadSize, void* reply, std::size_t capacity, std::size_t* length)
    {
        // Goes in as the reply's capacity and comes back as the reported length. With no capacity,
        // both reply pointers are passed as null and the length is given as 0.
        std::size_t size = capacity;
        const auto status = doSendCommand (static_cast<uint16_t> (category),
                                           opcode,
                                           payload,
                                           payloadSize,
                                           capacity > 0 ? reply : nullptr,
                                           capacity > 0 ? &size : nullptr);
        if (length != nullptr)
            *length = capacity > 0 ? size : 0;
        return status;
    }

    int DeviceBase::reset()
    {
        return command (CommandCategory::System, static_cast<uint16_t> (SystemCommand::Reset), nullptr, 0, nullptr, 0);
    }

    void DeviceBase::ping()
    {
        command (CommandCategory::System, static_cast<uint16_t> (SystemCommand::Ping), nullptr, 0, nullptr, 0);
    }

    unsigned DeviceBase::getSystemInfoWord8()
    {
        return m_systemInfo.word8;
    }
    unsigned DeviceBase::getProductId()
    {
        return m_systemInfo.productId;
    }
    unsigned DeviceBase::getSystemInfoWord48()
    {
        return m_systemInfo.word48;
    }

    // The sample rate and clock calls have no generic command here, so they throw until a derived
    // class overrides them.
    bool DeviceBase::isSampleRateSupported (unsigned)
    {
        throw std::runtime_error ("Sample rate not implemented");
    }
    void DeviceBase::setSampleRate (unsigned)
    {
        throw std::runtime_error ("Sample rate not implemented");
    }
    int DeviceBase::getSampleRate()
    {
        throw std::runtime_error ("Sample rate not implemented");
    }
    void DeviceBase::setClockSource (unsigned)
    {
        throw std::runtime_error ("Clock source not supported");
    }
    unsigned DeviceBase::getClockSource()
    {
        throw std::runtime_error ("Clock source not supported");
    }
    bool DeviceBase::isClockLocked()
    {
        throw std::runtime_error ("Clock lock not supported");
    }

    bool DeviceBase::isRoutingSupported()
    {
        return supportsCategory (static_cast<uint16_t> (CommandCategory::Router));
    }
    bool DeviceBase::isMixerSupported()
    {
        return supportsCategory (static_cast<uint16_t> (CommandCategory::Mixer));
    }
    bool DeviceBase::isPeakSupported()
    {
        return supportsCategory (static_cast<uint16_t> (CommandCategory::Peak));
    }
    bool DeviceBase::isNvmSupported()
    {
        return supportsCategory (static_cast<uint16_t> (CommandCategory::Nvm));
    }

    // Kinds 1 and 2 have a count of their own only when their flag bit is set. With flags 0x2,
    // kind 1 returns count1 and kind 2 falls back to count0; a kind above 2 has no routes.
    unsigned DeviceBase::getRouteCount (unsigned kind)
    {
        if (! isRoutingSupported())
            routingNotSupported();
        const auto& c = m_routerCapability;
        switch (kind)
        {
            case 0:
                return c.count0;
            case 1:
                return (c.flags & 0x2) ? c.count1 : c.count0;
            case 2:
                return (c.flags & 0x4) ? c.count2 : c.count0;
            default:
                return 0;
        }
    }

    void DeviceBase::setRoutes (unsigned kind, unsigned start, const uint32_t* routes, unsigned count)
    {
        if (! isRoutingSupported())
            routingNotSupported();

        // Four bytes of each payload go to the header. A limit of 512 leaves room for 127 routes,
        // so 300 routes travel as pages of 127, 127 and 46.
        const unsigned pageSize = (getMaxPayloadSize() - 4) / 4;
        auto first = static_cast<uint16_t> (start);
        std::vector<uint8_t> payload;
        for (unsigned done = 0; done < count;)
        {
            const unsigned n = std::min (pageSize, count - done);
            // Zeroing the whole page also clears header byte 3, which is not written below.
            payload.assign (4 + 4 * std::size_t (n), 0);
            wire::write (payload.data(), 0, first);
            payload[2] = static_cast<uint8_t> (kind);
            std::memcpy (payload.data() + 4, routes + done, 4 * std::size_t (n));
            command (CommandCategory::Router, static_cast<uint16_t> (RouterCommand::SetRoutes), payload.data(), payload.size(), nullptr, 0);
            // The device index moves on in 16 bits, matching the field on the wire, while done
            // indexes the caller's array from 0.
            first = static_cast<uint16_t> (first + n);
            done += n;
        }
    }

    void DeviceBase::getRoutes (unsigned kind, unsigned start, uint32_t* routes, unsigned count)
    {
        if (! isRoutingSupported())
            routingNotSupported();

        const unsigned maxPayload = getMaxPayloadSize();
        // The count travels in one byte, so a page stops at 128 routes however large the payload
        // may be: a limit of 1024 gives 128, one of 256 gives 64.
        const unsigned pageSize = (maxPayload & ~3u) > 512 ? 128 : maxPayload / 4;
        auto first = static_cast<uint16_t> (start);
        for (unsigned done = 0; done < count;)
        {
            const unsigned n = std::min (pageSize, count - done);
            uint8_t request[4];
            wire::write (request, 0, first);
            request[2] = static_cast<uint8_t> (n);
            // Here the kind is in byte 3, after the count; in setRoutes it is in byte 2.
            request[3] = static_cast<uint8_t> (kind);
            std::size_t length = 0;
            command (CommandCategory::Router, static_cast<uint16_t> (RouterCommand::GetRoutes), request, sizeof (request), routes + done, 4 * std::size_t (n), &length);
            // The length, not the status, decides whether a page is accepted. A short page throws,
            // and pages received before it are already in the caller's array.
            if (length != 4 * std::size_t (n))
                throw std::runtime_error ("Didn't receive correct number of routes");
            first = static_cast<uint16_t> (first + n);
            done += n;
        }
    }

    unsigned DeviceBase::getMixerInfoByte0()
    {
        return m_mixerCapability.byte0;
    }
    unsigned DeviceBase::getMixerColumnCount()
    {
        return m_mixerCapability.columnCount;
    }
    unsigned DeviceBase::getMixerInfoByte2()
    {
        return m_mixerCapability.byte2;
    }
    bool DeviceBase::getMixerInfoFlag()
    {
        return (m_mixerCapability.flags & 0x4) != 0;
    }
    unsigned DeviceBase::getMixerGainScale()
    {
        // The mask keeps the shift below the width of the integer: an exponent of 13 gives 8192,
        // and 33 would give 2.
        return 1u << (m_mixerCapability.scaleExponent & 31);
    }

    void DeviceBase::setMixerGains (unsigned column, unsigned row, const float* gains, unsigned count)
    {
        // Without a column count the pages have no row to move to.
        if (! isMixerSupported() || m_mixerCapability.columnCount == 0)
            mixingNotSupported();

        const auto scale = static_cast<float> (getMixerGainScale());
        const unsigned columns = m_mixerCapability.columnCount;
        // Two bytes hold the row and column, and each gain takes two more, so a limit of 512
        // carries 255 gains.
        const unsigned pageSize = (getMaxPayloadSize() - 2) / 2;
        auto r = static_cast<uint8_t> (row);
        auto c = static_cast<uint8_t> (column);
        std::vector<uint8_t> payload;
        for (unsigned done = 0; done < count;)
        {
            const unsigned n = std::min (pageSize, count - done);
            payload.assign (2 + 2 * std::size_t (n), 0);
            payload[0] = r;
            payload[1] = c;
            for (unsigned i = 0; i < n; ++i)
                wire::write (payload.data(), 2 + 2 * std::size_t (i), gainToDevice (gains[done + i], scale));
            command (CommandCategory::Mixer, static_cast<uint16_t> (MixerCommand::SetGains), payload.data(), payload.size(), nullptr, 0);
            // Gains run along a row and spill into the next. With 16 columns, 30 gains from column
            // 10 reach position 40, so the next page starts two rows down at column 8.
            const unsigned position = c + n;
            c = static_cast<uint8_t> (position % columns);
            r = static_cast<uint8_t> (r + position / columns);
            done += n;
        }
    }

    void DeviceBase::getMixerGains (unsigned column, unsigned row, float* gains, unsigned count)
    {
        if (! isMixerSupported() || m_mixerCapability.columnCount == 0)
            mixingNotSupported();

        // The scale is a power of two, so its inverse is exact and multiplying loses nothing
        // against dividing.
        const float inverse = 1.0f / static_cast<float> (getMixerGainScale());
        const unsigned columns = m_mixerCapability.columnCount;
        // The reply has no header, so a page holds one gain more than in setMixerGains for the
        // same limit: 256 for 512 bytes.
        const unsigned pageSize = getMaxPayloadSize() / 2;
        auto r = static_cast<uint8_t> (row);
        auto c = static_cast<uint8_t> (column);
        std::vector<int16_t> values;
        for (unsigned done = 0; done < count;)
        {
            const unsigned n = std::min (pageSize, count - done);
            uint8_t request[4] = { r, c, 0, 0 };
            wire::write (request, 2, static_cast<uint16_t> (n));
            // Cleared for each page, so that an entry the reply leaves unwritten reads as gain 0
            // and not as a value from the previous page.
            values.assign (n, 0);
            command (CommandCategory::Mixer, static_cast<uint16_t> (MixerCommand::GetGains), request, sizeof (request), values.data(), 2 * std::size_t (n));
            for (unsigned i = 0; i < n; ++i)
                gains[done + i] = static_cast<float> (values[i]) * inverse;
            const unsigned position = c + n;
            c = static_cast<uint8_t> (position % columns);
            r = static_cast<uint8_t> (r + position / columns);
            done += n;
        }
    }

    unsigned DeviceBase::getPeakCount()
    {
        return m_peakCapability.count;
    }
    unsigned DeviceBase::getPeakResolution()
    {
        return m_peakCapability.resolution;
    }

    // Reads the peaks in pages and can ask the device to reset them. A count of 0 sends nothing,
    // so it requests no reset either.
    void DeviceBase::readPeaks (unsigned start, uint32_t* peaks, unsigned count, bool resetPeaks)
    {
        const unsigned pageSize = getMaxPayloadSize() / 4;
        auto first = static_cast<uint16_t> (start);
        for (unsigned done = 0; done < count;)
        {
            const unsigned n = std::min (pageSize, count - done);
            // The reset request goes out with the final page only, so that peaks still to be read
            // are not cleared early. With 128 to a page, 200 peaks take two commands and only the
            // second carries the flag.
            const bool last = done + n == count;
            uint8_t request[8];
            wire::write (request, 0, first);
            wire::write (request, 2, static_cast<uint16_t> (n));
            wire::write (request, 4, static_cast<uint32_t> (resetPeaks && last ? 1 : 0));
            command (CommandCategory::Peak, static_cast<uint16_t> (PeakCommand::Read), request, sizeof (request), peaks + done, 4 * std::size_t (n));
            first = static_cast<uint16_t> (first + n);
            done += n;
        }
    }

    // Passes the caller's command on as it is, with no check against the support map and no
    // paging; the caller keeps within the payload limit.
    int DeviceBase::sendCommand (unsigned short category, unsigned short opcode, const void* data, std::size_t dataSize, void* response, std::size_t* responseSize)
    {
        return doSendCommand (category, opcode, data, dataSize, response, responseSize);
    }

    // The buffer size calls give fixed answers here, and setBufferSize ignores its argument; a
    // derived class with a real buffer setting overrides them.
    unsigned DeviceBase::getMinBufferSize()
    {
        return 32;
    }
    unsigned DeviceBase::getMaxBufferSize()
    {
        return 2048;
    }
    unsigned DeviceBase::getBufferSize()
    {
        return 0;
    }
    void DeviceBase::setBufferSize (unsigned) {}

    void DeviceBase::initialise()
    {
        trace::verbose (traceInitialiseBegin);
        State expected = New;
        // The exchange lets one caller through, and only from New. A device that failed part way
        // stays Initialising and one that was unmounted stays Unmounted, so neither can be
        // initialised again.
        if (! m_state.compare_exchange_strong (expected, Initialising))
            throw std::runtime_error ("Trying to re-initialise a device");

        // Covers Peak to Dd2Midi. This must come before the capability reads below, which look at
        // the map it fills.
        for (uint16_t category = 1; category <= 8; ++category)
        {
            // Starts at 0 so that a successful status without a reply byte still counts as
            // unsupported.
            uint8_t supported = 0;
            bool answer = false;
            try
            {
                const auto status = command (CommandCategory::System, static_cast<uint16_t> (SystemCommand::IsCategorySupported), &category, sizeof (category), &supported, 1);
                answer = status == 0 && supported != 0;
            }
            catch (const std::exception& e)
            {
                // A probe that throws counts as a no for its category alone, and the loop goes on
                // with the rest.
                trace::warning (traceCategoryProbeFailed, { category });
                std::cerr << "Error requesting whether device supports " << categoryName (static_cast<CommandCategory> (category)) << ": " << e.what() << "\n";
            }
            m_categorySupport[category] = answer;
        }

        // The reply is written straight over the record, whose layout is that of the wire. Unlike
        // a failed probe, a failure here ends the initialisation.
        if (const auto status = command (CommandCategory::System, static_cast<uint16_t> (SystemCommand::GetSystemInfo), nullptr, 0, &m_systemInfo, sizeof (m_systemInfo)); status != 0)
            throw std::runtime_error ("Error getting system info: " + std::to_string (status));

        if (isRoutingSupported())
            if (const auto status = command (CommandCategory::Router, static_cast<uint16_t> (RouterCommand::Capability), nullptr, 0, &m_routerCapability, sizeof (m_routerCapability)); status != 0)
                throw std::runtime_error ("Error getting router capabilities: " + std::to_string (status));

        // If the record keeps its zero defaults, its column count of 0 makes the gain calls throw
        // as if mixing were unsupported.
        if (isMixerSupported())
            command (CommandCategory::Mixer, static_cast<uint16_t> (MixerCommand::Capability), nullptr, 0, &m_mixerCapability, sizeof (m_mixerCapability));

        if (isPeakSupported())
            command (CommandCategory::Peak, static_cast<uint16_t> (PeakCommand::Capability), nullptr, 0, &m_peakCapability, sizeof (m_peakCapability));

        readNvmLayout();

        // The delegate is loaded once, so the null test and the call use the same pointer. The
        // records are already in place for mount to query, but state() still says Initialising
        // during the call.
        if (auto* d = delegate())
            d->mount();
        m_state = Mounted;
        trace::verbose (traceInitialiseEnd);
    }

    void DeviceBase::uninitialise()
    {
        trace::verbose (traceUninitialiseBegin);
        // The exchange makes one caller the first, so unmount goes out once even when several
        // threads close the device. It goes out from any other state, including New.
        if (m_state.exchange (Unmounted) != Unmounted)
            if (auto* d = delegate())
                d->unmount();
        trace::verbose (traceUninitialiseEnd);
    }

    // Base versions for devices with nothing to dispatch: no changes are reported, and
    // notification masks are dropped.
    bool DeviceBase::dispatchChanges()
    {
        return false;
    }

    void DeviceBase::handleNotification (unsigned)
    {
    }
} // namespace Pal
