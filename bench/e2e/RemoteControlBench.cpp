/*
 * Times remote-control commands over a loopback socket while a JUCE message loop runs.
 * BenchApplication opens a window and a listening socket, gives the port to the test centre, and
 * starts a fixture thread that accepts the connection and exchanges length-prefixed JSON frames.
 * Each run of trivial commands is followed by an echo of the same frame through a plain thread, as
 * the baseline. The fixture then posts finish() to the message thread, which times the screenshot
 * handler directly, prints the figures and quits; shutdown() joins the fixture before it releases
 * what that thread uses.
 */
#include "kestrane/e2e/DefaultCommandHandler.h"
#include "kestrane/e2e/TestCentre.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <bench/Program.h>
#include <bench/Statistics.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

namespace
{
const char* const help = R"(e2e-bench: the remote control's round trip, and a full-window screenshot through it.

Round trip of a trivial remote command and the cost of a full-window screenshot. Prints medians
and p99 over repeated runs.

Run under a display, from the source folder:
  xvfb-run -a <tree>/bench/e2e/e2e-bench
)";

using bench::Clock;

constexpr int requestsPerRun = 1000;
constexpr int runs = 7;
constexpr int screenshotRuns = 40;

using bench::microsecondsSince;
using bench::percentile;

// Loops because send() may accept only part of the buffer: of 5000 bytes it might take 3000,
// leaving 2000 for the next pass. MSG_NOSIGNAL turns a closed peer into an error return where
// SIGPIPE would otherwise end the process.
bool sendAll (int fd, const void* data, size_t size)
{
    auto* bytes = static_cast<const char*> (data);
    while (size > 0)
    {
        const auto n = ::send (fd, bytes, size, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        bytes += n;
        size -= static_cast<size_t> (n);
    }
    return true;
}

// TCP keeps no message boundaries, so this reads until exactly size bytes have arrived. An orderly
// close makes recv() return 0, which counts as failure. A size of 0 succeeds without a call, so an
// empty payload is valid.
bool receiveAll (int fd, void* data, size_t size)
{
    auto* bytes = static_cast<char*> (data);
    while (size > 0)
    {
        const auto n = ::recv (fd, bytes, size, 0);
        if (n <= 0)
            return false;
        bytes += n;
        size -= static_cast<size_t> (n);
    }
    return true;
}

// Builds an 8-byte header followed by the UTF-8 text; the second header word is the payload
// length. sizeInBytes() counts the terminating zero, hence the minus one: "{}" gives 3 - 1 = 2 and
// a frame of 10 bytes.
std::vector<char> frame (const juce::String& json)
{
    const auto utf8 = json.toUTF8();
    const auto size = static_cast<uint32_t> (utf8.sizeInBytes() - 1);
    std::vector<char> bytes (8 + size);
    const uint32_t header[2] = { 0x30061990, size }; // little-endian host
    std::memcpy (bytes.data(), header, 8);
    std::memcpy (bytes.data() + 8, utf8.getAddress(), size);
    return bytes;
}

/** Sends one frame and reads one reply frame; false when the stream broke. */
bool roundTrip (int fd, const std::vector<char>& request, std::vector<char>& reply)
{
    uint32_t header[2];
    if (! sendAll (fd, request.data(), request.size()) || ! receiveAll (fd, header, sizeof (header)))
        return false;
    // The buffer belongs to the caller and is reused between calls, so it seldom needs to grow.
    // After a failed read its content is incomplete.
    reply.resize (header[1]);
    return receiveAll (fd, reply.data(), reply.size());
}

// Pastes both arguments in unescaped, so type must need no JSON escaping and argsJson must itself
// be valid JSON. Each call makes a new uuid, but the timing loops build a frame once and resend
// it, uuid included.
juce::String request (const juce::String& type, const juce::String& argsJson = "{}")
{
    return R"({"type":")" + type + R"(","uuid":")" + juce::Uuid().toDashedString() + R"(","args":)" + argsJson + "}";
}

// Takes one p50 and one p99 per run and prints the median of each, so a single disturbed run has
// little effect.
void report (const char* name, const std::vector<double>& p50s, const std::vector<double>& p99s)
{
    std::printf ("%-44s p50 median %9.1f us   p99 median %9.1f us   (runs: %zu)\n", name, percentile (p50s, 0.5), percentile (p99s, 0.5), p50s.size());
}

/** A window about the size of the application's, full of stock widgets. */
class BenchWindow : public juce::Component
{
public:
    BenchWindow()
    {
        for (int i = 0; i < 60; ++i)
        {
            auto* slider = sliders.add (new juce::Slider (juce::Slider::LinearHorizontal, juce::Slider::TextBoxRight));
            // The range comes before the value because a slider limits its value to the current
            // range; the values here run from 0 to 59.
            slider->setRange (0.0, 70.0, 1.0);
            slider->setValue (i);
            addAndMakeVisible (slider);
            auto* label = labels.add (new juce::Label ({}, "Channel " + juce::String (i)));
            addAndMakeVisible (label);
        }
        // The screenshot requests name this id in their arguments.
        getProperties().set ("window-id", "bench");
        setOpaque (true);
        // Comes last because setSize() calls resized(), which lays out the sliders and labels
        // created above.
        setSize (900, 680);
    }

    void paint (juce::Graphics& g) override
    {
        g.setGradientFill (juce::ColourGradient (juce::Colours::darkslategrey, 0, 0, juce::Colours::black, 900, 680, false));
        g.fillAll();
    }

    void resized() override
    {
        for (int i = 0; i < sliders.size(); ++i)
        {
            // Three columns of 300 by rows of 34. The last pair, i = 59, lands at x = 600, y = 646
            // and ends at 890 by 676, inside the 900x680 window.
            const int x = (i % 3) * 300, y = (i / 3) * 34;
            labels[i]->setBounds (x, y, 90, 30);
            sliders[i]->setBounds (x + 90, y, 200, 30);
        }
    }

private:
    juce::OwnedArray<juce::Slider> sliders;
    juce::OwnedArray<juce::Label> labels;
};

/** TCP loopback pair with Nagle off on both ends. */
bool loopbackPair (int fds[2])
{
    const int listener = ::socket (AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
    socklen_t length = sizeof (address);
    // The port is still zero here, so bind() lets the system choose one, and getsockname() writes
    // it back into address for the connect below. The connection completes in the listen backlog,
    // which is why one thread can call connect() and then accept().
    bool ok = ::bind (listener, reinterpret_cast<sockaddr*> (&address), sizeof (address)) == 0
              && ::listen (listener, 1) == 0
              && ::getsockname (listener, reinterpret_cast<sockaddr*> (&address), &length) == 0;
    fds[0] = ::socket (AF_INET, SOCK_STREAM, 0);
    ok = ok && ::connect (fds[0], reinterpret_cast<sockaddr*> (&address), sizeof (address)) == 0;
    fds[1] = ok ? ::accept (listener, nullptr, nullptr) : -1;
    ::close (listener);
    // The echo thread sends header and payload separately. With Nagle on, the payload could be
    // held back until the header is acknowledged, and the baseline would measure that delay.
    const int one = 1;
    for (int i = 0; i < 2; ++i)
        ::setsockopt (fds[i], IPPROTO_TCP, TCP_NODELAY, &one, sizeof (one));
    return ok && fds[1] >= 0;
}

/** Same frames echoed over TCP loopback by a plain thread: the transport alone, as the baseline. */
std::vector<double> echoBaseline (const std::vector<char>& request)
{
    int fds[2];
    if (! loopbackPair (fds))
        return { 0.0 };
    // Returns each header and payload unchanged, so both directions carry the request's length.
    // The loop ends when receiveAll() sees the stream close.
    std::thread echo ([fd = fds[1]] {
                          std::vector<char> payload;
                          uint32_t header[2];
                          while (receiveAll (fd, header, sizeof (header)))
                          {
                              payload.resize (header[1]);
                              if (! receiveAll (fd, payload.data(), payload.size()) || ! sendAll (fd, header, 8)
                                  || ! sendAll (fd, payload.data(), payload.size()))
                                  break;
                          } });

    std::vector<double> times;
    std::vector<char> reply;
    for (int i = 0; i < requestsPerRun; ++i)
    {
        const auto start = Clock::now();
        roundTrip (fds[0], request, reply);
        times.push_back (microsecondsSince (start));
    }
    ::shutdown (fds[0], SHUT_RDWR);
    // The shutdown above wakes the echo thread from its blocking read; without it this join would
    // not return. The descriptors are closed afterwards, when the thread can no longer use them.
    echo.join();
    ::close (fds[0]);
    ::close (fds[1]);
    return times;
}

/** Runs as an application so the window system is set up as in the real program; the fixture
    thread drives the remote control while the message loop runs. */
class BenchApplication : public juce::JUCEApplication
{
public:
    const juce::String getApplicationName() override
    {
        return "e2e-bench";
    }
    const juce::String getApplicationVersion() override
    {
        return "1.0";
    }
    bool moreThanOneInstanceAllowed() override
    {
        return true;
    }

    void initialise (const juce::String&) override
    {
        window = std::make_unique<BenchWindow>();
        window->addToDesktop (juce::ComponentPeer::windowIsTemporary);
        window->setVisible (true);

        listenFd = ::socket (AF_INET, SOCK_STREAM, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
        socklen_t length = sizeof (address);
        if (::bind (listenFd, reinterpret_cast<sockaddr*> (&address), sizeof (address)) != 0
            || ::listen (listenFd, 1) != 0
            || ::getsockname (listenFd, reinterpret_cast<sockaddr*> (&address), &length) != 0)
        {
            std::fprintf (stderr, "cannot listen on 127.0.0.1\n");
            finish (false);
            return;
        }

        // The socket is already listening, so a connection can queue before the fixture thread
        // reaches accept(). sin_port is in network byte order, hence ntohs().
        centre = kestrane::e2e::E2ETestCentre::create (false, { "--e2e-test-port=" + juce::String (ntohs (address.sin_port)) });
        fixture = std::thread ([this] { runFixture(); });
    }

    void shutdown() override
    {
        // The join comes first because the fixture thread uses listenFd and this object's members.
        // After a failed listen no thread was started, so there is nothing to join.
        if (fixture.joinable())
            fixture.join();
        if (listenFd >= 0)
            ::close (listenFd);
        centre.reset();
        window.reset();
    }

private:
    void runFixture()
    {
        pollfd p { listenFd, POLLIN, 0 };
        // Waits up to ten seconds for the connection. On a timeout fd is -1, the measurements are
        // skipped and finish() reports the failure.
        const int fd = ::poll (&p, 1, 10000) > 0 ? ::accept (listenFd, nullptr, nullptr) : -1;
        bool ok = fd >= 0;
        if (ok)
        {
            const int one = 1;
            ::setsockopt (fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof (one));

            std::vector<char> reply;
            const auto trivial = frame (request ("get-focus-component"));
            // A hundred untimed trips warm up both sides before the first sample.
            for (int i = 0; i < 100 && ok; ++i)
                ok = roundTrip (fd, trivial, reply);

            for (int run = 0; run < runs && ok; ++run)
            {
                std::vector<double> times;
                for (int i = 0; i < requestsPerRun && ok; ++i)
                {
                    const auto start = Clock::now();
                    ok = roundTrip (fd, trivial, reply);
                    // A failing trip is recorded too, so times holds at least one sample when the
                    // percentiles are taken. finish() prints no figures in that case.
                    times.push_back (microsecondsSince (start));
                }
                tripP50.push_back (percentile (times, 0.5));
                tripP99.push_back (percentile (times, 0.99));

                // The baseline is interleaved with the runs so that both meet similar load on the
                // machine.
                const auto baseline = echoBaseline (trivial);
                baseP50.push_back (percentile (baseline, 0.5));
                baseP99.push_back (percentile (baseline, 0.99));
            }

            const auto screenshot = frame (request ("get-screenshot", R"({"window-id":"bench"})"));
            for (int i = 0; i < screenshotRuns && ok; ++i)
            {
                const auto start = Clock::now();
                ok = roundTrip (fd, screenshot, reply);
                shotTimes.push_back (microsecondsSince (start));
                screenshotBytes = reply.size();
            }
            ::close (fd);
        }

        // finish() uses the application object and the screenshot handler, so it is posted to the
        // message thread. It is also the fixture's last step: the result vectors are no longer
        // written when finish() reads them, and they need no lock.
        juce::MessageManager::callAsync ([this, ok] { finish (ok); });
    }

    void finish (bool ok)
    {
        if (! ok)
        {
            std::fprintf (stderr, "the remote control did not answer\n");
            setApplicationReturnValue (1);
            quit();
            return;
        }

        // The screenshot command alone, on the message thread, without the transport.
        kestrane::e2e::DefaultCommandHandler handler;
        const auto command = kestrane::e2e::Command::parse (request ("get-screenshot", R"({"window-id":"bench"})"));
        std::vector<double> direct;
        for (int i = 0; i < screenshotRuns; ++i)
        {
            const auto start = Clock::now();
            const auto response = handler.handle (command);
            direct.push_back (microsecondsSince (start));
            // A failed response does not stop the loop or the report; it shows in the exit code,
            // which becomes 1.
            if (! response.has_value() || ! response->wasSuccessful())
                ok = false;
        }

        std::printf ("Remote control, %d runs of %d requests\n", runs, requestsPerRun);
        report ("trivial command round trip", tripP50, tripP99);
        report ("baseline: same frames echoed by a thread", baseP50, baseP99);
        // A trip median of 120 us against a baseline of 30 us prints 4.0x.
        std::printf ("%-44s %.1fx\n", "round trip / baseline (p50 medians)", percentile (tripP50, 0.5) / percentile (baseP50, 0.5));
        std::printf ("Full-window screenshot 900x680 (%zu bytes of reply), %d runs\n", screenshotBytes, screenshotRuns);
        std::printf ("%-44s median %9.1f ms   p99 %9.1f ms\n", "over the remote control", percentile (shotTimes, 0.5) / 1000.0, percentile (shotTimes, 0.99) / 1000.0);
        std::printf ("%-44s median %9.1f ms   p99 %9.1f ms\n", "command alone (snapshot, PNG, Base64)", percentile (direct, 0.5) / 1000.0, percentile (direct, 0.99) / 1000.0);
        std::fflush (stdout);

        setApplicationReturnValue (ok ? 0 : 1);
        quit();
    }

    std::unique_ptr<BenchWindow> window;
    std::unique_ptr<kestrane::e2e::E2ETestCentre> centre;
    std::thread fixture;
    int listenFd = -1;

    std::vector<double> tripP50, tripP99, baseP50, baseP99, shotTimes;
    size_t screenshotBytes = 0;
};
} // namespace

int main (int argc, char** argv)
{
    if (bench::answersHelp (argc, argv, help))
        return 0;

    // JUCE's main() calls this hook to create the application and takes ownership of the result,
    // so it must be set first. Help is answered earlier, before any window system is needed.
    juce::JUCEApplicationBase::createInstance = []() -> juce::JUCEApplicationBase* { return new BenchApplication(); };
    return juce::JUCEApplicationBase::main (argc, const_cast<const char**> (argv));
}
