#include "kestrane/analytics/CrashLog.h"

#include "kestrane/files/SettingsFile.h"

#include <utils/SignalStack.h>

#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>

namespace kestrane::analytics
{
namespace
{
    // Everything the handler touches is here, prepared beforehand: fixed buffers, no heap.
    constexpr size_t maxPath = 4096;
    constexpr size_t maxSegment = 8192;
    constexpr int maxFrames = 128;

    struct PreparedReport
    {
        char crashPath[maxPath] {};
        char temporaryPath[maxPath] {};
        char failurePath[maxPath] {};

        // The report's text around the crash's own fields: [0] "_name" [1] "_error" [2] "_run" [3]
        char segments[4][maxSegment] {};
        size_t segmentLengths[4] {};

        // backtrace_symbols_fd writes here and the handler reads it back to escape it.
        int tracePipe[2] { -1, -1 };
    };

    PreparedReport prepared;
    std::atomic<bool> isPrepared { false };
    std::atomic_flag isWriting = ATOMIC_FLAG_INIT;

    // Taken during static initialisation, as close to the program's start as we get.
    const timespec programStart = [] {
        timespec now {};
        ::clock_gettime (CLOCK_MONOTONIC, &now);
        return now;
    }();

    const char* signalName (int signalNumber)
    {
        switch (signalNumber)
        {
            case SIGSEGV:
                return "SIGSEGV";
            case SIGBUS:
                return "SIGBUS";
            case SIGILL:
                return "SIGILL";
            case SIGFPE:
                return "SIGFPE";
            case SIGABRT:
                return "SIGABRT";
            case SIGSYS:
                return "SIGSYS";
            default:
                return "signal";
        }
    }

    /** Formats into a caller's buffer; returns the length. */
    size_t formatUnsigned (std::uint64_t value, char* out)
    {
        char reversed[24];
        size_t n = 0;

        do
        {
            reversed[n++] = static_cast<char> ('0' + value % 10);
            value /= 10;
        } while (value != 0);

        for (size_t i = 0; i < n; ++i)
            out[i] = reversed[n - 1 - i];

        return n;
    }

    /** Buffered writes to a file descriptor from a fixed buffer; errors end the writing. */
    class SignalSafeWriter
    {
    public:
        explicit SignalSafeWriter (int fdToUse)
            : fd (fdToUse)
        {
        }

        void raw (const char* data, size_t size)
        {
            for (size_t i = 0; i < size; ++i)
                put (data[i]);
        }

        void raw (const char* text)
        {
            raw (text, std::strlen (text));
        }

        /** As the framework's JSON writer escapes a string; multi-byte UTF-8 passes as it is. */
        void escaped (const char* data, size_t size)
        {
            for (size_t i = 0; i < size; ++i)
            {
                const auto c = static_cast<unsigned char> (data[i]);

                switch (c)
                {
                    case '"':
                        raw ("\\\"");
                        break;
                    case '\\':
                        raw ("\\\\");
                        break;
                    case '\t':
                        raw ("\\t");
                        break;
                    case '\r':
                        raw ("\\r");
                        break;
                    case '\n':
                        raw ("\\r\\n"); // the framework's back-trace ends its lines so
                        break;
                    default:
                        if (c < 0x20 || c == 0x7f)
                        {
                            const char hex[] = "0123456789abcdef";
                            const char escape[] = { '\\', 'u', '0', '0', hex[c >> 4], hex[c & 15] };
                            raw (escape, sizeof (escape));
                        }
                        else
                        {
                            put (static_cast<char> (c));
                        }
                        break;
                }
            }
        }

        void escaped (const char* text)
        {
            escaped (text, std::strlen (text));
        }

        void number (std::uint64_t value)
        {
            char digits[24];
            raw (digits, formatUnsigned (value, digits));
        }

        bool finish()
        {
            flush();
            return ok;
        }

        /** The errno of the write that failed; 0 when none did, or none said why. */
        int getError() const
        {
            return error;
        }

    private:
        void put (char c)
        {
            if (used == sizeof (buffer))
                flush();

            buffer[used++] = c;
        }

        void flush()
        {
            size_t written = 0;

            while (ok && written < used)
            {
                const auto n = ::write (fd, buffer + written, used - written);

                if (n < 0 && errno == EINTR)
                    continue;

                if (n <= 0)
                {
                    ok = false;
                    error = n < 0 ? errno : 0;
                }
                else
                    written += static_cast<size_t> (n);
            }

            used = 0;
        }

        int fd;
        char buffer[4096];
        size_t used = 0;
        bool ok = true;
        int error = 0;
    };

    bool copyInto (char* destination, size_t capacity, const juce::String& text)
    {
        const auto size = text.getNumBytesAsUTF8();

        if (size + 1 > capacity)
            return false;

        std::memcpy (destination, text.toRawUTF8(), size + 1);
        return true;
    }

    void openTracePipe()
    {
        if (prepared.tracePipe[0] >= 0)
            return;

        if (::pipe2 (prepared.tracePipe, O_CLOEXEC | O_NONBLOCK) != 0)
        {
            prepared.tracePipe[0] = prepared.tracePipe[1] = -1;
            return;
        }

        // Room for a deep stack of long symbol names; beyond it, lines are dropped, never waited for.
        ::fcntl (prepared.tracePipe[1], F_SETPIPE_SZ, 1 << 18);
    }

    /** Creates a file afresh and never follows a link placed at its fixed name, which would
        have the handler overwrite, or create, a file elsewhere. Anything already there (a stale
        report, a link) is removed and the file created again; unlink removes a link, not its
        target, and leaves a folder alone. On failure `error` says why. */
    int createAfresh (const char* path, int& error)
    {
        constexpr int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
        int fd = ::open (path, flags, 0644);

        if (fd < 0 && errno == EEXIST)
        {
            if (::unlink (path) != 0)
            {
                error = errno;
                return -1;
            }

            fd = ::open (path, flags, 0644);
        }

        if (fd < 0)
            error = errno;

        return fd;
    }

    /** Leaves the step that failed and its errno ("create 21") where the next start looks. */
    void recordFailure (const char* step, int error)
    {
        int ignored = 0;
        const int fd = createAfresh (prepared.failurePath, ignored);

        if (fd < 0)
            return;

        SignalSafeWriter writer (fd);
        writer.raw (step);
        writer.raw (" ");
        writer.number (static_cast<std::uint64_t> (error < 0 ? 0 : error));
        writer.finish();
        ::close (fd);
    }

    /** Logs, once, what the handler recorded of a crash it could not write. */
    void tellOfUnwrittenCrash (const juce::File& crashFile)
    {
        const auto record = crashFile.getSiblingFile (crashFile.getFileName() + ".failed");
        const auto read = readSettingsText (record, 64);

        if (! read.wasRead())
            return;

        record.deleteFile();

        const auto fields = juce::StringArray::fromTokens (read.text, false);
        const auto step = fields[0];
        const auto error = fields[1].getIntValue();
        const auto temporary = crashFile.getFullPathName() + ".tmp";
        juce::String why;

        if (step == "create")
            why = "could not create " + temporary;
        else if (step == "write")
            why = "could not write " + temporary;
        else if (step == "rename")
            why = "could not rename " + temporary + " to " + crashFile.getFullPathName();
        else
            why = "for a reason not recorded";

        if (error > 0)
            why << " (" << std::strerror (error) << ")";

        juce::Logger::writeToLog ("Last run crashed, but its crash log could not be written: " + why);
    }

    void writeBacktrace (SignalSafeWriter& writer, void* const* frames, int numFrames)
    {
        if (prepared.tracePipe[1] < 0 || numFrames <= 0)
            return;

        ::backtrace_symbols_fd (frames, numFrames, prepared.tracePipe[1]);

        char chunk[1024];

        for (;;)
        {
            const auto n = ::read (prepared.tracePipe[0], chunk, sizeof (chunk));

            if (n < 0 && errno == EINTR)
                continue;

            if (n <= 0)
                break;

            writer.escaped (chunk, static_cast<size_t> (n));
        }
    }
} // namespace

juce::String describeSignal (int signalNumber)
{
    return juce::String ("Signal ") + signalName (signalNumber) + " (" + juce::String (signalNumber) + ")";
}

void prepareCrashLog (const juce::File& crashFile, const SystemDescription& system)
{
    isPrepared = false;
    tellOfUnwrittenCrash (crashFile);

    // Markers where the crash's own fields go; "_run" is a number, so its quotes go too.
    const auto text = juce::JSON::toString (system.toCrashReport ("@NAME@", "@ERROR@", "@RUN@"), false, 15);
    const juce::String markers[] = { "@NAME@", "@ERROR@", "\"@RUN@\"" };

    int start = 0;

    for (int i = 0; i < 3; ++i)
    {
        const auto at = text.indexOf (start, markers[i]);

        if (at < 0 || ! copyInto (prepared.segments[i], maxSegment, text.substring (start, at)))
            return;

        start = at + markers[i].length();
    }

    if (! copyInto (prepared.segments[3], maxSegment, text.substring (start)))
        return;

    for (int i = 0; i < 4; ++i)
        prepared.segmentLengths[i] = std::strlen (prepared.segments[i]);

    crashFile.getParentDirectory().createDirectory();

    if (! copyInto (prepared.crashPath, maxPath, crashFile.getFullPathName())
        || ! copyInto (prepared.temporaryPath, maxPath, crashFile.getFullPathName() + ".tmp")
        || ! copyInto (prepared.failurePath, maxPath, crashFile.getFullPathName() + ".failed"))
        return;

    openTracePipe();

    // The first back-trace loads the unwinder, which allocates: do it now, not in the handler.
    void* frames[4];
    ::backtrace (frames, 4);

    isPrepared = true;
}

namespace
{
    constexpr int crashSignals[] = { SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGSYS };

    std::atomic_flag isHandlingCrash = ATOMIC_FLAG_INIT;
    std::atomic<juce::SystemStats::CrashHandlerFunction> crashHandler { nullptr };

    void handleCrash (int signalNumber)
    {
        // Another thread's crash is being reported; the process ends with that one.
        if (isHandlingCrash.test_and_set())
            for (;;)
                ::pause();

        if (const auto handler = crashHandler.load())
            handler (reinterpret_cast<void*> (static_cast<std::intptr_t> (signalNumber)));

        // The signal again, now with its default action: pending until the handler returns,
        // it then ends the process, as does a fault that happens again when its instruction
        // runs again.
        ::signal (signalNumber, SIG_DFL);
        ::raise (signalNumber);
    }
} // namespace

void installCrashHandler (juce::SystemStats::CrashHandlerFunction handler)
{
    crashHandler = handler;

    // Lives as long as the process: the main thread's stack can overflow until its very end.
    [[maybe_unused]] static const auto* mainThreadStack = new utils::AlternateSignalStack();

    struct sigaction action = {};
    action.sa_handler = handleCrash;
    action.sa_flags = SA_ONSTACK;

    // While the handler runs, each of them is held back: one raised by the handler's own
    // failure then ends the process at once, instead of entering the handler again.
    sigemptyset (&action.sa_mask);
    for (const auto signalNumber : crashSignals)
        sigaddset (&action.sa_mask, signalNumber);

    for (const auto signalNumber : crashSignals)
        ::sigaction (signalNumber, &action, nullptr);
}

void writeCrashLog (void* platformInformation)
{
    if (! isPrepared.load() || isWriting.test_and_set())
        return;

    const auto signalNumber = static_cast<int> (reinterpret_cast<std::intptr_t> (platformInformation));

    void* frames[maxFrames];
    const auto numFrames = ::backtrace (frames, maxFrames);

    timespec now {};
    ::clock_gettime (CLOCK_MONOTONIC, &now);
    auto runSeconds = now.tv_sec - programStart.tv_sec;

    if (now.tv_nsec < programStart.tv_nsec)
        --runSeconds;

    int error = 0;
    const int fd = createAfresh (prepared.temporaryPath, error);

    if (fd < 0)
    {
        recordFailure ("create", error);
        return;
    }

    SignalSafeWriter writer (fd);
    writer.raw (prepared.segments[0], prepared.segmentLengths[0]);
    writer.raw ("Signal ");
    writer.escaped (signalName (signalNumber));
    writer.raw (" (");
    writer.number (static_cast<std::uint64_t> (signalNumber < 0 ? 0 : signalNumber));
    writer.raw (")");
    writer.raw (prepared.segments[1], prepared.segmentLengths[1]);
    writeBacktrace (writer, frames, numFrames);
    writer.raw (prepared.segments[2], prepared.segmentLengths[2]);
    writer.number (static_cast<std::uint64_t> (runSeconds < 0 ? 0 : runSeconds));
    writer.raw (prepared.segments[3], prepared.segmentLengths[3]);

    const bool written = writer.finish();
    ::close (fd);

    // Only a whole report takes the crash file's name.
    if (! written)
    {
        ::unlink (prepared.temporaryPath);
        recordFailure ("write", writer.getError());
    }
    else if (::rename (prepared.temporaryPath, prepared.crashPath) != 0)
    {
        recordFailure ("rename", errno);
    }
}
} // namespace kestrane::analytics
