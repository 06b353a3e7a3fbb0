#pragma once

#include "Pal/Device.h"

#include <memory>

namespace tavik
{
// The application's view of a platform device: forwards every operation to the wrapped
// device and keeps its exceptions out of the application. A failing or vanished device
// gives neutral values (zero, false, empty, zero-filled arrays, 0xFFFFFFFF for a missing
// segment). setDelegate, reset, eraseSegment and writeSegment let exceptions through:
// their callers must see the failure. No lock of its own.
class PalDeviceProxy : public Pal::Device
{
public:
    // What sendCommand returns when the wrapped call threw: never 0, so a caller that
    // reads the status can tell a failure from an answer.
    static constexpr int commandFailedStatus = -1;

    explicit PalDeviceProxy (std::shared_ptr<Pal::Device> device);
    ~PalDeviceProxy() override;

    const std::shared_ptr<Pal::Device>& wrappedDevice() const
    {
        return m_device;
    }

    void setDelegate (Pal::DeviceDelegate* delegate) override;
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

    // A failed exchange leaves the response and *responseSize as they were and returns
    // commandFailedStatus.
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

private:
    std::shared_ptr<Pal::Device> m_device;
};
} // namespace tavik
