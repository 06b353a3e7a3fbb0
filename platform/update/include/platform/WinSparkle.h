#pragma once

// Stand-in for the WinSparkle update library: the five C functions the application calls, with
// their shapes. It keeps the appcast address and the signature key; a background check fetches
// the appcast over HTTP or HTTPS with a time-out, reads the newest item's version and signature
// and reports what it found. It never downloads, stores or runs an update.
//
// Threads: the C functions are called on one thread (the application's message thread); the
// check runs on a thread of its own, which nobody waits for: win_sparkle_cleanup stops the
// check and returns at once, however long its name lookup or its server keeps the thread.

#include <chrono>
#include <functional>
#include <string>
#include <vector>

extern "C"
{
    /** Starts the library; the address (and key) should be set before. */
    void win_sparkle_init();

    /** Stops a running check (no report comes from it afterwards) and forgets the settings;
        never waits on the network. */
    void win_sparkle_cleanup();

    /** The appcast's address, copied. */
    void win_sparkle_set_appcast_url (const char* url);

    /** The public DSA key, as PEM text, that update signatures are checked with. Returns 1 when
        the text is a PEM public key, else 0 (and the key is not kept). */
    int win_sparkle_set_dsa_pub_pem (const char* dsaPublicKeyPem);

    /** Checks the appcast on the worker thread, without user interface. Does nothing before
        win_sparkle_init, without an address, or while a check is running. */
    void win_sparkle_check_update_without_ui();
}

namespace platform::update
{
    /** What one check found. */
    struct CheckReport
    {
        std::string appcastUrl;
        bool succeeded = false;
        std::string error;         // why the check failed (connection, time-out, HTTP status, not an appcast)
        int httpStatus = 0;        // 0 when no response arrived
        int itemCount = 0;         // items in the appcast
        std::string newestVersion; // of the item with the highest version; empty when there is none
        std::string signature;     // that item's DSA signature attribute, base64 as given
    };

    /** Called on the worker thread at the end of each check that was not stopped. The default
        writes one line to stderr. An empty function restores the default. */
    void setReportHandler (std::function<void (const CheckReport&)> handler);

    /** How long a check may take from connecting to the last byte (default 20 s). */
    void setCheckTimeout (std::chrono::milliseconds timeout);

    /** The names of the five functions, in the order they were called, for tests. */
    std::vector<std::string> getCalls();
    void clearCalls();
} // namespace platform::update
