// A client of the platform library that sees nothing but its public headers: lists the
// devices the library finds, one line each, then lets the system go.
#include "Pal/Pal.h"

#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace
{
// One object takes both the system's and the devices' callbacks. The mutex guards the list and
// both counters, so callbacks may come on another thread than main's.
class Client : public Pal::SystemDelegate
    , public Pal::DeviceDelegate
{
public:
    void deviceAdded (std::shared_ptr<Pal::Device> device) override
    {
        // Called before the lock is taken, because the mutex is not recursive and a callback made
        // from inside this call could need it. It also has to precede the move, which empties the
        // pointer.
        device->setDelegate (this);
        std::lock_guard lock (mutex);
        devices.push_back (std::move (device));
    }

    void deviceRemoved (std::shared_ptr<Pal::Device> device) override
    {
        // The device stays in the list; removal just detaches the delegate and is counted.
        device->setDelegate (nullptr);
        std::lock_guard lock (mutex);
        ++removed;
    }

    void mount() override
    {
        std::lock_guard lock (mutex);
        ++mounted;
    }

    std::mutex mutex;
    std::vector<std::shared_ptr<Pal::Device>> devices;
    int mounted = 0;
    int removed = 0;
};
} // namespace

int main()
{
    // Declared before the system, so it outlives the callbacks made to it.
    Client client;
    try
    {
        auto system = Pal::System::createSystem (&client);
        std::vector<std::shared_ptr<Pal::Device>> devices;
        {
            std::lock_guard lock (client.mutex);
            // The copy lets the loop below run without the lock and keeps the device objects alive
            // after the system is gone.
            devices = client.devices;
            std::printf ("devices %zu mounted %d\n", devices.size(), client.mounted);
        }
        for (auto& device : devices)
        {
            std::printf ("device product 0x%04X serial %s rate %d segments %u\n",
                         device->getProductId(),
                         device->getSerialNumber().c_str(),
                         device->getSampleRate(),
                         device->isNvmSupported() ? device->getSegmentCount() : 0u);
        }
        // Done without holding the mutex, since deviceRemoved locks it.
        system->shutdown();
        system.reset();

        std::lock_guard lock (client.mutex);
        std::printf ("removed %d\n", client.removed);
        // The library's exceptions reach the client as standard ones.
        try
        {
            if (! devices.empty())
                devices.front()->reset();
        }
        catch (const std::runtime_error& e)
        {
            std::printf ("after release: %s\n", e.what());
        }
    }
    catch (const std::exception& e)
    {
        std::fprintf (stderr, "failed: %s\n", e.what());
        return 1;
    }
    return 0;
}
