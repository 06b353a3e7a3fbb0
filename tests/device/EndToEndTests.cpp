/*
 * Runs the real registry against an emulated device, from discovery through calls on another
 * thread to the disconnection. A fresh directory, named in an environment variable, is where the
 * two meet, so other devices on the machine stay out of the test. The registry is built first and
 * the emulator after it, and destroying the emulator is what makes the device leave.
 */
#include "DeviceTestSupport.h"

#include "ada/Ada.h"
#include "emulator/Emulator.h"
#include "platform/DeviceInterfacePath.h"

#include <catch2/catch.hpp>

#include <cstdlib>
#include <filesystem>
#include <future>
#include <random>

using testing::eventually;

namespace
{
constexpr unsigned emulatedProductId = 0x8301; // no model family: the generic strategy

/** A fresh device-interface directory while it lives; short, as socket paths are limited. */
class DeviceDirectory
{
public:
    DeviceDirectory()
    {
        std::random_device random;

        // create_directory returns false when the directory already exists, so a name that is
        // taken leads to another draw; other failures throw. The modulo keeps the number to at
        // most eight digits.
        do
            path = std::filesystem::temp_directory_path() / ("kdev-" + std::to_string (random() % 100000000u));
        while (! std::filesystem::create_directory (path));

        ::setenv (platform::deviceinterface::directoryVariable, path.c_str(), 1);
    }

    ~DeviceDirectory()
    {
        ::unsetenv (platform::deviceinterface::directoryVariable);
        // With an error_code, a failed removal is reported there instead of being thrown out of
        // the destructor.
        std::error_code ignored;
        std::filesystem::remove_all (path, ignored);
    }

    // A second owner would unset the variable and delete the directory while the first still needs
    // them.
    DeviceDirectory (const DeviceDirectory&) = delete;
    DeviceDirectory& operator= (const DeviceDirectory&) = delete;

private:
    std::filesystem::path path;
};

class OnlyEmulated : public ada::DeviceSupport
{
public:
    bool isProductSupported (unsigned productId) override
    {
        return productId == emulatedProductId;
    }
};

class Disconnections : public ada::Ada::Listener
{
public:
    void deviceDisconnected (const ada::Device& device) override
    {
        const std::lock_guard lock (mutex);
        ids.push_back (device.getId());
    }

    std::vector<std::uint64_t> get() const
    {
        const std::lock_guard lock (mutex);
        return ids;
    }

private:
    mutable std::mutex mutex;
    std::vector<std::uint64_t> ids;
};
} // namespace

TEST_CASE ("An emulated device appears through the registry, answers from another thread and leaves", "[e2e]")
{
    // Declared first, so the variable is set before the registry and the emulator are built, and
    // the directory goes only after both.
    DeviceDirectory directory;
    auto registry = ada::Ada::create (std::make_unique<OnlyEmulated>());

    // Started after the registry: found by a rescan, not by the first scan.
    emulator::Emulator::Options options;
    options.modelOptions.productId = emulatedProductId;
    options.modelOptions.serialNumber = 4242;
    auto emulated = std::make_unique<emulator::Emulator> (options);

    auto device = registry->waitForDevice ([] (const ada::Device&) { return true; },
                                           30);
    REQUIRE (device.has_value());

    Disconnections disconnections;
    registry->addListener (&disconnections);

    // The task gets its own copy of the handle. It is mutable because a captured copy is otherwise
    // const and the operations are called on it.
    auto answers = std::async (std::launch::async, [handle = *device]() mutable {
        std::vector<std::string> texts;
        texts.push_back (std::to_string (handle.getProductId().get().value()));
        texts.push_back (handle.getSerialNumber().get().value_or ("no serial number"));
        texts.push_back (handle.getSampleRate().get().has_value() ? "rate" : "no rate");
        texts.push_back (handle.getDriverVersion().get().has_value() ? "version" : "no version");
        // The generic strategy has no product name to give, so the error text is the default's,
        // the operation's own name.
        texts.push_back (handle.getProductName().get().error().what());
        return texts;
    });

    const auto texts = answers.get();
    CHECK (texts == std::vector<std::string> { std::to_string (emulatedProductId), "EMU4242", "rate", "version", "getProductName" });

    emulated.reset();

    // Polled, as the registry notices the loss in its own time. Comparing the whole list also
    // fails if the device is reported twice.
    CHECK (eventually ([&] { return disconnections.get() == std::vector<std::uint64_t> { device->getId() }; }));
    CHECK (device->getProductId().get().error().holds<ada::DeviceDisconnected>());

    // The listener is declared after the registry and so destroyed before it; without this call
    // the registry would be left with a dangling pointer.
    registry->removeListener (&disconnections);
}
