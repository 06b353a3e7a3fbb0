#pragma once

#include "Pal/PalExport.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Pal
{
    class DeviceDelegate;

    // One device behind a root driver. Failures are exceptions: std::runtime_error with a
    // fixed English text, std::invalid_argument for malformed command arguments.
    class PAL_API Device
    {
    public:
        Device();
        Device (const Device&);
        Device& operator= (const Device&);
        virtual ~Device();

        // Null detaches; once this returns no new call on the previous delegate starts.
        virtual void setDelegate (DeviceDelegate* delegate) = 0;
        virtual bool supportsCategory (unsigned short category) = 0;
        virtual int reset() = 0;

        virtual unsigned getSystemInfoWord8() = 0;
        virtual unsigned getProductId() = 0;
        virtual unsigned getSystemInfoWord48() = 0;

        virtual bool isSampleRateSupported (unsigned rate) = 0;
        virtual void setSampleRate (unsigned rate) = 0;
        virtual int getSampleRate() = 0;
        virtual void setClockSource (unsigned source) = 0;
        virtual unsigned getClockSource() = 0;
        virtual bool isClockLocked() = 0;

        virtual bool isRoutingSupported() = 0;
        virtual unsigned getRouteCount (unsigned kind) = 0;
        virtual void setRoutes (unsigned kind, unsigned start, const uint32_t* routes, unsigned count) = 0;
        virtual void getRoutes (unsigned kind, unsigned start, uint32_t* routes, unsigned count) = 0;

        virtual bool isMixerSupported() = 0;
        virtual unsigned getMixerInfoByte0() = 0;
        virtual unsigned getMixerColumnCount() = 0;
        virtual unsigned getMixerInfoByte2() = 0;
        virtual bool getMixerInfoFlag() = 0;
        virtual unsigned getMixerGainScale() = 0;
        virtual void setMixerGains (unsigned column, unsigned row, const float* gains, unsigned count) = 0;
        virtual void getMixerGains (unsigned column, unsigned row, float* gains, unsigned count) = 0;

        virtual bool isPeakSupported() = 0;
        virtual unsigned getPeakCount() = 0;
        virtual unsigned getPeakResolution() = 0;
        virtual void readPeaks (unsigned start, uint32_t* peaks, unsigned count, bool reset) = 0;

        virtual bool isNvmSupported() = 0;
        virtual unsigned getNvmSize() = 0;
        virtual unsigned getSegmentCount() = 0;
        // 0xFFFFFFFF when no segment has this name.
        virtual unsigned findSegment (const std::string& name) = 0;
        virtual std::string getSegmentName (unsigned index) = 0;
        virtual unsigned getSegmentSize (unsigned index) = 0;
        virtual void eraseSegment (unsigned index) = 0;
        virtual void writeSegment (unsigned index, const uint8_t* data, unsigned size, bool verify) = 0;
        // maxSize 0 reads the whole segment; returns the number of bytes read.
        virtual unsigned readSegment (std::vector<uint8_t>& data, unsigned index, unsigned maxSize) = 0;
        virtual uint32_t getSegmentCrc (unsigned index, unsigned size) = 0;

        // The raw command exchange. responseSize: in, the capacity of response; out, the
        // length the device reported. Returns the status (0 on success).
        virtual int sendCommand (unsigned short category,
                                 unsigned short opcode,
                                 const void* data,
                                 std::size_t dataSize,
                                 void* response,
                                 std::size_t* responseSize) = 0;

        virtual std::string getSerialNumber() = 0;

        virtual unsigned getMinBufferSize() = 0;
        virtual unsigned getMaxBufferSize() = 0;
        virtual unsigned getBufferSize() = 0;
        virtual void setBufferSize (unsigned size) = 0;
    };
} // namespace Pal
