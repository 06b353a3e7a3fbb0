#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace testing
{
/** A small HTTP/1.1 server on 127.0.0.1 for tests that need a real peer: it records every
    request it reads and answers each with what the responder gives. One connection at a time,
    one request per connection ("Connection: close"). Its thread is its own; the record and the
    responder are guarded by its mutex, so tests may read and change them while it serves. */
class HttpTestServer
{
public:
    struct Request
    {
        std::string method;
        std::string target;                         // path and query, as sent
        std::string version;                        // "HTTP/1.1"
        std::map<std::string, std::string> headers; // names in lower case
        std::string body;

        std::string path() const;

        /** The form-encoded body ("a=1&b=2"), decoded, in order. */
        std::vector<std::pair<std::string, std::string>> formParameters() const;

        /** The value of the first parameter of that name, or "" when there is none. */
        std::string parameter (const std::string& name) const;
        bool hasParameter (const std::string& name) const;
    };

    struct Response
    {
        int status = 200;
        std::string body = "{\"result\":\"Success\"}";
        std::chrono::milliseconds delay { 0 }; // before answering; cut short by stop()
    };

    using Responder = std::function<Response (const Request&)>;

    HttpTestServer();
    ~HttpTestServer();

    HttpTestServer (const HttpTestServer&) = delete;
    HttpTestServer& operator= (const HttpTestServer&) = delete;

    /** Listens on `port`, or on a free port when 0; false when it cannot bind. Starting again
        after stop() with the port it had brings the same address back. */
    bool start (std::uint16_t port = 0);

    /** Closes the listening socket: connections are refused from now on. */
    void stop();

    bool isRunning() const;
    std::uint16_t getPort() const
    {
        return port;
    }

    /** "http://127.0.0.1:<port>". */
    std::string getBaseUrl() const;

    void setResponder (Responder newResponder);
    void setResponse (Response response);

    std::vector<Request> getRequests() const;
    std::size_t getNumRequests() const;
    void clearRequests();

    /** Waits until at least `count` requests were recorded; false after the guard, which only
        stops a hang. */
    bool waitForRequests (std::size_t count, std::chrono::seconds guard = std::chrono::seconds (30)) const;

    /** Percent-decodes form text ('+' is a space). */
    static std::string decodeFormComponent (const std::string& text);

private:
    void run (int listenSocket, int wakeSocket);
    void serve (int connection);
    bool readRequest (int connection, Request& request);

    mutable std::mutex mutex;
    mutable std::condition_variable recorded;
    std::condition_variable stopping;
    std::vector<Request> requests;
    Responder responder;
    bool stopRequested = false;

    std::uint16_t port = 0;
    int listenSocket = -1;
    int wakePipe[2] { -1, -1 };
    std::thread thread;
};
} // namespace testing
