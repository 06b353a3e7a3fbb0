#pragma once

// Device interfaces live under the device-interface directory:
//   $KESTRANE_DEVICE_DIR/<{CLASS-GUID}>/<instance>/<interface>
// (by default a per-user runtime folder), where the class GUID is written upper-case in
// braces and each <interface> is a Unix-domain SOCK_SEQPACKET socket ("pal" for a control
// interface, "audio" for an audio interface). The enumerated path of an interface is
//   \\?\kestrane#<instance>#<{CLASS-GUID}>\<interface>
// so a control interface's path contains "\pal".

#include <filesystem>
#include <optional>
#include <string>

namespace platform::deviceinterface
{
    inline constexpr const char* directoryVariable = "KESTRANE_DEVICE_DIR";
    inline constexpr const char* controlInterface = "pal";
    inline constexpr const char* audioInterface = "audio";

    struct Location
    {
        std::string classGuid; // "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", upper-case
        std::string instance;
        std::string interfaceName;

        bool operator== (const Location&) const = default;
    };

    // $KESTRANE_DEVICE_DIR, else $XDG_RUNTIME_DIR/kestrane-devices, else
    // <temp>/kestrane-devices-<uid>.
    std::filesystem::path directory();

    // Whether a folder of device interfaces (the directory, or the mutexes' folder beside
    // it) may be used. The fallback lies in a folder every local user may write to, so as
    // with the runtime folders of ssh-agent and XDG one is used only when it is a directory
    // (not a link) owned by this user or root that nobody else may write to.
    struct FolderCheck
    {
        enum class Outcome
        {
            usable,
            missing, // not there, or could not be made: `problem` says why
            refused  // `problem` says why
        };

        Outcome outcome = Outcome::missing;
        std::string problem;

        bool usable() const { return outcome == Outcome::usable; }
        bool refused() const { return outcome == Outcome::refused; }
    };

    // Checks the folder; with `make`, a missing one is made first (mode 0700, missing parents
    // as usual). A refused folder is told on stderr, once.
    FolderCheck checkFolder (const std::filesystem::path& folder, bool make = false);

    // Makes the folders from the directory down to `folder` below it, each 0700 where
    // missing, once the directory passes checkFolder.
    FolderCheck makeFolders (const std::filesystem::path& folder);

    // Whom an interface's server must run as: this user or root. The socket is a connected
    // one; a server of anyone else is told on stderr, once.
    bool isTrustedServer (int socket, const std::filesystem::path& socketPath);

    // The GUID in braces and upper case; empty when the text is not a GUID.
    std::string normaliseGuid (const std::string& guid);

    // Instance and interface names are single path components without '#' or '\'.
    bool isValidName (const std::string& name);

    std::filesystem::path classFolder (const std::string& classGuid);
    std::filesystem::path instanceFolder (const Location& location);
    std::filesystem::path socketPath (const Location& location);

    std::string enumeratedPath (const Location& location);

    // Parses an enumerated path (the prefix and the GUID without regard to case); nothing
    // when it is not one.
    std::optional<Location> parseEnumeratedPath (const std::string& path);

    // True when the path is a socket some process listens on. A server that was killed
    // leaves its socket file behind, and a connection to it is refused: such an interface
    // is not present. Asked of the kernel's socket diagnostics, so the server sees no
    // connection; where those are missing, a connection is tried and closed at once.
    bool isServed (const std::filesystem::path& socket);
} // namespace platform::deviceinterface
