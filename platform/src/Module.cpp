/*
 * Provides module handles over the dynamic loader. A handle points to an interned record that
 * holds just the module's path, so the other calls work from that path: one copies it out, another
 * uses it to reach the loaded library and look up a symbol. A null module name stands for the
 * running program.
 */
#include "platform/Module.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstring>
#include <deque>
#include <dlfcn.h>
#include <link.h>
#include <mutex>
#include <string>
#include <unistd.h>

struct ModuleStandIn
{
    std::string path;
};

namespace
{
    std::mutex modulesMutex;

    // Stable addresses: a handle stays valid for the life of the process. Created on first use,
    // since modules ask for their own handle while they are being loaded.
    std::deque<ModuleStandIn>& loadedModules()
    {
        // A deque keeps its elements in place when push_back() grows it; a vector would move them
        // and break the handles.
        static std::deque<ModuleStandIn> modules;
        return modules;
    }

    // Cuts at the first dot, not the last, so "/usr/lib/libFoo.so.1" and "C:\\x\\LIBFOO.dll" both
    // become "libfoo". Without a separator, npos + 1 wraps to 0 and the whole string is kept.
    std::string stem (const std::string& path)
    {
        auto name = path.substr (path.find_last_of ("/\\") + 1);
        if (const auto dot = name.find ('.'); dot != std::string::npos)
            name.resize (dot);
        std::transform (name.begin(), name.end(), name.begin(), [] (unsigned char c) { return static_cast<char> (std::tolower (c)); });
        return name;
    }

    // Equal paths give the same handle, so handles can be compared; the lock covers search and
    // insertion, which keeps two threads from adding one path twice.
    HMODULE intern (const std::string& path)
    {
        std::lock_guard<std::mutex> lock (modulesMutex);
        auto& modules = loadedModules();
        for (auto& module : modules)
            if (module.path == path)
                return &module;
        modules.push_back ({ path });
        return &modules.back();
    }

    std::string programPath()
    {
        char buffer[PATH_MAX] {};
        // readlink() adds no terminator, so the string is built from the returned length; a
        // failure gives an empty path.
        const auto length = ::readlink ("/proc/self/exe", buffer, sizeof (buffer) - 1);
        return length > 0 ? std::string (buffer, static_cast<std::size_t> (length)) : std::string();
    }
} // namespace

HMODULE GetModuleHandleA (const char* moduleName)
{
    if (moduleName == nullptr)
        return intern (programPath());

    struct Search
    {
        std::string wanted;
        std::string found;
    } search { stem (moduleName), {} };

    dl_iterate_phdr (
        [] (dl_phdr_info* info, std::size_t, void* data) {
            auto* s = static_cast<Search*> (data);
            // The loader reports the main program with an empty name, which is skipped here.
            // Returning 1 ends the iteration at the first match.
            if (info->dlpi_name != nullptr && *info->dlpi_name != 0 && stem (info->dlpi_name) == s->wanted)
            {
                s->found = info->dlpi_name;
                return 1;
            }
            return 0;
        },
        &search);

    if (search.found.empty())
        return nullptr;
    // Resolving links lets different names of one file share a handle; if it fails, the loader's
    // name is kept.
    if (char resolved[PATH_MAX]; ::realpath (search.found.c_str(), resolved) != nullptr)
        search.found = resolved;
    return intern (search.found);
}

DWORD GetModuleFileNameA (HMODULE module, char* fileName, DWORD size)
{
    const auto path = module != nullptr ? module->path : programPath();
    if (fileName == nullptr || size == 0 || path.empty())
        return 0;
    // For a path of 4 characters, size 5 copies it whole and returns 4, while size 4 copies 3 plus
    // the terminator and returns 4. A result equal to size therefore means truncation.
    if (path.size() + 1 > size)
    {
        std::memcpy (fileName, path.data(), size - 1);
        fileName[size - 1] = 0;
        return size;
    }
    std::memcpy (fileName, path.c_str(), path.size() + 1);
    return static_cast<DWORD> (path.size());
}

void* GetProcAddress (HMODULE module, const char* procName)
{
    if (module == nullptr || procName == nullptr)
        return nullptr;
    // RTLD_NOLOAD finds a library only if it is already loaded, so a lookup never loads one. The
    // reference it takes is dropped again after dlsym().
    void* handle = ::dlopen (module->path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle == nullptr)
        return nullptr;
    void* address = ::dlsym (handle, procName);
    ::dlclose (handle);
    return address;
}

BOOL DisableThreadLibraryCalls (HMODULE module)
{
    return module != nullptr ? 1 : 0;
}
