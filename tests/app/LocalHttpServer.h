#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace orbisel::test
{
/** A tiny HTTP/1.1 server on 127.0.0.1 (on a free port unless told one), for one test: it records the request
    line of every request and answers each with the same response, then closes the connection.
    Silent, it accepts connections and never answers. Stops when destroyed. */
class LocalHttpServer
{
public:
    struct Response
    {
        int status = 200;
        std::string body;
        bool silent = false;
    };

    /** Listens on `port`, or on a free one when it is 0. */
    explicit LocalHttpServer (Response response, int port = 0);
    ~LocalHttpServer();

    int getPort() const
    {
        return port;
    }
    std::string getUrl (const std::string& path) const;

    /** Connections accepted so far, answered or not. */
    int getConnectionCount() const
    {
        return connectionCount;
    }

    /** "GET /path HTTP/1.1" for each request received so far. */
    std::vector<std::string> getRequestLines() const;

private:
    void serve();
    void answer (int connection);

    Response response;
    int listener = -1;
    int port = 0;
    int stopPipe[2] = { -1, -1 };
    std::vector<int> heldConnections;
    std::atomic<int> connectionCount { 0 };
    mutable std::mutex mutex;
    std::vector<std::string> requestLines;
    std::thread thread;
};
} // namespace orbisel::test
