#include "platform/Shell.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <spawn.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace
{
    std::mutex handlersMutex;
    std::function<int (const platform::MessageBoxCall&)> messageBoxHandler;
    std::function<bool (const platform::ShellLaunch&)> shellLauncher;

    std::string text (const char* s)
    {
        return s != nullptr ? s : "";
    }

    bool appendRecord (const char* variable, const std::string& line)
    {
        const char* path = std::getenv (variable);
        if (path == nullptr || *path == 0)
            return false;
        std::ofstream out (path, std::ios::app | std::ios::binary);
        out << line << '\n';
        return true;
    }

    /** How long a document's opener (xdg-open) is given to report a failure: it ends when
        nothing can open the document, which on a busy machine took it nearly 5 s, but may stay
        as long as the program it started runs (a browser started in the foreground), which
        then counts as opened. */
    constexpr auto openerVerdictTime = std::chrono::seconds (15);

    struct ChildExit
    {
        std::mutex mutex;
        std::condition_variable ended;
        bool hasEnded = false;
        int status = 0;
    };

    /** Starts the program. When `verdictTime` is not zero, waits at most that long for it to
        end and answers false when it ended with a failure. */
    bool spawn (std::vector<std::string> args, std::chrono::milliseconds verdictTime = {})
    {
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back (a.data());
        argv.push_back (nullptr);
        pid_t child = 0;
        if (::posix_spawnp (&child, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
            return false;
        // The launched program runs on by itself; a detached waiter reaps it when it ends.
        auto exit = std::make_shared<ChildExit>();
        std::thread ([child, exit] {
            int status = 0;
            ::waitpid (child, &status, 0);
            {
                std::lock_guard<std::mutex> lock (exit->mutex);
                exit->hasEnded = true;
                exit->status = status;
            }
            exit->ended.notify_all();
        }).detach();

        if (verdictTime.count() == 0)
            return true;

        std::unique_lock<std::mutex> lock (exit->mutex);
        if (! exit->ended.wait_for (lock, verdictTime, [&] { return exit->hasEnded; }))
            return true;
        return WIFEXITED (exit->status) && WEXITSTATUS (exit->status) == 0;
    }

    bool defaultLaunch (const platform::ShellLaunch& launch)
    {
        if (appendRecord ("KESTRANE_SHELL_RECORD",
                          launch.verb + "\t" + launch.file + "\t" + launch.parameters + "\t" + launch.directory))
            return true;

        struct stat info
        {
        };
        const bool executable = ::stat (launch.file.c_str(), &info) == 0 && S_ISREG (info.st_mode) && (info.st_mode & 0111) != 0;
        if (! executable)
            return spawn ({ "xdg-open", launch.file }, openerVerdictTime);

        std::vector<std::string> args { launch.file };
        std::istringstream words (launch.parameters);
        for (std::string word; words >> word;)
            args.push_back (word);
        return spawn (std::move (args));
    }
} // namespace

int MessageBoxA (HWND, const char* body, const char* caption, UINT type)
{
    platform::MessageBoxCall call { text (body), text (caption), type };
    {
        std::lock_guard<std::mutex> lock (handlersMutex);
        if (messageBoxHandler)
            return messageBoxHandler (call);
    }
    if (! appendRecord ("KESTRANE_MESSAGE_BOX_RECORD", call.caption + "\t" + call.text))
        std::fprintf (stderr, "[%s] %s\n", call.caption.c_str(), call.text.c_str());
    return IDOK;
}

HINSTANCE ShellExecuteA (HWND, const char* verb, const char* file, const char* parameters, const char* directory, int show)
{
    platform::ShellLaunch launch { text (verb), text (file), text (parameters), text (directory), show };
    bool ok = false;
    {
        std::unique_lock<std::mutex> lock (handlersMutex);
        if (shellLauncher)
            ok = shellLauncher (launch);
        else
        {
            lock.unlock();
            ok = ! launch.file.empty() && defaultLaunch (launch);
        }
    }
    // Above 32 means success; 31 is "no application is associated" (nothing could open it).
    return reinterpret_cast<HINSTANCE> (static_cast<std::uintptr_t> (ok ? 42 : 31));
}

HWND GetForegroundWindow()
{
    return nullptr;
}

namespace platform
{
    void setMessageBoxHandler (std::function<int (const MessageBoxCall&)> handler)
    {
        std::lock_guard<std::mutex> lock (handlersMutex);
        messageBoxHandler = std::move (handler);
    }

    void setShellLauncher (std::function<bool (const ShellLaunch&)> launcher)
    {
        std::lock_guard<std::mutex> lock (handlersMutex);
        shellLauncher = std::move (launcher);
    }
} // namespace platform
