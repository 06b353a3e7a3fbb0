/*
 * Serves one emulated audio device on a socket and turns client requests into calls on the shared
 * audio object. The constructor works out the device path, clears stale folders and only then
 * starts the server, which calls back here for opens, requests and closes. Wait requests are
 * handed over to be answered later; other codes get their reply at once unless the audio object
 * keeps them. The server has to be detached from the audio object before it is destroyed.
 */
#include "emulator/audio/AudioInterface.h"
#include "emulator/Emulator.h"

#include <platform/DeviceInterfacePath.h>
#include <platform/Threads.h>

#include <unistd.h>

namespace emulator::audio
{
    AudioInterface::AudioInterface (const std::string& interfaceClass, const std::string& instance, AudioConfig config)
        : audio (std::move (config))
    {
        namespace di = platform::deviceinterface;
        const di::Location location { di::normaliseGuid (interfaceClass), instance, di::audioInterface };
        path = di::enumeratedPath (location);
        clearStaleInstanceFolders (location.classGuid);
        // Several driver objects, of one process or several, may stream through one device.
        InterfaceServer::Options options { false, platform::realtime::emulatedRequestPriority };
        if (audio.config().postedWaits)
            options.postableCodes = { ioctlCode (AsioIoctl::WaitEvent) };
        server = std::make_unique<InterfaceServer> (di::socketPath (location), *this, options);
        audio.pickUpPostsFrom (server.get());
    }

    AudioInterface::~AudioInterface()
    {
        audio.pickUpPostsFrom (nullptr);
        server.reset(); // no request may reach the device once it is gone
    }

    void AudioInterface::refuseOpens (int times, std::uint32_t error)
    {
        // The error is stored before the count, so an open that sees the new count also finds its
        // error.
        refusalError = error;
        refusals = times;
    }

    std::uint32_t AudioInterface::openResult()
    {
        ++attempts;
        // A negative count refuses until it is changed, a positive one runs out. With 2, two opens
        // get the error and the third gets 0. A failed exchange reloads left, so simultaneous
        // opens never spend the same refusal.
        int left = refusals.load();
        if (left < 0)
            return refusalError;
        while (left > 0)
            if (refusals.compare_exchange_weak (left, left - 1))
                return refusalError;
        return 0;
    }

    void AudioInterface::handleRequest (const RequestPtr& request)
    {
        if (audio.keepIfHeld (request))
            return;
        if (request->controlCode() == ioctlCode (AsioIoctl::WaitEvent))
        {
            audio.addWait (request);
            return;
        }
        const auto& input = request->input();
        auto reply = audio.handle (request->controlCode(), input.data(), input.size(), request->outputCapacity());
        request->reply (reply.error, reply.output, reply.descriptors);
        for (int descriptor : reply.descriptors)
            ::close (descriptor);
    }

    void AudioInterface::requestEnded (const RequestPtr& request)
    {
        audio.dropWait (request);
    }

    void AudioInterface::connectionOpened()
    {
        ++clients;
    }

    void AudioInterface::connectionClosed()
    {
        // A client that went without Stop (it crashed) must not leave the clock running.
        if (--clients == 0)
            audio.endStreams();
    }
} // namespace emulator::audio
