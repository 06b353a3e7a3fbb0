// What a device server shares with the driver's process through replies: frame memory mapped
// at the address the server's records name, and events the server signals.
#include "AsioTestSupport.h"

#include <emulator/InterfaceServer.h>
#include <platform/DeviceInterfacePath.h>
#include <platform/DeviceIo.h>
#include <platform/Events.h>
#include <platform/LastError.h>
#include <platform/Memory.h>
#include <platform/SharedSection.h>

#include <cstring>
#include <fcntl.h>
#include <functional>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <unistd.h>

namespace
{
namespace di = platform::deviceinterface;

// Answers every request with an empty reply carrying the descriptors the test gives it.
struct SendingHandler final : emulator::RequestHandler
{
    // Runs once for each handled request, so a reply gets descriptors made for it alone. Calling
    // an empty std::function throws, which is why the tests set this before request().
    std::function<std::vector<int>()> descriptors;
    void handleRequest (const emulator::RequestPtr& request) override
    {
        // The handler owns what descriptors() returns and closes it once reply() has been given
        // it. A test that goes on using a descriptor must therefore hand over a duplicate.
        auto fds = descriptors();
        request->reply (0, {}, fds);
        for (int fd : fds)
            ::close (fd);
    }
};

struct Served
{
    Served()
    {
        const di::Location location { di::normaliseGuid ("{0B5E55ED-0000-4000-8000-00000000AD10}"), "shared-1", di::audioInterface };
        // The socket path and the path opened below come from the same location, and the server
        // has to exist before CreateFileA looks for it.
        server = std::make_unique<emulator::InterfaceServer> (di::socketPath (location), handler);
        device = CreateFileA (di::enumeratedPath (location).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        REQUIRE (device != INVALID_HANDLE_VALUE);
    }

    // The client's handle is closed while the server is still there; the server goes before the
    // handler it was given, which is declared ahead of it.
    ~Served()
    {
        CloseHandle (device);
        server.reset();
    }

    bool request()
    {
        // The reply's body is empty, so the tests look at success alone; after a failure the
        // reason is left in GetLastError().
        std::uint8_t output[4] {};
        DWORD bytes = 0;
        return DeviceIoControl (device, 0x220800, nullptr, 0, output, sizeof (output), &bytes, nullptr) != FALSE;
    }

    asio_test::TestEnvironment environment;
    SendingHandler handler;
    std::unique_ptr<emulator::InterfaceServer> server;
    HANDLE device = INVALID_HANDLE_VALUE;
};

// The copy refers to the same open file under a new number, so the handler's close leaves the
// test's own descriptor open.
int duplicate (int fd)
{
    return ::fcntl (fd, F_DUPFD_CLOEXEC, 0);
}
} // namespace

TEST_CASE ("A shared section in a reply is mapped at its address; other descriptors are handed on")
{
    Served served;
    platform::SharedSection section (3 * 4096);
    REQUIRE (section.valid());
    // Both requests send the same section again but a new eventfd, so two requests leave 2 x 1
    // descriptors to be taken.
    served.handler.descriptors = [&] { return std::vector<int> { duplicate (section.descriptor()), ::eventfd (0, EFD_CLOEXEC) }; };
    REQUIRE (served.request());
    REQUIRE (served.request()); // sent again, it is the mapping the handle holds already

    const auto others = platform::takeReceivedDescriptors (served.device);
    CHECK (others.size() == 2); // the two event counters, not the section
    for (int fd : others)
        ::close (fd);
    // The server's address is valid here (in this process it is the server's own mapping).
    section.data()[5000] = 42;
    CHECK (section.data()[5000] == 42);
}

TEST_CASE ("Memory of a mapped section reaches to the section's end, its data ending there too")
{
    Served served;
    // 48000 bytes are about 11.7 pages of 4096, not a whole number, so an end rounded differently
    // by the section and by VirtualQuery would show below.
    platform::SharedSection section (6000 * 8);
    REQUIRE (section.valid());
    const auto query = [] (const void* address) {
        MEMORY_BASIC_INFORMATION info {};
        REQUIRE (VirtualQuery (address, &info, sizeof (info)) == sizeof (info));
        return info;
    };
    const auto* dataEnd = section.data() + section.dataSize();
    CHECK (query (section.data()).State == MEM_FREE); // not yet mapped through a reply

    served.handler.descriptors = [&] { return std::vector<int> { duplicate (section.descriptor()) }; };
    REQUIRE (served.request());
    // The first and the last data byte are both queried. RegionSize counts from BaseAddress, so
    // their sum is the region's end whichever address was asked about.
    for (const std::uint8_t* address : { static_cast<const std::uint8_t*> (section.data()), dataEnd - 1 })
    {
        const auto info = query (address);
        CHECK (info.State == MEM_COMMIT);
        CHECK (info.Protect == PAGE_READWRITE);
        CHECK (static_cast<const std::uint8_t*> (info.BaseAddress) <= address);
        CHECK (static_cast<const std::uint8_t*> (info.BaseAddress) + info.RegionSize == dataEnd);
    }
    CHECK (query (dataEnd).State == MEM_FREE);
}

TEST_CASE ("A section whose address is taken here fails its reply")
{
    Served served;
    // A section that names an address where something else is mapped.
    void* occupied = ::mmap (nullptr, 8192, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    // The mapping stays until the end of the test, so the address named in the header is still
    // taken when the reply arrives.
    REQUIRE (occupied != MAP_FAILED);
    const int fd = ::memfd_create ("foreign-section", MFD_CLOEXEC);
    REQUIRE (::ftruncate (fd, 8192) == 0);
    platform::SharedSectionHeader header {};
    // The header is written by hand because the address has to be one that is already in use here.
    std::memcpy (header.magic, platform::sharedSectionMagic, sizeof (header.magic));
    header.address = reinterpret_cast<std::uintptr_t> (occupied);
    header.size = 8192;
    REQUIRE (::pwrite (fd, &header, sizeof (header), 0) == static_cast<ssize_t> (sizeof (header)));

    served.handler.descriptors = [&] { return std::vector<int> { duplicate (fd) }; };
    // The whole request fails, and the section's descriptor is not left among the received ones
    // either.
    CHECK_FALSE (served.request());
    CHECK (GetLastError() == ERROR_NOT_ENOUGH_MEMORY);
    CHECK (platform::takeReceivedDescriptors (served.device).empty());
    ::close (fd);
    ::munmap (occupied, 8192);
}

TEST_CASE ("An event signal pipe sets its event for every byte until the server closes it")
{
    Served served;
    // An auto-reset event, initially unset: a successful wait consumes the signal, so the second
    // wait below can succeed only through the second byte.
    HANDLE event = CreateEventA (nullptr, FALSE, FALSE, nullptr);
    int ends[2];
    REQUIRE (::pipe2 (ends, O_CLOEXEC) == 0);
    std::uint8_t header[platform::eventSignalHeaderBytes];
    std::memcpy (header, platform::eventSignalMagic, sizeof (platform::eventSignalMagic));
    // The header names the event by its handle value, widened to 64 bits and placed at byte 8.
    const auto value = static_cast<std::uint64_t> (reinterpret_cast<std::uintptr_t> (event));
    std::memcpy (header + 8, &value, sizeof (value));
    // The header goes into the pipe before the reply does, so it is already readable when the
    // driver's side receives the read end.
    REQUIRE (::write (ends[1], header, sizeof (header)) == static_cast<ssize_t> (sizeof (header)));

    served.handler.descriptors = [&] { return std::vector<int> { duplicate (ends[0]) }; };
    REQUIRE (served.request());
    ::close (ends[0]);
    CHECK (platform::takeReceivedDescriptors (served.device).empty());

    // The header bytes by themselves must not set the event.
    CHECK (WaitForSingleObject (event, 0) == WAIT_TIMEOUT);
    const std::uint8_t signal = 1;
    for (int i = 0; i < 2; ++i)
    {
        REQUIRE (::write (ends[1], &signal, 1) == 1);
        CHECK (WaitForSingleObject (event, 20000) == WAIT_OBJECT_0);
    }
    ::close (ends[1]); // withdrawn: the watcher ends, and closing the handle does not wait for it
    CloseHandle (event);
}
