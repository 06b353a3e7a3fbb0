/*
 * Maps device interface paths to Unix sockets in a per-user folder tree and decides whether that
 * tree and the servers behind it may be used. A path is parsed into a location of instance, class
 * GUID and interface name, and the same three parts, GUID first, give the socket's place under the
 * root folder. Opening a device checks the root folder before connecting and the server's user
 * after it, before anything is read from the socket. GUIDs are brought to one spelling on the way,
 * so that text and folder names compare equal.
 */
#include "platform/DeviceInterfacePath.h"

#include "ReportOnce.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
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

        // Reports the problem and returns it, so each refusal leaves a message as well as a
        // result. A folder that is merely missing does not come through here.
        FolderCheck refuse (const std::filesystem::path& folder, const std::string& problem)
        {
            reportOnce ("Kestrane devices: not using " + folder.string() + ": " + problem);
            return { FolderCheck::Outcome::refused, problem };
        }

        std::string octal (unsigned mode)
        {
            char text[8];
            // The mask leaves at most four octal digits, so the text fits: a directory of mode
            // 040775 gives "0775".
            std::snprintf (text, sizeof (text), "%04o", mode & 07777);
            return text;
        }
    } // namespace

    // The first of the three places that is set wins, and an empty variable counts as unset. The
    // user id is part of the last name because the temporary directory is usually shared between
    // users.
    std::filesystem::path directory()
    {
        if (const char* dir = std::getenv (directoryVariable); dir != nullptr && *dir != 0)
            return dir;
        if (const char* runtime = std::getenv ("XDG_RUNTIME_DIR"); runtime != nullptr && *runtime != 0)
            return std::filesystem::path (runtime) / "kestrane-devices";
        return std::filesystem::temp_directory_path() / ("kestrane-devices-" + std::to_string (::getuid()));
    }

    FolderCheck checkFolder (const std::filesystem::path& given, bool make)
    {
        // Without a trailing separator, which would make lstat follow a link.
        const auto folder = given.has_filename() ? given : given.parent_path();
        if (make)
        {
            // A failure here is not reported on its own, since the mkdir below then fails and
            // gives the reason.
            std::error_code ignored;
            std::filesystem::create_directories (folder.parent_path(), ignored);
            // Made private at once; one made first by someone else is judged below.
            if (::mkdir (folder.c_str(), 0700) != 0 && errno != EEXIST)
                return { FolderCheck::Outcome::missing, "it cannot be made (" + std::string (std::strerror (errno)) + ")" };
        }

        struct stat info
        {
        };
        // Examines the entry itself rather than what a link points to; with stat, the link test
        // below could never match.
        if (::lstat (folder.c_str(), &info) != 0)
        {
            // Missing is kept apart from refused: CreateFileA stops at a refused folder but goes
            // on with a missing one, and then fails to connect with "file not found".
            if (errno == ENOENT || errno == ENOTDIR)
                return { FolderCheck::Outcome::missing, "it is not there" };
            return refuse (folder, "it cannot be examined (" + std::string (std::strerror (errno)) + ")");
        }
        if (S_ISLNK (info.st_mode))
            return refuse (folder, "it is not a directory but a link");
        if (! S_ISDIR (info.st_mode))
            return refuse (folder, "it is not a directory");
        const auto self = ::geteuid();
        if (info.st_uid != self && info.st_uid != 0)
            return refuse (folder, "it is owned by uid " + std::to_string (info.st_uid) + ", not by this user (uid " + std::to_string (self) + ") or root");
        // Whoever can write to the folder could replace the sockets in it. Mode 0755 passes, 0775
        // and 1777 do not.
        if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0)
            return refuse (folder, "it may be written by group or others (mode " + octal (info.st_mode) + ")");
        return { FolderCheck::Outcome::usable, {} };
    }

    // Makes the root and then each folder on the way down to the given one. Only the root is
    // examined; the result for success is the root's own.
    FolderCheck makeFolders (const std::filesystem::path& folder)
    {
        const auto root = directory();
        auto check = checkFolder (root, true);
        if (! check.usable())
            return check;
        auto at = root;
        for (const auto& part : folder.lexically_relative (root))
        {
            if (part.empty() || part == ".")
                continue;
            // A relative path that climbs out of the root begins with "..", so this returns before
            // any folder outside is made.
            if (part == "..")
                return { FolderCheck::Outcome::missing, folder.string() + " is not inside it" };
            at /= part;
            // One level at a time, so each new folder gets mode 0700; one that exists already is
            // kept as it is.
            if (::mkdir (at.c_str(), 0700) != 0 && errno != EEXIST)
                return { FolderCheck::Outcome::missing, at.string() + " cannot be made (" + std::string (std::strerror (errno)) + ")" };
        }
        return check;
    }

    // Expects a connected socket. The path serves only for the message.
    bool isTrustedServer (int socket, const std::filesystem::path& socketPath)
    {
        ucred peer {};
        socklen_t length = sizeof (peer);
        // The kernel supplies these credentials, so the server has no say in them. Without them
        // the connection is turned down.
        if (::getsockopt (socket, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0)
        {
            reportOnce ("Kestrane devices: not opening " + socketPath.string() + ": its server cannot be identified (" + std::strerror (errno) + ")");
            return false;
        }
        const auto self = ::geteuid();
        if (peer.uid == self || peer.uid == 0)
            return true;
        reportOnce ("Kestrane devices: not opening " + socketPath.string() + ": its server runs as uid " + std::to_string (peer.uid) + ", not as this user (uid "
                    + std::to_string (self) + ") or root");
        return false;
    }

    // Accepts a GUID with or without braces and in either case, and returns it in upper case with
    // braces, or an empty string when it is malformed. Classes can therefore be compared as plain
    // text.
    std::string normaliseGuid (const std::string& guid)
    {
        std::string text = guid;
        if (text.size() == 38 && text.front() == '{' && text.back() == '}')
            text = text.substr (1, 36);
        if (text.size() != 36)
            return {};
        for (std::size_t i = 0; i < text.size(); ++i)
        {
            // The dashes of the 8-4-4-4-12 grouping fall at these positions; everything else has
            // to be a hexadecimal digit.
            const bool dash = (i == 8 || i == 13 || i == 18 || i == 23);
            if (dash ? text[i] != '-' : ! std::isxdigit (static_cast<unsigned char> (text[i])))
                return {};
            text[i] = static_cast<char> (std::toupper (static_cast<unsigned char> (text[i])));
        }
        return "{" + text + "}";
    }

    // A name becomes one component of a file path and one field of an enumerated path, so it may
    // hold neither the separators of the one nor those of the other, and may not stand for the
    // folder itself or its parent.
    bool isValidName (const std::string& name)
    {
        if (name.empty() || name == "." || name == "..")
            return false;
        return std::none_of (name.begin(), name.end(), [] (char c) { return c == '/' || c == '\\' || c == '#' || c == 0; });
    }

    std::filesystem::path classFolder (const std::string& classGuid)
    {
        // Normalised so that every spelling of a GUID leads to the same folder.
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

    // The counterpart of parseEnumeratedPath, which takes the result apart again. Instance dev0
    // and interface main give the prefix, then dev0#{GUID}\main.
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
        // The instance ends at the first hash and the GUID at the first backslash, so the hash has
        // to come first. In dev0#{GUID}\main they stand at 4 and 43, leaving the 38 characters
        // between for the GUID.
        if (hash == std::string::npos || slash == std::string::npos || slash < hash)
            return std::nullopt;

        Location location;
        location.instance = rest.substr (0, hash);
        location.classGuid = normaliseGuid (rest.substr (hash + 1, slash - hash - 1));
        location.interfaceName = rest.substr (slash + 1);
        // The names go into a file path later, so they are checked here. A second backslash or
        // hash ends up in the interface name and is rejected with it.
        if (location.classGuid.empty() || ! isValidName (location.instance) || ! isValidName (location.interfaceName))
            return std::nullopt;
        return location;
    }
} // namespace platform::deviceinterface
