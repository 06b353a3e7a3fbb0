#pragma once

#include "Pal/Device.h"
#include "Pal/DeviceDelegate.h"
#include "Pal/DriverInterface.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace Pal
{
    // The CRC-32 the devices compute over their memory: reflected polynomial 0xEDB88320,
    // initial value 0, no final inversion.
    uint32_t nvmCrc32 (const uint8_t* data, std::size_t size);

    // Every Pal::Device operation over one command primitive (doSendCommand) and a
    // maximum payload size, both given by a derived class.
    class DeviceBase : public Device
    {
    public:
        enum State
        {
            New = 0,
            Initialising = 1,
            Mounted = 2,
            Unmounted = 3
        };

        DeviceBase();
        ~DeviceBase() override;

        void setDelegate (DeviceDelegate* delegate) override;
        bool supportsCategory (unsigned short category) override;
        int reset() override;

        unsigned getSystemInfoWord8() override;
        unsigned getProductId() override;
        unsigned getSystemInfoWord48() override;

        bool isSampleRateSupported (unsigned rate) override;
        void setSampleRate (unsigned rate) override;
        int getSampleRate() override;
        void setClockSource (unsigned source) override;
        unsigned getClockSource() override;
        bool isClockLocked() override;

        bool isRoutingSupported() override;
        unsigned getRouteCount (unsigned kind) override;
        void setRoutes (unsigned kind, unsigned start, const uint32_t* routes, unsigned count) override;
        void getRoutes (unsigned kind, unsigned start, uint32_t* routes, unsigned count) override;

        bool isMixerSupported() override;
        unsigned getMixerInfoByte0() override;
        unsigned getMixerColumnCount() override;
        unsigned getMixerInfoByte2() override;
        bool getMixerInfoFlag() override;
        unsigned getMixerGainScale() override;
        void setMixerGains (unsigned column, unsigned row, const float* gains, unsigned count) override;
        void getMixerGains (unsigned column, unsigned row, float* gains, unsigned count) override;

        bool isPeakSupported() override;
        unsigned getPeakCount() override;
        unsigned getPeakResolution() override;
        void readPeaks (unsigned start, uint32_t* peaks, unsigned count, bool reset) override;

        bool isNvmSupported() override;
        unsigned getNvmSize() override;
        unsigned getSegmentCount() override;
        unsigned findSegment (const std::string& name) override;
        std::string getSegmentName (unsigned index) override;
        unsigned getSegmentSize (unsigned index) override;
        void eraseSegment (unsigned index) override;
        void writeSegment (unsigned index, const uint8_t* data, unsigned size, bool verify) override;
        unsigned readSegment (std::vector<uint8_t>& data, unsigned index, unsigned maxSize) override;
        uint32_t getSegmentCrc (unsigned index, unsigned size) override;

        int sendCommand (unsigned short category,
                         unsigned short opcode,
                         const void* data,
                         std::size_t dataSize,
                         void* response,
                         std::size_t* responseSize) override;

        std::string getSerialNumber() override;

        unsigned getMinBufferSize() override;
        unsigned getMaxBufferSize() override;
        unsigned getBufferSize() override;
        void setBufferSize (unsigned size) override;

        // Reads the device's records and capabilities, then mounts it.
        virtual void initialise();
        // Takes the device out of service (unmount), once.
        virtual void uninitialise();
        virtual void ping();
        virtual bool dispatchChanges();
        virtual void handleNotification (unsigned mask);
        // Returns the status (0 = success); transport failures are exceptions.
        virtual int doSendCommand (uint16_t category,
                                   uint16_t opcode,
                                   const void* data,
                                   std::size_t dataSize,
                                   void* response,
                                   std::size_t* responseSize) = 0;
        virtual unsigned getMaxPayloadSize() = 0;

        State state() const { return m_state.load(); }
        // The longest an erase may take before it fails.
        void setEraseTimeout (std::chrono::milliseconds timeout) { m_eraseTimeout = timeout; }
        // Read afresh for every callback.
        DeviceDelegate* delegate() const { return m_delegate.load(); }

    protected:
        // One command with a payload and a fixed-capacity reply; returns the status and
        // stores the reported length.
        int command (CommandCategory category,
                     uint16_t opcode,
                     const void* payload,
                     std::size_t payloadSize,
                     void* reply,
                     std::size_t capacity,
                     std::size_t* length = nullptr);

        void progress (unsigned percent, DeviceDelegate::FirmwareOperation operation);
        void readNvmLayout();
        void requireNvm();

        std::atomic<State> m_state { New };
        std::atomic<DeviceDelegate*> m_delegate { nullptr };
        std::map<uint16_t, bool> m_categorySupport;
        SystemInfo m_systemInfo {};
        RouterCapability m_routerCapability {};
        MixerCapability m_mixerCapability {};
        PeakCapability m_peakCapability {};
        NvmInfo m_nvmInfo {};
        std::vector<NvmSegmentInfo> m_segmentInfos;
        // Read once, on first request, by whichever client thread asks first; the others wait
        // for that read instead of racing it.
        std::mutex m_serialMutex;
        std::string m_serialNumber;
        std::chrono::milliseconds m_eraseTimeout { std::chrono::minutes (2) };
    };
} // namespace Pal
