#include "platform/DeviceInterfacePath.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <unistd.h>

namespace platform::deviceinterface
{
    namespace
    {
        constexpr const char* prefix = "\\\\?\\kestrane#";

        bool startsWithIgnoringCase (const std::string& text, const std::string& start)
        {
            if (text.size() < start.size())
                return false;
            for (std::size_t i = 0; i < start.size(); ++i)
                if (std::tolower (static_cast<unsigned char> (text[i])) != std::tolower (static_cast<unsigned char> (start[i])))
                    return false;
            return true;
        }
    } // namespace

    std::filesystem::path directory()
    {
        if (const char* dir = std::getenv (directoryVariable); dir != nullptr && *dir != 0)
            return dir;
        if (const char* runtime = std::getenv ("XDG_RUNTIME_DIR"); runtime != nullptr && *runtime != 0)
            return std::filesystem::path (runtime) / "kestrane-devices";
        return std::filesystem::temp_directory_path() / ("kestrane-devices-" + std::to_string (::getuid()));
    }

    std::string normaliseGuid (const std::string& guid)
    {
        std::string text = guid;
        if (text.size() == 38 && text.front() == '{' && text.back() == '}')
            text = text.substr (1, 36);
        if (text.size() != 36)
            return {};
        for (std::size_t i = 0; i < text.size(); ++i)
        {
            const bool dash = (i == 8 || i == 13 || i == 18 || i == 23);
            if (dash ? text[i] != '-' : ! std::isxdigit (static_cast<unsigned char> (text[i])))
                return {};
            text[i] = static_cast<char> (std::toupper (static_cast<unsigned char> (text[i])));
        }
        return "{" + text + "}";
    }

    bool isValidName (const std::string& name)
    {
        if (name.empty() || name == "." || name == "..")
            return false;
        return std::none_of (name.begin(), name.end(), [] (char c) { return c == '/' || c == '\\' || c == '#' || c == 0; });
    }

    std::filesystem::path classFolder (const std::string& classGuid)
    {
        return directory() / normaliseGuid (classGuid);
    }

    std::filesystem::path instanceFolder (const Location& location)
    {
        return classFolder (location.classGuid) / location.instance;
    }

    std::filesystem::path socketPath (const Location& location)
    {
        return instanceFolder (location) / location.interfaceName;
    }

    std::string enumeratedPath (const Location& location)
    {
        return prefix + location.instance + "#" + normaliseGuid (location.classGuid) + "\\" + location.interfaceName;
    }

    std::optional<Location> parseEnumeratedPath (const std::string& path)
    {
        if (! startsWithIgnoringCase (path, prefix))
            return std::nullopt;
        const auto rest = path.substr (std::string (prefix).size());
        const auto hash = rest.find ('#');
        const auto slash = rest.find ('\\');
        if (hash == std::string::npos || slash == std::string::npos || slash < hash)
            return std::nullopt;

        Location location;
        location.instance = rest.substr (0, hash);
        location.classGuid = normaliseGuid (rest.substr (hash + 1, slash - hash - 1));
        location.interfaceName = rest.substr (slash + 1);
        if (location.classGuid.empty() || ! isValidName (location.instance) || ! isValidName (location.interfaceName))
            return std::nullopt;
        return location;
    }
} // namespace platform::deviceinterface
