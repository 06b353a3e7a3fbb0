#pragma once

// Serves an emulated device's kernel audio interface: the "audio" socket of one instance
// under a driver build's interface class GUID.
#include "emulator/InterfaceServer.h"
#include "emulator/audio/AudioDevice.h"

#include <atomic>
#include <memory>
#include <string>

namespace emulator::audio
{
    // The device-interface classes of the two driver builds.
    inline constexpr const char* thunderboltInterfaceClass = "{429A7462-E067-633C-8DA9-AE6C0A258098}";
    inline constexpr const char* usbInterfaceClass = "{AC4D0455-41C6-66BA-B3CD-9A41D130B759}";

    class AudioInterface final : public RequestHandler
    {
    public:
        // Starts serving at once; throws std::system_error when the socket cannot be made.
        AudioInterface (const std::string& interfaceClass, const std::string& instance, AudioConfig config = {});
        ~AudioInterface() override;

        AudioDevice& device() noexcept { return audio; }

        // Opens are refused with ERROR_BUSY this many times (negative: always), then let in.
        void refuseOpens (int times, std::uint32_t error = wire::errorBusy);
        int openAttempts() const noexcept { return attempts.load(); }

        // The enumerated path a client opens.
        const std::string& devicePath() const noexcept { return path; }

        std::uint32_t openResult() override;
        void handleRequest (const RequestPtr& request) override;
        void requestEnded (const RequestPtr& request) override;
        void connectionOpened() override;
        void connectionClosed() override;

    private:
        AudioDevice audio;
        std::atomic<int> refusals { 0 };
        std::atomic<std::uint32_t> refusalError { wire::errorBusy };
        std::atomic<int> attempts { 0 };
        std::atomic<int> clients { 0 };
        std::string path;
        std::unique_ptr<InterfaceServer> server;
    };
} // namespace emulator::audio
