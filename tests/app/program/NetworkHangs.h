#pragma once

#include <testing/HttpTestServer.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>

namespace apptest
{
/** How an analytics server can keep a request waiting or fail it. */
enum class NetworkHang
{
    serverNeverAnswers,
    serverDropsConnections,
    nameLookupHangs,
    serverDown,
};

const char* describe (NetworkHang hang);

/** The other end of one such case on 127.0.0.1, for the program's analytics requests (or, for a
    name lookup, any request of the program's).

    For a name lookup that hangs, this process and the programs it starts afterwards must ask a
    name server on 127.0.0.1 (see useLocalNameServer): this one reads their queries and never
    answers them. */
class HangingPeer
{
public:
    explicit HangingPeer (NetworkHang hang);
    ~HangingPeer();

    HangingPeer (const HangingPeer&) = delete;
    HangingPeer& operator= (const HangingPeer&) = delete;

    /** The analytics server's address to give the program. */
    std::string getAddress() const;

    /** Whether a request of the program has reached this end (a query, a connection or a
        request); always true for a server that is down, where nothing can be seen. */
    bool wasReached() const;

private:
    void serve();

    NetworkHang hang;
    testing::HttpTestServer http;
    int socket = -1;
    int wakePipe[2] { -1, -1 };
    int port = 0;
    std::atomic<int> contacts { 0 };
    std::thread thread;
};

/** Makes this process and the programs it starts from now on ask the name server on 127.0.0.1,
    with a long patience, by mounting a resolver configuration of ours over the machine's. Only
    where the test runs in a mount namespace of its own (tests/app/program/isolated.sh); false
    elsewhere, and when the mount fails. */
bool useLocalNameServer();

/** Puts an analytics consent (granted) and one unsent event of an earlier run into a home
    folder, so that a program started there sends a request at once. */
void prepareAnalytics (const std::string& home);

/** The events file of the analytics in a home folder. */
std::string analyticsEventsFile (const std::string& home);
} // namespace apptest
