/*
 * Keeps a table of named device models and runs an emulator that attaches devices of one model and
 * serves them under an instance folder. Lookups copy the table under its lock, so a model's
 * factory runs with the lock free. Construction goes in a fixed order: settle and check the
 * location, try the model once, clear abandoned folders, attach the devices, and start the server
 * last. Destruction stops the server before the folder goes.
 */
#include "emulator/Emulator.h"
#include "emulator/appspace/AppSpaceDevice.h"
#include "emulator/models/OrbiselDevice.h"
#include "emulator/models/Tressel3rdGenDevice.h"
#include "emulator/models/Tressel4thGenDevice.h"
#include "emulator/models/Tressel4thGenEsp32Device.h"

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <unistd.h>

namespace emulator
{
    namespace
    {
        struct ModelRegistry
        {
            // Guards models once the registry is built; the constructor needs no lock because it
            // runs inside a static initialisation.
            std::mutex mutex;
            std::vector<Model> models;

            ModelRegistry()
            {
                models.push_back ({ "plain",
                                    "a device with System, Peak, Mixer, Router, NVM and DD2 Clock commands (product id 0x8200)",
                                    [] (const ModelOptions& options) {
                                        // Shared by all devices this factory makes. Serial 0 in
                                        // the options means "pick one": the first such call gets
                                        // 1000001, the next 1000002. A given serial leaves the
                                        // counter alone.
                                        static std::atomic<std::uint32_t> serial { 1000001 };
                                        return std::make_shared<EmulatedDevice> (EmulatedDevice::plainSettings (
                                            options.productId != 0 ? options.productId : 0x8200,
                                            options.serialNumber != 0 ? options.serialNumber : serial++));
                                    } });
                models.push_back ({ "appspace-test",
                                    "a device that speaks the control protocol: metadata, a 4 KiB app space, ESP32 updates (product id 0x82F0)",
                                    [] (const ModelOptions& options) {
                                        static std::atomic<std::uint32_t> serial { 2000001 };
                                        return std::make_shared<AppSpaceDevice> (EmulatedDevice::plainSettings (
                                                                                     options.productId != 0 ? options.productId : 0x82F0,
                                                                                     options.serialNumber != 0 ? options.serialNumber : serial++),
                                                                                 AppSpaceModel::testModel());
                                    } });
                for (auto& model : tressel3rdGenModels())
                    models.push_back (std::move (model));
                for (auto& model : orbiselModels())
                    models.push_back (std::move (model));
                addTressel4thGenModels (models);
                models.push_back (Tressel4thGenEsp32Device::model());
            }
        };

        ModelRegistry& registry()
        {
            // Built on first use, which C++ makes thread-safe, so a model may be registered even
            // while other static objects are still being set up.
            static ModelRegistry instance;
            return instance;
        }

        std::string uniqueInstanceName()
        {
            // The process id separates emulators in different processes and the counter those
            // within one, giving emu-4242-0, then emu-4242-1.
            static std::atomic<unsigned> counter { 0 };
            return "emu-" + std::to_string (::getpid()) + "-" + std::to_string (counter++);
        }
    } // namespace

    void registerModel (Model model)
    {
        auto& r = registry();
        std::lock_guard lock (r.mutex);
        for (auto& existing : r.models)
        {
            if (existing.name == model.name)
            {
                // A second model with a known name takes the place of the first, built-in ones
                // included, and keeps its position in the list.
                existing = std::move (model);
                return;
            }
        }
        r.models.push_back (std::move (model));
    }

    std::vector<Model> models()
    {
        auto& r = registry();
        std::lock_guard lock (r.mutex);
        return r.models;
    }

    std::shared_ptr<EmulatedDevice> makeDevice (const std::string& modelName, const ModelOptions& options)
    {
        // Walks a copy of the table, so a factory that itself registers or lists models does not
        // deadlock on the registry's mutex.
        for (auto& model : models())
            if (model.name == modelName)
                return model.make (options);
        throw std::invalid_argument ("unknown device model: " + modelName);
    }

    void clearStaleInstanceFolders (const std::string& classGuid)
    {
        namespace di = platform::deviceinterface;
        namespace fs = std::filesystem;
        try
        {
            std::error_code error;
            // With an error code, a class folder that can't be opened gives an empty loop.
            // Stepping to the next entry can still throw, which the catch below takes care of.
            for (const auto& instance : fs::directory_iterator (di::classFolder (classGuid), error))
            {
                if (! di::isValidName (instance.path().filename().string()) || ! instance.is_directory (error))
                    continue;

                // A folder whose interfaces are still being set up has none published yet.
                bool published = false, served = false;
                for (const auto& file : fs::directory_iterator (instance.path(), error))
                {
                    if (! di::isValidName (file.path().filename().string()) || ! file.is_socket (error))
                        continue;
                    published = true;
                    served = served || di::isServed (file.path());
                }

                // One served socket is enough to keep the whole folder. With two sockets, both
                // must be unserved before it is removed.
                if (published && ! served)
                    fs::remove_all (instance.path(), error);
            }
        }
        catch (const fs::filesystem_error&)
        {
            // A folder that changes while it is looked at belongs to a live emulator.
        }
    }

    Emulator::Emulator()
        : Emulator (Options {})
    {
    }

    Emulator::Emulator (Options emulatorOptions)
        : options (std::move (emulatorOptions))
    {
        namespace di = platform::deviceinterface;
        location.classGuid = di::normaliseGuid (options.classGuid);
        location.instance = options.instance.empty() ? uniqueInstanceName() : options.instance;
        location.interfaceName = di::controlInterface;
        if (location.classGuid.empty())
            throw std::invalid_argument ("not an interface class GUID: " + options.classGuid);
        if (! di::isValidName (location.instance))
            throw std::invalid_argument ("not a usable instance name: " + location.instance);

        // Checked before anything appears, so a bad model name leaves no folder behind.
        makeDevice (options.model, options.modelOptions);

        // Runs before this emulator has a socket of its own, so it can't judge its own folder. A
        // dead folder with the same instance name is cleared too.
        clearStaleInstanceFolders (location.classGuid);

        for (unsigned i = 0; i < options.devices; ++i)
            addDevice();
        // Comes after the devices, so the first client to connect already finds them attached.
        server = std::make_unique<InterfaceServer> (di::socketPath (location), controlInterface);
    }

    Emulator::~Emulator()
    {
        // The server must go first, while its socket's folder still exists. Errors from the
        // removal are dropped because a destructor must not throw.
        server.reset();
        std::error_code ignored;
        std::filesystem::remove_all (instanceFolder(), ignored);
    }

    std::string Emulator::controlPath() const
    {
        return platform::deviceinterface::enumeratedPath (location);
    }

    std::filesystem::path Emulator::instanceFolder() const
    {
        return platform::deviceinterface::instanceFolder (location);
    }

    std::uint64_t Emulator::addDevice()
    {
        auto modelOptions = options.modelOptions;
        // Zero stays zero so that the model picks a serial itself. A given serial counts up per
        // device: 500, then 501, then 502. Devices handed to the other overload don't advance the
        // count.
        if (modelOptions.serialNumber != 0)
            modelOptions.serialNumber += devicesMade;
        ++devicesMade;
        return addDevice (makeDevice (options.model, modelOptions));
    }

    std::uint64_t Emulator::addDevice (std::shared_ptr<EmulatedDevice> device)
    {
        return controlInterface.addDevice (std::move (device));
    }
} // namespace emulator
