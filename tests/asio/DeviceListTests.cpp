// The driver's list of present audio interfaces.
#include "AsioTestSupport.h"

#include "DeviceList.h"

#include <platform/DeviceInterfacePath.h>
#include <platform/SetupApi.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

using namespace asio_test;
using asio_driver::CDeviceList;

namespace
{
// Interface sockets as a server leaves them in the device folder, listening while this lives
// (enumeration lists only interfaces a server listens on).
struct Interfaces
{
    // Owned descriptors of the listening sockets. They stay open until the destructor runs, so the
    // interfaces remain present for the whole test section.
    std::vector<int> sockets;

    Interfaces() = default;
    // A copy would close the same descriptors a second time.
    Interfaces (const Interfaces&) = delete;
    Interfaces& operator= (const Interfaces&) = delete;

    ~Interfaces()
    {
        for (const auto fd : sockets)
            ::close (fd);
    }

    // Creates the folder for one instance under the build's interface class and leaves a listening
    // socket named audio in it.
    void make (const DriverBuild& build, const std::string& instance)
    {
        const auto folder = platform::deviceinterface::directory() / build.interfaceClass / instance;
        fs::create_directories (folder);
        // Bound through the folder's descriptor, so that a deep folder still fits a socket address.
        const int dir = ::open (folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        REQUIRE (dir >= 0);
        // For descriptor 7 this gives /proc/self/fd/7/audio, 21 characters however long the real
        // folder path is.
        const auto path = "/proc/self/fd/" + std::to_string (dir) + "/audio";
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        // Strictly smaller, because the copy below also takes the terminating zero.
        REQUIRE (path.size() < sizeof (address.sun_path));
        std::memcpy (address.sun_path, path.c_str(), path.size() + 1);
        const int fd = ::socket (AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
        REQUIRE (fd >= 0);
        sockets.push_back (fd);
        // The address leads through dir, so that descriptor has to stay open until the bind is
        // done.
        CHECK (::bind (fd, reinterpret_cast<sockaddr*> (&address), sizeof (address)) == 0);
        CHECK (::listen (fd, 1) == 0);
        ::close (dir);
    }
};

// Turns the build's textual interface class into the GUID the list is constructed with, and ends
// the test if the text does not parse.
GUID interfaceGuid (const DriverBuild& build)
{
    GUID guid {};
    REQUIRE (platform::guidFromString (build.interfaceClass, guid));
    return guid;
}
} // namespace

TEST_CASE ("The device list holds each present interface of its class once")
{
    TestEnvironment environment;
    CDeviceList list (interfaceGuid (pcieBuild));
    Interfaces interfaces;

    SECTION ("nothing present")
    {
        list.enumerate();
        CHECK (list.getCount() == 0);
    }

    SECTION ("one device, with the other build's interfaces ignored")
    {
        interfaces.make (pcieBuild, "dice-1");
        interfaces.make (usbBuild, "usb-1");
        {
            // The temporary stream is destroyed at the end of the statement, so the text is on
            // file before the list reads it. The line break must not appear in the friendly name.
            std::ofstream (platform::deviceinterface::directory() / pcieBuild.interfaceClass / "dice-1" / "description") << "Kestrane Thunderbolt Device\n";
        }
        // Run twice on purpose: a second enumeration must not add the same device again.
        list.enumerate();
        list.enumerate();
        REQUIRE (list.getCount() == 1);
        CHECK (std::string (list.getDevicePath (0)) == std::string ("\\\\?\\kestrane#dice-1#") + pcieBuild.interfaceClass + "\\audio");
        CHECK (std::string (list.getEntry (0).friendlyName) == "Kestrane Thunderbolt Device");
    }

    SECTION ("paths that differ only in letter case are one entry")
    {
        // Two separate folders on a case-sensitive file system, yet one device path by the rules
        // of Windows, where case does not count.
        interfaces.make (pcieBuild, "Dice-1");
        interfaces.make (pcieBuild, "dice-1");
        list.enumerate();
        CHECK (list.getCount() == 1);
    }

    SECTION ("at most 32 entries, and a path too long for an entry is skipped, not cut")
    {
        interfaces.make (pcieBuild, std::string (220, 'a')); // a path of 279 characters
        // Forty short names, dice-100 to dice-139, are more than the list holds, so it fills up
        // even though the long one is skipped.
        for (int i = 0; i < 40; ++i)
            interfaces.make (pcieBuild, "dice-" + std::to_string (100 + i));
        list.enumerate();
        REQUIRE (list.getCount() == CDeviceList::maxEntries);
        // A path that had been cut to fit would still contain the run of letters.
        for (std::uint64_t i = 0; i < list.getCount(); ++i)
            CHECK (std::string (list.getDevicePath (i)).find ("aaaa") == std::string::npos);
    }
}
