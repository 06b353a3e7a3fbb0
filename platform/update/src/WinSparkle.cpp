/*
 * Fetches an appcast over HTTP on a detached thread and reports the newest release it lists;
 * nothing is downloaded or installed. The C functions store the settings in one shared Library,
 * and a check copies the address and timeout out of it before its thread starts. On that thread
 * fetchAppcast runs the transfer, tests the encoding, parses the items and picks the highest
 * version. The report then goes to the registered handler, or to stderr when there is none. A
 * check needs win_sparkle_init and an appcast address first, otherwise it returns without doing
 * anything.
 */
#include "platform/WinSparkle.h"

#include "Appcast.h"

#include <curl/curl.h>

#include <atomic>
#include <cctype>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>

namespace platform::update
{
    namespace
    {
        // An appcast is a few kilobytes; anything much larger is not one.
        constexpr std::size_t maximumFeedSize = 1024 * 1024;

        /** One check, shared by its thread and the library. A name lookup or a server may keep
            the thread waiting for minutes, and the HTTP library's cleanup waits for its name
            lookup too, so nobody waits for the thread: stopping only marks the check cancelled,
            and the thread ends by itself once the network lets it go. */
        struct Check
        {
            std::mutex mutex; // held while the report goes out, so none goes after the stop
            // Set under the mutex but also read without it by the transfer's progress callback,
            // hence atomic.
            std::atomic<bool> cancelled { false };
            // Set as the thread's last step; until then a further check request is ignored.
            std::atomic<bool> finished { false };
        };

        // The process-wide state behind the C functions. Where both locks are needed, the check's
        // mutex is taken first and this one's second, so stopCheck must not be called with the
        // library's mutex held: the check's thread could be waiting for it while holding its own.
        struct Library
        {
            // Runs at static destruction, when a check's thread may still be in the network: once
            // marked cancelled, that thread no longer calls library().
            ~Library()
            {
                stopCheck();
            }

            /** Returns at once, or once a report that is going out has gone. */
            void stopCheck()
            {
                if (current == nullptr)
                    return;

                {
                    // The handler runs under this same lock, so waiting here lets a report in
                    // progress finish. For that reason a handler must not call
                    // win_sparkle_cleanup, which would wait for itself.
                    std::lock_guard lock (current->mutex);
                    current->cancelled = true;
                }

                // Drops only the library's reference; the thread's own one keeps the Check alive
                // until it ends.
                current.reset();
            }

            std::mutex mutex; // guards everything below except `current`
            std::string appcastUrl;
            std::string publicKeyPem;
            bool initialised = false;
            std::function<void (const CheckReport&)> reportHandler;
            std::chrono::milliseconds timeout { std::chrono::seconds (20) };
            std::vector<std::string> calls;

            std::shared_ptr<Check> current; // touched only by the thread that calls the C functions
        };

        // Built on first use, which the language makes thread-safe, so no start-up order between
        // source files matters.
        Library& library()
        {
            static Library instance;
            return instance;
        }

        // Locks and releases the library's mutex itself, so the C functions call it before they
        // take that mutex, which is not recursive.
        void record (const char* call)
        {
            auto& lib = library();
            std::lock_guard lock (lib.mutex);
            lib.calls.emplace_back (call);
        }

        /** Outside text (the feed's, the server's) as a trace shows it: anything but printable
            ASCII becomes \xNN (and a backslash two), so no escape sequence reaches the terminal. */
        std::string escapeForTrace (std::string_view text)
        {
            static constexpr char hex[] = "0123456789abcdef";
            std::string escaped;
            escaped.reserve (text.size());

            for (const auto c : text)
            {
                // Plain char may be signed; without the cast a byte such as 0xe9 would be negative
                // and index outside the hex digits.
                const auto byte = static_cast<unsigned char> (c);

                // Doubling the backslash keeps a literal \x1b in the text apart from an escaped
                // byte: the byte 0x1b becomes \x1b, the literal becomes \\x1b.
                if (byte == '\\')
                    escaped += "\\\\";
                else if (byte >= 0x20 && byte < 0x7f)
                    escaped += c;
                else
                    escaped += { '\\', 'x', hex[byte >> 4], hex[byte & 15] };
            }

            return escaped;
        }

        void writeReportLine (const CheckReport& report)
        {
            const auto url = escapeForTrace (report.appcastUrl);

            if (report.succeeded)
            {
                const auto version = report.newestVersion.empty() ? std::string ("(none)") : escapeForTrace (report.newestVersion);
                const auto signature = report.signature.empty() ? std::string ("(none)") : escapeForTrace (report.signature);
                std::fprintf (stderr, "Update check: %s lists %d release(s); newest %s, signature %s\n", url.c_str(), report.itemCount, version.c_str(), signature.c_str());
            }
            else
            {
                std::fprintf (stderr, "Update check: %s: %s\n", url.c_str(), escapeForTrace (report.error).c_str());
            }
        }

        // libcurl hands over the body piece by piece, and a return value other than the size of
        // the piece aborts the transfer. The limit is tested before appending, so the feed never
        // grows past 1048576 bytes, while one of exactly that size is accepted.
        size_t collect (char* data, size_t size, size_t count, void* userData)
        {
            auto& feed = *static_cast<std::string*> (userData);
            const auto bytes = size * count;

            if (feed.size() + bytes > maximumFeedSize)
                return 0; // ends the transfer with a write error

            feed.append (data, bytes);
            return bytes;
        }

        // A nonzero result makes libcurl abort. It is called regularly even while no data arrives,
        // so a cancelled check also ends on a silent connection.
        int progress (void* cancelled, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
        {
            return *static_cast<const std::atomic<bool>*> (cancelled) ? 1 : 0;
        }

        /** Fetches the feed; runs on the check's thread and touches nothing of the library's,
            which may be gone before it returns. */
        CheckReport fetchAppcast (const std::string& url, std::chrono::milliseconds timeout, const std::atomic<bool>& cancelled)
        {
            CheckReport report;
            report.appcastUrl = url;

            std::string feed;
            // Starts empty, so its first character tells later whether libcurl left a detailed
            // message.
            char errorText[CURL_ERROR_SIZE] = {};
            auto* curl = curl_easy_init();

            if (curl == nullptr)
            {
                report.error = "the HTTP client could not start";
                return report;
            }

            curl_easy_setopt (curl, CURLOPT_URL, url.c_str());
            // Only web addresses: the address is a setting, and a redirect must not reach a file.
            curl_easy_setopt (curl, CURLOPT_PROTOCOLS_STR, "http,https");
            curl_easy_setopt (curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
            curl_easy_setopt (curl, CURLOPT_FOLLOWLOCATION, 1L);
            curl_easy_setopt (curl, CURLOPT_MAXREDIRS, 3L);
            // Limits the whole transfer, redirects included, not just the wait for the next piece
            // of data.
            curl_easy_setopt (curl, CURLOPT_TIMEOUT_MS, static_cast<long> (timeout.count()));
            curl_easy_setopt (curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long> (timeout.count()));
            // Keeps libcurl from using signals for its timeouts, which would not suit a thread
            // inside a larger program.
            curl_easy_setopt (curl, CURLOPT_NOSIGNAL, 1L);
            curl_easy_setopt (curl, CURLOPT_USERAGENT, "OrbiselHub-UpdateCheck");
            curl_easy_setopt (curl, CURLOPT_WRITEFUNCTION, collect);
            curl_easy_setopt (curl, CURLOPT_WRITEDATA, &feed);
            // Progress reports are off by default; without this line the callback below would
            // never run and cancelling would have no effect on the transfer.
            curl_easy_setopt (curl, CURLOPT_NOPROGRESS, 0L);
            curl_easy_setopt (curl, CURLOPT_XFERINFOFUNCTION, progress);
            curl_easy_setopt (curl, CURLOPT_XFERINFODATA, const_cast<std::atomic<bool>*> (&cancelled));
            curl_easy_setopt (curl, CURLOPT_ERRORBUFFER, errorText);

            const auto result = curl_easy_perform (curl);
            // Stays 0 when no response came. The status must be read before the cleanup, which
            // frees the handle.
            long status = 0;
            curl_easy_getinfo (curl, CURLINFO_RESPONSE_CODE, &status);
            curl_easy_cleanup (curl);
            report.httpStatus = static_cast<int> (status);

            // A write error alone does not prove that the feed was too large, so its size is
            // tested too. A refused piece holds at most CURL_MAX_WRITE_SIZE bytes: with the usual
            // 16384, a feed that hit the limit already had more than 1048576 - 16384 = 1032192
            // bytes.
            if (result == CURLE_WRITE_ERROR && feed.size() + CURL_MAX_WRITE_SIZE > maximumFeedSize)
            {
                report.error = "the feed is larger than " + std::to_string (maximumFeedSize) + " bytes";
                return report;
            }

            if (result != CURLE_OK)
            {
                // Prefers libcurl's message for this transfer and falls back on the general text
                // for the code.
                report.error = result == CURLE_OPERATION_TIMEDOUT ? "timed out" : errorText[0] != 0 ? errorText
                                                                                                    : curl_easy_strerror (result);
                return report;
            }

            // libcurl counts an error page as a completed transfer, so the status decides; after
            // redirects it is that of the last response.
            if (status != 200)
            {
                report.error = "HTTP status " + std::to_string (status);
                return report;
            }

            if (const auto malformed = findMalformedUtf8 (feed))
            {
                report.error = "the feed is not UTF-8 text (byte " + std::to_string (*malformed) + ")";
                return report;
            }

            const auto items = parseAppcast (feed);

            if (! items)
            {
                report.error = "the feed is not an appcast";
                return report;
            }

            // An appcast without items is a success as well: the count is 0 and the version stays
            // empty.
            report.succeeded = true;
            report.itemCount = static_cast<int> (items->size());
            const AppcastItem* newest = nullptr;

            // Items without a version count in itemCount but cannot be the newest. The strict
            // comparison keeps the earlier of two equal versions: of 1.9, 1.10 and 1.10 the second
            // item is chosen.
            for (const auto& item : *items)
                if (! item.version.empty() && (newest == nullptr || compareVersions (item.version, newest->version) > 0))
                    newest = &item;

            if (newest != nullptr)
            {
                report.newestVersion = newest->version;
                report.signature = newest->signature;
            }

            return report;
        }

        // Tests the outer shape only, without decoding the key: the begin marker must be the very
        // first text, and just base64 characters and line breaks may stand before the end marker.
        // Markers with nothing between them are refused.
        bool isPemPublicKey (const std::string& text)
        {
            const std::string begin = "-----BEGIN PUBLIC KEY-----";
            const std::string end = "-----END PUBLIC KEY-----";
            const auto endAt = text.find (end);

            if (text.rfind (begin, 0) != 0 || endAt == std::string::npos || endAt <= begin.size())
                return false;

            for (auto i = begin.size(); i < endAt; ++i)
            {
                // std::isalnum is defined only for unsigned char values and EOF, so a negative
                // char must not reach it.
                const auto c = static_cast<unsigned char> (text[i]);

                if (! (std::isalnum (c) || c == '+' || c == '/' || c == '=' || c == '\n' || c == '\r'))
                    return false;
            }

            return true;
        }
    } // namespace

    // The handler is called on the check's thread, and an empty one brings the stderr line back.
    // It is looked up when a report goes out, so a change also applies to a check already running.
    void setReportHandler (std::function<void (const CheckReport&)> handler)
    {
        auto& lib = library();
        std::lock_guard lock (lib.mutex);
        lib.reportHandler = std::move (handler);
    }

    // Read when a check starts; one that is running keeps the timeout it was given.
    void setCheckTimeout (std::chrono::milliseconds timeout)
    {
        auto& lib = library();
        std::lock_guard lock (lib.mutex);
        lib.timeout = timeout;
    }

    std::vector<std::string> getCalls()
    {
        auto& lib = library();
        std::lock_guard lock (lib.mutex);
        return lib.calls;
    }

    void clearCalls()
    {
        auto& lib = library();
        std::lock_guard lock (lib.mutex);
        lib.calls.clear();
    }
} // namespace platform::update

using namespace platform::update;

// Repeated calls are harmless: libcurl's global set-up is skipped while the library counts as
// initialised.
void win_sparkle_init()
{
    record ("win_sparkle_init");
    auto& lib = library();
    std::lock_guard lock (lib.mutex);

    if (! lib.initialised)
        curl_global_init (CURL_GLOBAL_DEFAULT);

    lib.initialised = true;
}

void win_sparkle_cleanup()
{
    record ("win_sparkle_cleanup");
    auto& lib = library();
    // Must come before the lock below, because a report going out needs the library's mutex to
    // finish. Once this returns, no report of that check follows.
    lib.stopCheck();

    std::lock_guard lock (lib.mutex);
    // The handler, timeout and recorded calls survive. libcurl's own global state is left alone
    // too, since a cancelled thread may still be using it.
    lib.initialised = false;
    lib.appcastUrl.clear();
    lib.publicKeyPem.clear();
}

void win_sparkle_set_appcast_url (const char* url)
{
    record ("win_sparkle_set_appcast_url");
    auto& lib = library();
    std::lock_guard lock (lib.mutex);
    // Null is stored as an empty address, with which a check does not start.
    lib.appcastUrl = url != nullptr ? url : "";
}

// Returns 1 when the key was stored and 0 when it was refused; a refused key leaves the earlier
// one in place.
int win_sparkle_set_dsa_pub_pem (const char* dsaPublicKeyPem)
{
    record ("win_sparkle_set_dsa_pub_pem");

    if (dsaPublicKeyPem == nullptr || ! isPemPublicKey (dsaPublicKeyPem))
        return 0;

    auto& lib = library();
    std::lock_guard lock (lib.mutex);
    lib.publicKeyPem = dsaPublicKeyPem;
    return 1;
}

// Starts at most one check at a time and returns without waiting for the network.
void win_sparkle_check_update_without_ui()
{
    record ("win_sparkle_check_update_without_ui");
    auto& lib = library();

    if (lib.current != nullptr && ! lib.current->finished)
        return;

    // Copied under the lock, so that the thread works on its own values whatever is set or cleared
    // meanwhile.
    std::string url;
    std::chrono::milliseconds timeout {};
    {
        std::lock_guard lock (lib.mutex);

        if (! lib.initialised || lib.appcastUrl.empty())
            return;

        url = lib.appcastUrl;
        timeout = lib.timeout;
    }

    lib.current = std::make_shared<Check>();

    // The lambda owns copies of everything it needs, including a share of the Check, because a
    // detached thread can outlive the library.
    std::thread ([check = lib.current, url, timeout] {
        const auto report = fetchAppcast (url, timeout, check->cancelled);

        // The library is still there while the check is not cancelled: its stop takes this lock.
        std::lock_guard lock (check->mutex);

        if (! check->cancelled)
        {
            auto& lib = library();
            std::function<void (const CheckReport&)> handler;
            {
                // The library's mutex is held just for the copy, so the handler may itself call
                // functions such as getCalls or setReportHandler.
                std::lock_guard libraryLock (lib.mutex);
                handler = lib.reportHandler;
            }

            if (handler)
                handler (report);
            else
                writeReportLine (report);
        }

        // Also set for a cancelled check, and only after the handler has returned, so two reports
        // never overlap through a new check started meanwhile.
        check->finished = true;
    }).detach();
}
