/*
 * Passes notifications from any thread to one worker thread, which makes blocking D-Bus calls in
 * the order the requests came in. A public call draws or checks a handle and offers the event to
 * the recorder; with none set, the request goes into the queue, whose first post starts the
 * thread. On that thread a client connects when needed, sends the call and remembers which service
 * id belongs to which handle, so that a later close can name the notification to the service. Two
 * locks are at work: one guards the replaceable hooks, the other the queue and its flags, and
 * neither is held during a bus call.
 */
#include "platform/DesktopNotifications.h"

#include <gio/gio.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <sys/stat.h>
#include <thread>

namespace platform::notifications
{
    namespace
    {
        constexpr const char* serviceName = "org.freedesktop.Notifications";
        constexpr const char* objectPath = "/org/freedesktop/Notifications";
        constexpr const char* interfaceName = "org.freedesktop.Notifications";

        // A service that is started on demand by the bus may take a moment to answer its first call.
        constexpr int callTimeoutMs = 5000;

        // Guards the two functions below. It is held just long enough to copy or replace one, so a
        // hook runs unlocked and may itself set a hook without deadlock.
        std::mutex hooksMutex;
        std::function<void (const Event&)> recorder;
        std::function<void (const std::string&)> traceHandler;

        void trace (const std::string& line)
        {
            std::function<void (const std::string&)> handler;
            {
                std::lock_guard<std::mutex> lock (hooksMutex);
                handler = traceHandler;
            }

            if (handler)
                handler (line);
            else
                std::fprintf (stderr, "[desktop notifications] %s\n", line.c_str());
        }

        /** The session bus named by the environment, or its usual socket. Never GLib's own lookup:
            without an address that one may start a bus daemon of its own (X11 autolaunch). */
        std::optional<std::string> sessionBusAddress()
        {
            // A variable that is set but empty counts as unset, here and for the runtime directory
            // below.
            if (const char* address = std::getenv ("DBUS_SESSION_BUS_ADDRESS"); address != nullptr && *address != 0)
                return std::string (address);

            if (const char* runtime = std::getenv ("XDG_RUNTIME_DIR"); runtime != nullptr && *runtime != 0)
            {
                const auto socket = std::string (runtime) + "/bus";
                struct stat info
                {
                };

                // Only an existing socket counts, so a missing path or a plain file of that name
                // gives no address. With XDG_RUNTIME_DIR at /run/user/1000 the result is
                // unix:path=/run/user/1000/bus.
                if (::stat (socket.c_str(), &info) == 0 && S_ISSOCK (info.st_mode))
                    return "unix:path=" + socket;
            }

            return std::nullopt;
        }

        // Takes over the error: the text is copied first, then the error is freed, so the caller's
        // pointer must not be used afterwards. Null is accepted, for a failure that left no error.
        std::string takeMessage (GError* error)
        {
            std::string message = error != nullptr ? error->message : "unknown error";
            g_clear_error (&error);
            return message;
        }

        struct Request
        {
            Event::Kind kind;
            Handle handle;
            Notification notification;
        };

        /** Owns the bus connection and the service's ids; only the worker thread touches either. */
        class BusClient
        {
        public:
            ~BusClient()
            {
                disconnect();
            }

            void show (const Request& request)
            {
                // Must come before the arguments are built, because connecting finds out whether
                // the service reads markup and notifyArguments depends on that.
                if (! connect())
                    return;

                GError* error = nullptr;
                // The call takes over the floating argument tuple, so nothing frees it here. A
                // reply that is not a single unsigned number counts as an error, which is why the
                // id can be unpacked below without a check.
                auto* reply = g_dbus_connection_call_sync (connection, serviceName, objectPath, interfaceName, "Notify", notifyArguments (request.notification), G_VARIANT_TYPE ("(u)"), G_DBUS_CALL_FLAGS_NONE, callTimeoutMs, nullptr, &error);
                if (reply == nullptr)
                {
                    trace ("no desktop notification service took \"" + request.notification.title + "\": " + takeMessage (error));
                    return;
                }

                guint32 id = 0;
                g_variant_get (reply, "(u)", &id);
                g_variant_unref (reply);
                // Recorded only after the service accepted the notification; a close for a request
                // that failed finds no entry and does nothing.
                serviceIds[request.handle] = id;
            }

            void close (Handle handle)
            {
                const auto found = serviceIds.find (handle);

                if (found == serviceIds.end())
                    return;

                // The id is copied and the entry erased before connecting, since connect may clear
                // the whole map and leave the iterator dangling. A second close of the same handle
                // then stops at the lookup.
                const auto id = found->second;
                serviceIds.erase (found);

                if (! connect())
                    return;

                GError* error = nullptr;
                auto* reply = g_dbus_connection_call_sync (connection, serviceName, objectPath, interfaceName, "CloseNotification", g_variant_new ("(u)", id), nullptr, G_DBUS_CALL_FLAGS_NONE, callTimeoutMs, nullptr, &error);
                if (reply == nullptr)
                    trace ("could not close desktop notification " + std::to_string (id) + ": " + takeMessage (error));
                else
                    g_variant_unref (reply);
            }

        private:
            /** Connects (again) when there is no connection, it was lost, or the environment now names
                another bus. A private connection: GLib's shared one ends the process when the bus goes. */
            bool connect()
            {
                // Read anew for each request, so a bus that appears or changes while the program
                // runs is picked up by the next one.
                const auto address = sessionBusAddress();

                if (! address)
                {
                    disconnect();
                    trace ("no session bus: desktop notifications are not shown");
                    return false;
                }

                if (connection != nullptr && ! g_dbus_connection_is_closed (connection) && *address == connectedAddress)
                    return true;

                // Drops a closed or outdated connection before the pointer is overwritten;
                // otherwise its reference would leak and its ids would be kept for the new bus.
                disconnect();

                GError* error = nullptr;
                // An address alone does not tell GLib which role to play. The first flag makes
                // this side the authenticating client, the second makes it register with the
                // message bus, which has to happen before calls can be routed to a service by
                // name.
                const auto flags = static_cast<GDBusConnectionFlags> (G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
                connection = g_dbus_connection_new_for_address_sync (address->c_str(), flags, nullptr, nullptr, &error);

                if (connection == nullptr)
                {
                    trace ("cannot reach the session bus at " + *address + ": " + takeMessage (error));
                    return false;
                }

                g_dbus_connection_set_exit_on_close (connection, FALSE);
                connectedAddress = *address;
                // Needs the connection set above. The answer is kept for as long as this
                // connection is used, which saves a round trip per notification.
                bodyMarkup = serviceReadsMarkup();
                return true;
            }

            // May be called with no connection, as the destructor and a first connect do; it then
            // just clears what is already empty.
            void disconnect()
            {
                if (connection != nullptr)
                {
                    g_dbus_connection_close_sync (connection, nullptr, nullptr);
                    g_object_unref (connection);
                    connection = nullptr;
                }

                // Ids of another bus's service mean nothing on this one.
                serviceIds.clear();
                connectedAddress.clear();
            }

            // The question is optional: when it fails, the error is dropped without a trace line
            // and the message is later sent unescaped, as plain text.
            bool serviceReadsMarkup()
            {
                auto* reply = g_dbus_connection_call_sync (connection, serviceName, objectPath, interfaceName, "GetCapabilities", nullptr, G_VARIANT_TYPE ("(as)"), G_DBUS_CALL_FLAGS_NONE, callTimeoutMs, nullptr, nullptr);
                if (reply == nullptr)
                    return false;

                bool markup = false;
                GVariantIter* capabilities = nullptr;
                const gchar* capability = nullptr;
                g_variant_get (reply, "(as)", &capabilities);

                // Runs through the whole list instead of leaving at the first match. The strings
                // are borrowed from the reply, so the reply is released only after the loop.
                while (g_variant_iter_loop (capabilities, "&s", &capability))
                    markup = markup || g_strcmp0 (capability, "body-markup") == 0;

                g_variant_iter_free (capabilities);
                g_variant_unref (reply);
                return markup;
            }

            // Builds the argument tuple of Notify. The result is a floating reference, meant to be
            // handed straight to the bus call that consumes it.
            GVariant* notifyArguments (const Notification& notification) const
            {
                GVariantBuilder hints;
                g_variant_builder_init (&hints, G_VARIANT_TYPE ("a{sv}"));

                if (notification.image.isValid())
                {
                    const auto& image = notification.image;
                    // Copies the pixels, so the variant does not depend on the notification's
                    // memory. The last argument is the size of one element, a byte.
                    auto* pixels = g_variant_new_fixed_array (G_VARIANT_TYPE_BYTE, image.rgba.data(), image.rgba.size(), 1);
                    // In order: width, height, bytes per row, has alpha, bits per channel,
                    // channels, pixels. A 16 by 16 image has rows of 64 bytes and 1024 bytes in
                    // all, the size isValid insists on.
                    g_variant_builder_add (&hints, "{sv}", "image-data", g_variant_new ("(iiibii@ay)", image.width, image.height, image.width * 4, TRUE, 8, 4, pixels));
                }

                std::string body = notification.message;

                if (bodyMarkup)
                {
                    // Without this a message such as "a < b" could be read as the start of a tag.
                    // Only the body is treated so; the title goes out as it is. GLib allocates the
                    // result, so it is copied and then freed.
                    auto* escaped = g_markup_escape_text (body.c_str(), -1);
                    body = escaped;
                    g_free (escaped);
                }

                // No replaced id, no icon name, no actions; the service decides how long it stays.
                return g_variant_new ("(susss@as@a{sv}i)",
                                      notification.appName.c_str(),
                                      0u,
                                      "",
                                      notification.title.c_str(),
                                      body.c_str(),
                                      g_variant_new_strv (nullptr, 0),
                                      g_variant_builder_end (&hints),
                                      -1);
            }

            GDBusConnection* connection = nullptr;
            // The address the connection was made with, compared on each connect to notice a
            // change of bus.
            std::string connectedAddress;
            bool bodyMarkup = false;
            std::map<Handle, guint32> serviceIds;
        };

        /** The worker thread and its queue; it drains the queue before it stops. */
        class Worker
        {
        public:
            ~Worker()
            {
                {
                    // Set under the mutex so that the worker cannot check its condition, miss the
                    // change and then sleep through the wake-up.
                    std::lock_guard<std::mutex> lock (mutex);
                    stopping = true;
                }

                wake.notify_all();

                // No thread exists when nothing was ever posted.
                if (thread.joinable())
                    thread.join();
            }

            void post (Request request)
            {
                {
                    std::lock_guard<std::mutex> lock (mutex);
                    queue.push_back (std::move (request));

                    // Started by the first request, so a program that shows nothing has no extra
                    // thread. Doing it under the mutex keeps two callers from both starting one;
                    // the new thread waits for the mutex until this block ends.
                    if (! thread.joinable())
                        thread = std::thread ([this] { run(); });
                }

                wake.notify_all();
            }

            // An empty queue is not enough: the request being sent has already left it, and busy
            // stands for that one. Requests posted during the wait are waited for too. With no
            // thread started the condition holds at once.
            void flush()
            {
                std::unique_lock<std::mutex> lock (mutex);
                idle.wait (lock, [this] { return queue.empty() && ! busy; });
            }

        private:
            void run()
            {
                // Lives on this thread's stack, so the connection is opened, used and closed by
                // the worker alone.
                BusClient client;
                std::unique_lock<std::mutex> lock (mutex);

                for (;;)
                {
                    wake.wait (lock, [this] { return stopping || ! queue.empty(); });

                    // The wait ends with an empty queue only when stopping, so requests still
                    // queued at that point are handled before the thread returns.
                    if (queue.empty())
                        return;

                    auto request = std::move (queue.front());
                    queue.pop_front();
                    busy = true;
                    // A bus call may block for seconds; with the mutex free, callers can go on
                    // posting meanwhile.
                    lock.unlock();

                    if (request.kind == Event::Kind::shown)
                        client.show (request);
                    else
                        client.close (request.handle);

                    lock.lock();
                    // Cleared under the mutex before the notification, so a thread in flush sees
                    // the finished state when it checks again.
                    busy = false;
                    idle.notify_all();
                }
            }

            std::mutex mutex;
            std::condition_variable wake, idle;
            std::deque<Request> queue;
            bool busy = false;
            bool stopping = false;
            std::thread thread;
        };

        Worker& worker()
        {
            // Made on first use and destroyed at normal program exit, where its destructor
            // finishes the queue.
            static Worker instance;
            return instance;
        }

        // Incremented before use, so the first handle is 1 and 0 stays free to mean none.
        std::atomic<Handle> lastHandle { 0 };

        /** Hands the event to the recorder when one is set; false when the bus should have it. */
        bool record (const Event& event)
        {
            std::function<void (const Event&)> current;
            {
                std::lock_guard<std::mutex> lock (hooksMutex);
                current = recorder;
            }

            if (! current)
                return false;

            current (event);
            return true;
        }
    } // namespace

    Handle show (Notification notification)
    {
        const auto handle = ++lastHandle;
        Event event { Event::Kind::shown, handle, std::move (notification) };

        // The recorder gets the event by const reference, so the notification is still whole here
        // when there was none, and can be moved on to the queue.
        if (! record (event))
            worker().post ({ Event::Kind::shown, handle, std::move (event.notification) });

        return handle;
    }

    void close (Handle handle)
    {
        if (handle == 0)
            return;

        if (! record ({ Event::Kind::closed, handle, {} }))
            worker().post ({ Event::Kind::closed, handle, {} });
    }

    void flush()
    {
        worker().flush();
    }

    void setRecorder (std::function<void (const Event&)> newRecorder)
    {
        std::lock_guard<std::mutex> lock (hooksMutex);
        recorder = std::move (newRecorder);
    }

    void setTraceHandler (std::function<void (const std::string&)> handler)
    {
        std::lock_guard<std::mutex> lock (hooksMutex);
        traceHandler = std::move (handler);
    }
} // namespace platform::notifications
