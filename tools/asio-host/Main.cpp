// asio-host: loads an ASIO driver module, creates the driver through its class factory and
// prints what it finds.
#include <platform/Asio.h>
#include <platform/Registry.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <string>
#include <vector>

namespace
{
const char* const usage =
    "Usage: asio-host [--register] [--clsid {CLASS-ID}] <driver module>\n"
    "\n"
    "Loads the driver module, creates its driver object through the module's class\n"
    "factory and prints the driver's name, version, channels, buffer sizes, sample rates\n"
    "and latencies.\n"
    "\n"
    "  --register       call the module's DllRegisterServer first\n"
    "  --clsid {ID}     the driver's class id; without it the class id is looked up under\n"
    "                   HKEY_LOCAL_MACHINE\\SOFTWARE\\ASIO for the entry whose server is\n"
    "                   this module\n"
    "  --help           show this text\n"
    "\n"
    "The registry is the file named by KESTRANE_REGISTRY_FILE; devices are looked up in\n"
    "KESTRANE_DEVICE_DIR (start \"kestrane-device-emulator --audio usb\" to provide one).\n"
    "Exit status: 0 when the driver initialised, 1 otherwise, 2 for a usage error.\n";

std::string lowerCase (std::string text)
{
    std::transform (text.begin(), text.end(), text.begin(), [] (unsigned char c) { return static_cast<char> (std::tolower (c)); });
    return text;
}

std::string readString (HKEY root, const std::string& path, const char* name)
{
    HKEY key = nullptr;
    if (RegOpenKeyExA (root, path.c_str(), 0, KEY_READ, &key) != 0)
        return {};
    char buffer[400] {};
    DWORD size = sizeof (buffer) - 1;
    const auto status = RegQueryValueExA (key, name, nullptr, nullptr, reinterpret_cast<BYTE*> (buffer), &size);
    RegCloseKey (key);
    return status == 0 ? std::string (buffer) : std::string();
}

// The class id of the ASIO entry whose in-process server is this module.
bool findClassId (const std::string& modulePath, GUID& classId)
{
    HKEY asio = nullptr;
    if (RegOpenKeyExA (HKEY_LOCAL_MACHINE, "SOFTWARE\\ASIO", 0, KEY_READ, &asio) != 0)
        return false;
    bool found = false;
    for (DWORD index = 0; ! found; ++index)
    {
        char name[256] {};
        DWORD size = sizeof (name);
        if (RegEnumKeyExA (asio, index, name, &size, nullptr, nullptr, nullptr, nullptr) != 0)
            break;
        const auto clsid = readString (HKEY_LOCAL_MACHINE, std::string ("SOFTWARE\\ASIO\\") + name, "CLSID");
        const auto server = readString (HKEY_CLASSES_ROOT, "CLSID\\" + clsid + "\\InprocServer32", nullptr);
        found = ! server.empty() && lowerCase (server) == lowerCase (modulePath) && platform::guidFromString (clsid.c_str(), classId);
    }
    RegCloseKey (asio);
    return found;
}

const char* errorName (ASIOError error)
{
    switch (error)
    {
        case ASE_OK: return "ASE_OK";
        case ASE_SUCCESS: return "ASE_SUCCESS";
        case ASE_NotPresent: return "ASE_NotPresent";
        case ASE_HWMalfunction: return "ASE_HWMalfunction";
        case ASE_InvalidParameter: return "ASE_InvalidParameter";
        case ASE_InvalidMode: return "ASE_InvalidMode";
        case ASE_NoClock: return "ASE_NoClock";
        case ASE_NoMemory: return "ASE_NoMemory";
        default: return "error";
    }
}

int report (IASIO& driver)
{
    char name[128] {};
    driver.getDriverName (name);
    const auto version = static_cast<std::uint32_t> (driver.getDriverVersion());
    std::printf ("Driver: %s\n", name);
    std::printf ("Version: %u.%u.%u.%u (0x%08X)\n", version >> 29, (version >> 20) & 0x1FF, (version >> 16) & 0xF, version & 0xFFFF, version);

    if (! driver.init (nullptr))
    {
        char message[256] {};
        driver.getErrorMessage (message);
        std::printf ("Init failed: %s", message);
        if (message[0] == 0 || message[std::strlen (message) - 1] != '\n')
            std::printf ("\n");
        return 1;
    }

    std::int32_t inputs = 0, outputs = 0;
    if (const auto error = driver.getChannels (&inputs, &outputs); error != ASE_OK)
        std::printf ("Channels: %s\n", errorName (error));
    else
        std::printf ("Channels: %d inputs, %d outputs\n", inputs, outputs);
    for (int direction = 1; direction >= 0; --direction)
        for (std::int32_t n = 0; n < (direction ? inputs : outputs); ++n)
        {
            ASIOChannelInfo info {};
            info.channel = n;
            info.isInput = direction;
            if (driver.getChannelInfo (&info) == ASE_OK)
                std::printf ("  %s %d: %s (type %d)\n", direction ? "in" : "out", n, info.name, info.type);
        }

    std::int32_t minSize = 0, maxSize = 0, preferred = 0, granularity = 0;
    if (const auto error = driver.getBufferSize (&minSize, &maxSize, &preferred, &granularity); error != ASE_OK)
        std::printf ("Buffer sizes: %s\n", errorName (error));
    else
        std::printf ("Buffer sizes: min %d, max %d, preferred %d, granularity %d\n", minSize, maxSize, preferred, granularity);

    ASIOSampleRate rate = 0;
    if (driver.getSampleRate (&rate) == ASE_OK)
        std::printf ("Sample rate: %.0f Hz\n", rate);
    std::printf ("Sample rates:");
    for (double candidate : { 32000.0, 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0 })
        if (driver.canSampleRate (candidate) == ASE_OK)
            std::printf (" %.0f", candidate);
    std::printf ("\n");

    std::int32_t inputLatency = 0, outputLatency = 0;
    if (const auto error = driver.getLatencies (&inputLatency, &outputLatency); error != ASE_OK)
        std::printf ("Latencies: %s\n", errorName (error));
    else
        std::printf ("Latencies: input %d, output %d frames\n", inputLatency, outputLatency);

    ASIOClockSource clocks[4] {};
    std::int32_t clockCount = 4;
    if (driver.getClockSources (clocks, &clockCount) == ASE_OK)
        for (std::int32_t i = 0; i < clockCount; ++i)
            std::printf ("Clock source %d: %s%s\n", clocks[i].index, clocks[i].name, clocks[i].isCurrentSource ? " (current)" : "");
    return 0;
}
} // namespace

int main (int argc, char* argv[])
{
    bool registerFirst = false;
    std::string modulePath, classText;
    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h")
        {
            std::fputs (usage, stdout);
            return 0;
        }
        if (arg == "--register")
            registerFirst = true;
        else if (arg == "--clsid" && i + 1 < argc)
            classText = argv[++i];
        else if (! arg.empty() && arg[0] != '-' && modulePath.empty())
            modulePath = arg;
        else
        {
            std::fprintf (stderr, "asio-host: unexpected argument \"%s\"\n\n%s", arg.c_str(), usage);
            return 2;
        }
    }
    if (modulePath.empty())
    {
        std::fputs (usage, stderr);
        return 2;
    }

    char resolved[PATH_MAX] {};
    if (::realpath (modulePath.c_str(), resolved) == nullptr)
    {
        std::fprintf (stderr, "asio-host: no module at %s\n", modulePath.c_str());
        return 1;
    }
    modulePath = resolved;

    void* module = ::dlopen (modulePath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr)
    {
        std::fprintf (stderr, "asio-host: cannot load %s: %s\n", modulePath.c_str(), ::dlerror());
        return 1;
    }
    auto getClassObject = reinterpret_cast<DllGetClassObjectFn> (::dlsym (module, "DllGetClassObject"));
    auto registerServer = reinterpret_cast<DllRegisterServerFn> (::dlsym (module, "DllRegisterServer"));
    if (getClassObject == nullptr)
    {
        std::fprintf (stderr, "asio-host: %s exports no DllGetClassObject\n", modulePath.c_str());
        return 1;
    }

    if (registerFirst)
    {
        if (registerServer == nullptr || registerServer() != 0)
        {
            std::fprintf (stderr, "asio-host: registration failed\n");
            return 1;
        }
        std::printf ("Registered %s\n", modulePath.c_str());
    }

    GUID classId {};
    if (! classText.empty() ? ! platform::guidFromString (classText.c_str(), classId) : ! findClassId (lowerCase (modulePath), classId))
    {
        std::fprintf (stderr, "asio-host: %s; pass --register or --clsid\n",
                      classText.empty() ? "the module is not registered" : "the class id is not a {GUID}");
        return 1;
    }

    IClassFactory* factory = nullptr;
    if (const auto hr = getClassObject (classId, IID_IClassFactory, reinterpret_cast<void**> (&factory)); FAILED (hr))
    {
        std::fprintf (stderr, "asio-host: DllGetClassObject failed (0x%08X)\n", static_cast<unsigned> (hr));
        return 1;
    }
    IASIO* driver = nullptr;
    const auto hr = factory->CreateInstance (nullptr, classId, reinterpret_cast<void**> (&driver));
    factory->Release();
    if (FAILED (hr) || driver == nullptr)
    {
        std::fprintf (stderr, "asio-host: CreateInstance failed (0x%08X)\n", static_cast<unsigned> (hr));
        return 1;
    }

    const int status = report (*driver);
    driver->Release();
    std::fflush (stdout);
    return status;
}
