#pragma once

// The device emulator: stands in for the maker's kernel driver and the devices behind it.
// An Emulator is one emulated root driver: constructing it creates its instance folder in
// the device-interface directory with the control interface in it (the driver arrives);
// destroying it removes the folder (the driver leaves). Other interface kinds of the same
// instance (the audio interface) are served beside it in the same instance folder.

#include "emulator/ControlInterface.h"
#include "emulator/EmulatedDevice.h"
#include "emulator/InterfaceServer.h"
#include "platform/DeviceInterfacePath.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace emulator
{
    // The interface class of the control interfaces the platform library looks for first.
    inline constexpr const char* defaultControlClassGuid = "{429A7462-F176-411E-8DA9-AE6C0A258098}";

    struct ModelOptions
    {
        std::uint32_t productId = 0;                               // 0: the model's own
        std::uint32_t serialNumber = 0;                            // 0: one made up per device
        std::string firmwareVersion;                               // empty: the model's own (models that report one)
        std::optional<std::chrono::milliseconds> autoGainDuration; // models with automatic gain
        bool silentMeters = false;                                 // models with peak meters that move
    };

    struct Model
    {
        std::string name;
        std::string description;
        std::function<std::shared_ptr<EmulatedDevice> (const ModelOptions&)> make;
    };

    // Device models by name ("plain" is always there). A model of this library is best
    // registered where "plain" is (the registry's constructor): a registration made by a
    // static object in an object file nothing references is dropped by the linker.
    // Registering a name again replaces the model.
    void registerModel (Model model);
    std::vector<Model> models();
    // Throws std::invalid_argument for an unknown name.
    std::shared_ptr<EmulatedDevice> makeDevice (const std::string& modelName, const ModelOptions& options = {});

    // Removes the instance folders of an interface class that a killed emulator left behind:
    // those with interfaces published and none of them served. An emulator does this when
    // it starts, for each class it serves.
    void clearStaleInstanceFolders (const std::string& classGuid);

    class Emulator
    {
    public:
        struct Options
        {
            std::string instance; // empty: made unique per process
            std::string classGuid = defaultControlClassGuid;
            std::string model = "plain";
            unsigned devices = 1; // devices present from the start
            ModelOptions modelOptions;
        };

        explicit Emulator (Options options);
        Emulator();
        ~Emulator();

        Emulator (const Emulator&) = delete;
        Emulator& operator= (const Emulator&) = delete;

        ControlInterface& control() { return controlInterface; }
        InterfaceServer& controlServer() { return *server; }

        const platform::deviceinterface::Location& controlLocation() const { return location; }
        // The enumerated path a client opens: \\?\kestrane#<instance>#<GUID>\pal
        std::string controlPath() const;
        std::filesystem::path instanceFolder() const;

        // Adds a device of the emulator's model (or the given one); returns its id.
        std::uint64_t addDevice();
        std::uint64_t addDevice (std::shared_ptr<EmulatedDevice> device);

    private:
        Options options;
        platform::deviceinterface::Location location;
        ControlInterface controlInterface;
        std::unique_ptr<InterfaceServer> server;
        unsigned devicesMade = 0;
    };
} // namespace emulator
