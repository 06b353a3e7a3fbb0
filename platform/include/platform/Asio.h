/*
 * Declares the binary contract between an audio host and an ASIO driver: the host calls the driver
 * through a COM-style interface, and the driver calls back through a table of function pointers. A
 * host calls init first, queries channels, sizes and rates, then hands its callbacks to
 * createBuffers before start. Shutdown runs the other way, stop and then disposeBuffers. Field
 * order, field widths and virtual method order are all part of the contract, so changing one
 * breaks binaries built against the old layout.
 */
#pragma once

// Our own declarations of the ASIO driver interface and its host callbacks. Every ASIO
// "long" is 32-bit here, on every platform.
#include "platform/Com.h"

#include <cstdint>

using ASIOBool = std::int32_t;
using ASIOError = std::int32_t;
using ASIOSampleRate = double;
using ASIOSampleType = std::int32_t;

constexpr ASIOBool ASIOFalse = 0;
constexpr ASIOBool ASIOTrue = 1;

enum : ASIOError
{
    ASE_OK = 0,
    // A second success value, which drivers return from future(). Comparing such a result with
    // ASE_OK would take success for failure; the errors below are negative.
    ASE_SUCCESS = 0x3F4847A0,
    ASE_NotPresent = -1000,
    ASE_HWMalfunction = -999,
    ASE_InvalidParameter = -998,
    ASE_InvalidMode = -997,
    ASE_SPNotAdvancing = -996,
    ASE_NoClock = -995,
    ASE_NoMemory = -994
};

enum : ASIOSampleType
{
    // The numbering jumps from 4 to 16 between the big-endian (MSB) and little-endian (LSB)
    // groups, so these values can't index a dense table.
    ASIOSTInt16MSB = 0,
    ASIOSTInt24MSB = 1,
    ASIOSTInt32MSB = 2,
    ASIOSTFloat32MSB = 3,
    ASIOSTFloat64MSB = 4,
    ASIOSTInt16LSB = 16,
    ASIOSTInt24LSB = 17,
    ASIOSTInt32LSB = 18,
    ASIOSTFloat32LSB = 19,
    ASIOSTFloat64LSB = 20
};

// 64-bit values split into high and low 32-bit halves.
struct ASIOSamples
{
    // The value is hi * 2^32 + lo, so hi = 1 and lo = 2 mean 4294967298. With hi stored first,
    // copying the struct straight into a 64-bit integer on a little-endian machine swaps the
    // halves.
    std::uint32_t hi;
    std::uint32_t lo;
};

// Nanoseconds, split the same way: five seconds is 5000000000, stored as hi = 1 and lo =
// 705032704.
struct ASIOTimeStamp
{
    std::uint32_t hi;
    std::uint32_t lo;
};

struct ASIOClockSource
{
    // This is the number to pass to setClockSource, not the entry's position in the array.
    std::int32_t index;
    std::int32_t associatedChannel;
    std::int32_t associatedGroup;
    ASIOBool isCurrentSource;
    char name[32];
};

struct ASIOChannelInfo
{
    // The caller sets channel and isInput before getChannelInfo; the driver fills in the rest.
    // Inputs and outputs are numbered separately, so both are needed to name a channel.
    std::int32_t channel;
    ASIOBool isInput;
    ASIOBool isActive;
    std::int32_t channelGroup;
    ASIOSampleType type;
    char name[32];
};

struct ASIOBufferInfo
{
    ASIOBool isInput;
    std::int32_t channelNum;
    // createBuffers writes these two pointers, and the doubleBufferIndex of a buffer switch
    // selects between them, so one half can be processed while the hardware uses the other.
    void* buffers[2];
};

enum : std::uint32_t
{
    // These bits combine in AsioTimeInfo::flags: 7 (1 + 2 + 4) marks system time, sample position
    // and sample rate as valid. Test a field's bit before reading the field.
    kSystemTimeValid = 1,
    kSamplePositionValid = 1 << 1,
    kSampleRateValid = 1 << 2,
    kSpeedValid = 1 << 3,
    kSampleRateChanged = 1 << 4,
    kClockSourceChanged = 1 << 5
};

struct AsioTimeInfo
{
    double speed;
    ASIOTimeStamp systemTime;
    ASIOSamples samplePosition;
    ASIOSampleRate sampleRate;
    std::uint32_t flags;
    char reserved[12];
};

struct ASIOTimeCode
{
    double speed;
    ASIOSamples timeCodeSamples;
    std::uint32_t flags;
    char future[64];
};

struct ASIOTime
{
    std::int32_t reserved[4];
    AsioTimeInfo timeInfo;
    ASIOTimeCode timeCode;
};

struct ASIOCallbacks
{
    void (*bufferSwitch) (std::int32_t doubleBufferIndex, ASIOBool directProcess);
    void (*sampleRateDidChange) (ASIOSampleRate rate);
    std::int32_t (*asioMessage) (std::int32_t selector, std::int32_t value, void* message, double* opt);
    // Used in place of bufferSwitch when the host answers kAsioSupportsTimeInfo with 1 through
    // asioMessage.
    ASIOTime* (*bufferSwitchTimeInfo) (ASIOTime* params, std::int32_t doubleBufferIndex, ASIOBool directProcess);
};

// Host message selectors (asioMessage).
enum : std::int32_t
{
    kAsioSelectorSupported = 1,
    // Values from here on count up implicitly, from 2 to 15 for kAsioOverload. An entry inserted
    // in the middle would renumber those after it and break the contract.
    kAsioEngineVersion,
    kAsioResetRequest,
    kAsioBufferSizeChange,
    kAsioResyncRequest,
    kAsioLatenciesChanged,
    kAsioSupportsTimeInfo,
    kAsioSupportsTimeCode,
    kAsioMMCCommand,
    kAsioSupportsInputMonitor,
    kAsioSupportsInputGain,
    kAsioSupportsInputMeter,
    kAsioSupportsOutputGain,
    kAsioSupportsOutputMeter,
    kAsioOverload
};

// Driver future() selectors.
enum : std::int32_t
{
    // These overlap the host message numbers: 3 is kAsioSetInputMonitor here but kAsioResetRequest
    // there. Both enums convert silently to int32, so the compiler won't catch a mix-up.
    kAsioEnableTimeCodeRead = 1,
    kAsioDisableTimeCodeRead = 2,
    kAsioSetInputMonitor = 3,
    kAsioTransport = 4,
    kAsioSetInputGain = 5,
    kAsioGetInputMeter = 6,
    kAsioSetOutputGain = 7,
    kAsioGetOutputMeter = 8,
    kAsioCanInputMonitor = 9,
    kAsioCanTimeInfo = 10,
    kAsioCanTimeCode = 11,
    kAsioCanTransport = 12,
    kAsioCanInputGain = 13,
    kAsioCanInputMeter = 14,
    kAsioCanOutputGain = 15,
    kAsioCanOutputMeter = 16,
    kAsioSetIoFormat = 0x23111961,
    kAsioGetIoFormat = 0x23111983,
    kAsioCanDoIoFormat = 0x23112004,
    kAsioCanReportOverload = 0x24042012,
    kAsioGetInternalBufferSamples = 0x25042012
};

// The driver interface. Its interface id is the driver's class id.
struct IASIO : public IUnknown
{
    // Returns an ASIOBool, so 1 is success here, while the ASIOError methods below report success
    // as 0. It takes the first virtual slot after the three of IUnknown.
    virtual ASIOBool init (void* sysHandle) = 0;
    virtual void getDriverName (char* name) = 0;
    virtual std::int32_t getDriverVersion() = 0;
    virtual void getErrorMessage (char* string) = 0;
    virtual ASIOError start() = 0;
    virtual ASIOError stop() = 0;
    virtual ASIOError getChannels (std::int32_t* numInputChannels, std::int32_t* numOutputChannels) = 0;
    virtual ASIOError getLatencies (std::int32_t* inputLatency, std::int32_t* outputLatency) = 0;
    // A granularity of -1 means the sizes between minimum and maximum go in powers of two.
    virtual ASIOError getBufferSize (std::int32_t* minSize, std::int32_t* maxSize, std::int32_t* preferredSize, std::int32_t* granularity) = 0;
    virtual ASIOError canSampleRate (ASIOSampleRate sampleRate) = 0;
    virtual ASIOError getSampleRate (ASIOSampleRate* sampleRate) = 0;
    virtual ASIOError setSampleRate (ASIOSampleRate sampleRate) = 0;
    virtual ASIOError getClockSources (ASIOClockSource* clocks, std::int32_t* numSources) = 0;
    virtual ASIOError setClockSource (std::int32_t reference) = 0;
    virtual ASIOError getSamplePosition (ASIOSamples* samplePosition, ASIOTimeStamp* timeStamp) = 0;
    virtual ASIOError getChannelInfo (ASIOChannelInfo* info) = 0;
    // One array covers inputs and outputs together, with numChannels counting its entries, not the
    // channels of one direction.
    virtual ASIOError createBuffers (ASIOBufferInfo* bufferInfos, std::int32_t numChannels, std::int32_t bufferSize, ASIOCallbacks* callbacks) = 0;
    virtual ASIOError disposeBuffers() = 0;
    virtual ASIOError controlPanel() = 0;
    virtual ASIOError future (std::int32_t selector, void* opt) = 0;
    virtual ASIOError outputReady() = 0;

protected:
    // Protected and non-virtual, so deleting through an IASIO pointer doesn't compile; lifetime
    // goes through Release.
    ~IASIO() = default;
};
