/*
 * Keeps a registry-like tree of keys and values in one text file and offers it through the Reg*
 * calls. Calls other than RegCloseKey turn the handle into a path, then open a Session, which
 * takes a process-wide mutex and a file lock and parses the whole file into a Tree. Calls that
 * change something edit that Tree and commit it, which rewrites the whole file. No tree is kept
 * between calls, so changes by another process are seen at the next call. A damaged or refused
 * file leaves the Session without a tree, so damaged() must be asked before tree().
 */
#include "platform/Registry.h"

#include "ReportOnce.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace err = platform::registry_errors;

// What a handle other than a root points to. It holds a path and no link into a Tree, so it
// outlives the Session that made it, and later calls must look the key up again.
struct RegistryKeyStandIn
{
    std::string path; // full path, e.g. "HKEY_LOCAL_MACHINE\SOFTWARE\ASIO"
};

namespace
{
    std::string lower (std::string text)
    {
        // The parameter is unsigned char because std::tolower is undefined for negative values,
        // which a plain char above 127 may have.
        std::transform (text.begin(), text.end(), text.begin(), [] (unsigned char c) { return static_cast<char> (std::tolower (c)); });
        return text;
    }

    struct Value
    {
        // Spelled as the last writer gave it; the lower-case form is the map key in Key::values.
        std::string name;
        DWORD type = REG_NONE;
        std::vector<BYTE> data;
    };

    struct Key
    {
        std::string path;
        std::map<std::string, Value> values; // by lower-case name
    };

    // The whole tree, keyed by lower-case full path.
    struct Tree
    {
        // The ordering matters, not just the lookup: keys below one path share a prefix and so lie
        // side by side, which hasSubkeys and directSubkeys rely on. Roots have no entry here.
        std::map<std::string, Key> keys;
    };

    const char* const rootNames[] = { "HKEY_CLASSES_ROOT", "HKEY_CURRENT_USER", "HKEY_LOCAL_MACHINE" };

    // Root handles are plain numbers rather than pointers. The offset from 0x80000000 indexes
    // rootNames, so 0x80000001 gives entry 1, HKEY_CURRENT_USER. The order of rootNames must
    // therefore stay as it is.
    std::optional<std::string> rootName (HKEY key)
    {
        const auto value = reinterpret_cast<std::uintptr_t> (key);
        if (value >= 0x80000000u && value <= 0x80000002u)
            return std::string (rootNames[value - 0x80000000u]);
        return std::nullopt;
    }

    // The registry holds a few keys per driver; anything larger is not one.
    constexpr std::size_t maxFileSize = 1024 * 1024;

    // The defaults describe a file that does not exist: missing, yet writable, so that a first
    // commit can create it.
    struct FileRead
    {
        enum class Outcome
        {
            missing,
            read,
            refused
        };

        Outcome outcome = Outcome::missing;
        std::string content;
        bool writable = true;
        std::string problem;
    };

    // Closes the descriptor on every way out of a scope; a negative one, from a failed open, is
    // left alone.
    struct Descriptor
    {
        int fd;
        ~Descriptor()
        {
            if (fd >= 0)
                ::close (fd);
        }
    };

    // Reads the file whole, whatever has been put at its name: only a regular file (as the
    // opened descriptor shows, so a link to one is followed) of at most maxFileSize bytes.
    // Opened without blocking, so a FIFO or a device is refused at once instead of stalling
    // the caller or feeding it without end.
    FileRead readFile (const std::string& path)
    {
        // A refused file is also marked not writable, which makes the Session read-only.
        auto refused = [] (std::string problem) { return FileRead { FileRead::Outcome::refused, {}, false, std::move (problem) }; };
        // Reads errno, so it has to be used right after the call that failed.
        auto because = [] (const char* what) { return std::string (what) + " (" + std::strerror (errno) + ")"; };

        Descriptor file { ::open (path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC) };
        // ENOENT alone counts as missing and leads to an empty tree. Any other failure is a
        // refusal: taking it for an empty registry would let the next commit replace a file that
        // is there but could not be read.
        if (file.fd < 0)
            return errno == ENOENT ? FileRead {} : refused (because ("it cannot be opened"));
        struct stat info
        {
        };
        if (::fstat (file.fd, &info) != 0)
            return refused (because ("it cannot be examined"));
        if (! S_ISREG (info.st_mode))
            return refused ("it is not a regular file");
        const auto tooLarge = "it is larger than " + std::to_string (maxFileSize) + " bytes";
        // The limit itself is allowed: 1048576 bytes pass, 1048577 are refused.
        if (static_cast<std::uint64_t> (info.st_size) > maxFileSize)
            return refused (tooLarge);

        // Judged by the mode bits, since renaming over a file needs write permission on its folder
        // and not on the file. Mode 0644 leaves 0200 after the mask and is writable; 0444 leaves 0
        // and is read-only.
        FileRead read { FileRead::Outcome::read, {}, (info.st_mode & 0222) != 0, {} };
        // Bounded as it is read too: the file may grow after fstat.
        char buffer[16384];
        for (;;)
        {
            const auto n = ::read (file.fd, buffer, sizeof (buffer));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                return refused (because ("it cannot be read"));
            if (n == 0)
                return read;
            read.content.append (buffer, static_cast<std::size_t> (n));
            // Checked after each block, so the content overshoots the limit by at most one buffer
            // before it is refused.
            if (read.content.size() > maxFileSize)
                return refused (tooLarge);
        }
    }

    // Replaces the file with the text in one step: written to a new file beside it (never
    // through whatever was left or put at the temporary name), synced, then renamed over it.
    bool replaceFile (const std::string& path, const std::string& text)
    {
        // In the same folder as the target, because rename cannot move a file across file systems.
        const auto temp = path + ".tmp";
        ::unlink (temp.c_str());
        // O_EXCL makes the open fail if something has appeared at the name again since the unlink.
        Descriptor file { ::open (temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666) };
        bool written = file.fd >= 0;
        // write may take only part of the text; done marks where the next round goes on. Empty
        // text skips the loop.
        for (std::size_t done = 0; written && done < text.size();)
        {
            const auto n = ::write (file.fd, text.data() + done, text.size() - done);
            if (n < 0 && errno == EINTR)
                continue;
            // A result of 0 counts as failure too, otherwise the loop could spin without progress.
            written = n > 0;
            done += written ? static_cast<std::size_t> (n) : 0;
        }
        // The order matters: the content must be on disk before the name points to it, or a crash
        // could leave the new name with incomplete content. A failed step stops the ones after it,
        // so the old file stays in place.
        written = written && ::fsync (file.fd) == 0 && ::rename (temp.c_str(), path.c_str()) == 0;
        if (! written)
        {
            // Reported before the clean-up, as unlink may overwrite errno.
            platform::reportOnce ("Kestrane registry: cannot write " + path + " (" + std::strerror (errno) + ")");
            // Removed only when this call created it; if the open failed, whatever has that name
            // belongs to someone else.
            if (file.fd >= 0)
                ::unlink (temp.c_str());
        }
        return written;
    }

    // Asked anew for each Session, so a changed environment takes effect at the next call. An
    // empty KESTRANE_REGISTRY_FILE counts as unset. Without HOME the result is
    // /tmp/.config/kestrane/registry.
    std::string registryFile()
    {
        if (const char* path = std::getenv ("KESTRANE_REGISTRY_FILE"); path != nullptr && *path != 0)
            return path;
        const char* home = std::getenv ("HOME");
        return std::string (home != nullptr ? home : "/tmp") + "/.config/kestrane/registry";
    }

    // Tabs separate the fields and newlines end the records in the file, so a name holding one
    // could not be read back as written.
    bool validName (const std::string& name)
    {
        return name.find_first_of ("\t\r\n") == std::string::npos;
    }

    // Splits a sub-key path into its components; empty components (doubled or trailing
    // separators) are dropped as Windows does for a trailing one.
    std::optional<std::string> joinPath (const std::string& base, const char* subKey)
    {
        std::string path = base;
        // No sub-key means the base key itself; an empty string ends the same way, since no
        // component is added.
        if (subKey == nullptr)
            return path;
        std::string part;
        std::istringstream in (subKey);
        while (std::getline (in, part, '\\'))
        {
            if (part.empty())
                continue;
            // One bad component rejects the whole path. The limit of 255 bytes is per component,
            // not for the path.
            if (! validName (part) || part.size() > 255)
                return std::nullopt;
            path += "\\" + part;
        }
        return path;
    }

    // Gives an empty string for a path without a separator.
    std::string parentOf (const std::string& path)
    {
        const auto pos = path.rfind ('\\');
        return pos == std::string::npos ? std::string() : path.substr (0, pos);
    }

    // Goes by the shape alone: a path without a separator counts as a root, whatever its name. The
    // callers' paths start from a handle, so there the first component is one of rootNames.
    bool isRootPath (const std::string& path)
    {
        return path.find ('\\') == std::string::npos;
    }

    // Two lower-case digits per byte, high half first: 0x1f gives 1 from the shift and 15 from the
    // mask, so "1f".
    std::string toHex (const std::vector<BYTE>& data)
    {
        static const char digits[] = "0123456789abcdef";
        std::string text;
        for (auto b : data)
        {
            text += digits[b >> 4];
            text += digits[b & 15];
        }
        return text;
    }

    // The reverse of toHex, also accepting upper-case digits: "1f" gives 1 * 16 + 15 = 31. An odd
    // length or another character yields nullopt, while empty text is valid and yields no bytes.
    std::optional<std::vector<BYTE>> fromHex (const std::string& text)
    {
        if (text.size() % 2 != 0)
            return std::nullopt;
        std::vector<BYTE> data;
        for (std::size_t i = 0; i < text.size(); i += 2)
        {
            auto digit = [] (char c) -> int {
                if (c >= '0' && c <= '9')
                    return c - '0';
                if (c >= 'a' && c <= 'f')
                    return c - 'a' + 10;
                if (c >= 'A' && c <= 'F')
                    return c - 'A' + 10;
                return -1;
            };
            const int hi = digit (text[i]), lo = digit (text[i + 1]);
            if (hi < 0 || lo < 0)
                return std::nullopt;
            data.push_back (static_cast<BYTE> (hi * 16 + lo));
        }
        return data;
    }

    std::vector<std::string> splitTabs (const std::string& line)
    {
        std::vector<std::string> fields;
        std::string field;
        std::istringstream in (line);
        while (std::getline (in, field, '\t'))
            fields.push_back (field);
        // getline reports nothing after a final tab, so the empty last field is added by hand. A
        // value without data is written as such a line: without this it would split into 4 fields
        // instead of 5, and parse would call the file damaged.
        if (! line.empty() && line.back() == '\t')
            fields.emplace_back();
        return fields;
    }

    // Written by serialise and compared as a whole line by parse, so changing it makes existing
    // files count as damaged.
    constexpr const char* header = "kestrane-registry 1";

    // Parses the file; nullopt when it is damaged.
    std::optional<Tree> parse (const std::string& text)
    {
        std::istringstream in (text);
        Tree tree;
        std::string line;
        bool first = true;
        while (std::getline (in, line))
        {
            if (first)
            {
                first = false;
                if (line != header)
                    return std::nullopt;
                continue;
            }
            if (line.empty())
                continue;
            const auto fields = splitTabs (line);
            if (fields.size() == 2 && fields[0] == "key")
            {
                // Roots exist without being stored, so a record for one is not something serialise
                // writes.
                if (isRootPath (fields[1]))
                    return std::nullopt;
                // A repeated key line keeps the values gathered so far and takes over the later
                // spelling.
                tree.keys[lower (fields[1])].path = fields[1];
            }
            else if (fields.size() == 5 && fields[0] == "value")
            {
                // The key must already have been read, so a value line has to come after the line
                // of its key.
                auto key = tree.keys.find (lower (fields[1]));
                auto data = fromHex (fields[4]);
                char* end = nullptr;
                const auto type = std::strtoul (fields[3].c_str(), &end, 10);
                // The type must be a number to the end of its field: end at the start means no
                // digits were found, and anything but the terminator at end means trailing
                // characters.
                if (key == tree.keys.end() || ! data || end == fields[3].c_str() || *end != 0)
                    return std::nullopt;
                // The later of two records for the same name, ignoring case, replaces the earlier
                // one.
                key->second.values[lower (fields[2])] = Value { fields[2], static_cast<DWORD> (type), std::move (*data) };
            }
            else
            {
                return std::nullopt;
            }
        }
        // Still true only when not a single line was read. A file with just a blank line fails the
        // header check instead.
        if (first)
            return Tree {}; // empty file
        // Every key's parent must be present (or be a root).
        for (const auto& [name, key] : tree.keys)
        {
            // Checked once everything is read, so a child may come before its parent in the file.
            // Names here are lower-case already, as the lookup needs.
            const auto parent = parentOf (name);
            if (! isRootPath (parent) && tree.keys.count (parent) == 0)
                return std::nullopt;
        }
        return tree;
    }

    // Writes each key line before its values, as parse requires. The maps are sorted, so equal
    // trees give equal text. The stored spelling is written, not the lower-case map keys.
    std::string serialise (const Tree& tree)
    {
        std::string text = std::string (header) + "\n";
        for (const auto& [name, key] : tree.keys)
        {
            text += "key\t" + key.path + "\n";
            for (const auto& [valueName, value] : key.values)
                text += "value\t" + key.path + "\t" + value.name + "\t" + std::to_string (value.type) + "\t" + toHex (value.data) + "\n";
        }
        return text;
    }

    // Keeps threads of this process apart, while the file lock does so between processes. It is
    // not recursive: code that holds a Session must not open another on the same thread.
    std::mutex processMutex;

    // One transaction on the file: load, act, write back when changed.
    class Session
    {
    public:
        Session()
            : lock (processMutex)
            , file (registryFile())
        {
            const auto slash = file.rfind ('/');
            // A file directly below "/" needs no folder made.
            if (slash != std::string::npos && slash > 0)
                makeDirectories (file.substr (0, slash));
            // The lock sits on a file of its own because replaceFile puts a new file at the
            // registry's name: a lock on the registry file would stay with the replaced one, and
            // the next process would lock a different file.
            lockFd = ::open ((file + ".lock").c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
            if (lockFd >= 0)
                ::flock (lockFd, LOCK_EX);

            // Whatever is wrong with the file, every call fails and the file is left as it is.
            const auto read = readFile (file);
            readOnly = ! read.writable;
            // The assignment in the condition runs only for a file that was read. When parse gives
            // nullopt, loaded stays empty and damaged() reports it.
            if (read.outcome == FileRead::Outcome::read && ! (loaded = parse (read.content)))
                platform::reportOnce ("Kestrane registry: not using " + file + ": it is damaged");
            else if (read.outcome == FileRead::Outcome::refused)
                platform::reportOnce ("Kestrane registry: not using " + file + ": " + read.problem);
            else if (read.outcome == FileRead::Outcome::missing)
                loaded = Tree {};
            // Can only take write access away: any value but "1" leaves the result from the file's
            // mode as it is.
            if (const char* flag = std::getenv ("KESTRANE_REGISTRY_READONLY"); flag != nullptr && std::strcmp (flag, "1") == 0)
                readOnly = true;
        }

        ~Session()
        {
            if (lockFd >= 0)
            {
                ::flock (lockFd, LOCK_UN);
                ::close (lockFd);
            }
        }

        // Also true for a file that readFile refused, not just for one that does not parse.
        bool damaged() const { return ! loaded.has_value(); }
        // Valid only while damaged() is false, as loaded is dereferenced unchecked.
        Tree& tree() { return *loaded; }

        // Writes the tree whole through a temporary file, so a crash never leaves half a file.
        LSTATUS commit()
        {
            // A read-only registry and a failed write give the caller the same code. Edits to the
            // tree are then lost with the Session, since the next one loads the file again.
            if (readOnly)
                return err::accessDenied;
            return replaceFile (file, serialise (*loaded)) ? err::success : err::accessDenied;
        }

        bool isReadOnly() const { return readOnly; }

    private:
        static void makeDirectories (const std::string& dir)
        {
            std::string path;
            std::istringstream in (dir);
            std::string part;
            while (std::getline (in, part, '/'))
            {
                if (part.empty())
                    continue;
                // Grows by one level per round, so "/a/b" makes "/a" and then "/a/b". The result
                // of mkdir is ignored because levels that exist already make it fail.
                path += "/" + part;
                ::mkdir (path.c_str(), 0755);
            }
        }

        // Declared first so that it is destroyed last: the destructor lets go of the file lock
        // before another thread can enter.
        std::lock_guard<std::mutex> lock;
        std::string file;
        int lockFd = -1;
        bool readOnly = false;
        std::optional<Tree> loaded;
    };

    bool keyExists (Tree& tree, const std::string& path)
    {
        return isRootPath (path) || tree.keys.count (lower (path)) != 0;
    }

    // The key's path in the case it was created with; the key must exist.
    std::string storedPath (Tree& tree, const std::string& path)
    {
        // operator[] would add an empty entry for a key that is missing, which a later commit
        // would write out.
        return isRootPath (path) ? path : tree.keys[lower (path)].path;
    }

    // Roots are sorted out before the dereference, since their handles are numbers and do not
    // point to an object.
    std::optional<std::string> handlePath (HKEY key)
    {
        if (key == nullptr)
            return std::nullopt;
        if (auto root = rootName (key))
            return root;
        return key->path;
    }

    // The caller owns the handle and gives it back through RegCloseKey. It is nullptr when the
    // object cannot be allocated.
    HKEY makeHandle (const std::string& path)
    {
        return new (std::nothrow) RegistryKeyStandIn { path };
    }

    // The added separator keeps a sibling such as "ASIO2" from passing as a child of "ASIO".
    // lower_bound finds the first key not below the prefix, which is a descendant if there is one.
    bool hasSubkeys (Tree& tree, const std::string& path)
    {
        const auto prefix = lower (path) + "\\";
        auto it = tree.keys.lower_bound (prefix);
        return it != tree.keys.end() && it->first.compare (0, prefix.size(), prefix) == 0;
    }

    std::vector<std::string> directSubkeys (Tree& tree, const std::string& path)
    {
        std::vector<std::string> names;
        const auto prefix = lower (path) + "\\";
        // Walks all descendants, which are contiguous, and keeps those with no further separator
        // after the prefix. Lower-casing does not change lengths, so the prefix size also cuts the
        // stored spelling correctly.
        for (auto it = tree.keys.lower_bound (prefix); it != tree.keys.end() && it->first.compare (0, prefix.size(), prefix) == 0; ++it)
            if (it->first.find ('\\', prefix.size()) == std::string::npos)
                names.push_back (it->second.path.substr (prefix.size()));
        return names;
    }
} // namespace

// Arguments are checked before the Session is made, so a bad call neither waits for the locks nor
// reads the file. The new handle carries the stored spelling, not the one passed in.
LSTATUS RegOpenKeyExA (HKEY key, const char* subKey, DWORD, REGSAM, HKEY* result)
{
    if (result == nullptr)
        return err::invalidParameter;
    *result = nullptr;
    const auto base = handlePath (key);
    if (! base)
        return err::invalidHandle;
    const auto path = joinPath (*base, subKey);
    if (! path)
        return err::invalidParameter;
    Session session;
    if (session.damaged())
        return err::badDatabase;
    // Tells a handle whose key has been deleted since it was opened apart from a sub-key that was
    // not found.
    if (! keyExists (session.tree(), *base))
        return err::keyDeleted;
    if (! keyExists (session.tree(), *path))
        return err::fileNotFound;
    *result = makeHandle (storedPath (session.tree(), *path));
    return *result != nullptr ? err::success : err::invalidParameter;
}

LSTATUS RegCreateKeyExA (HKEY key, const char* subKey, DWORD, char*, DWORD, REGSAM, void*, HKEY* result, DWORD* disposition)
{
    if (result == nullptr)
        return err::invalidParameter;
    *result = nullptr;
    const auto base = handlePath (key);
    if (! base)
        return err::invalidHandle;
    const auto path = joinPath (*base, subKey);
    if (! path)
        return err::invalidParameter;
    Session session;
    if (session.damaged())
        return err::badDatabase;
    auto& tree = session.tree();
    if (! keyExists (tree, *base))
        return err::keyDeleted;

    // Comes before the read-only test, so existing keys can still be opened through this call when
    // nothing may be written.
    if (keyExists (tree, *path))
    {
        if (disposition != nullptr)
            *disposition = REG_OPENED_EXISTING_KEY;
        *result = makeHandle (storedPath (tree, *path));
        return err::success;
    }

    if (session.isReadOnly())
        return err::accessDenied;

    // Missing intermediate keys are created too, keeping the case of existing ones.
    std::string built = storedPath (tree, *base);
    // joinPath appends to the base unchanged, so cutting off its length leaves the new part. For
    // HKEY_LOCAL_MACHINE and "SOFTWARE\ASIO" that is "\SOFTWARE\ASIO", which splits into an empty
    // part, skipped below, then "SOFTWARE" and "ASIO".
    const auto rest = path->substr (base->size());
    std::istringstream in (rest);
    std::string part;
    while (std::getline (in, part, '\\'))
    {
        if (part.empty())
            continue;
        const auto next = built + "\\" + part;
        // operator[] adds the entry when it is missing; an empty path then marks it as new.
        auto& entry = tree.keys[lower (next)];
        if (entry.path.empty())
            entry.path = next;
        // Going on from the stored spelling makes new children carry their parent's case.
        built = entry.path;
    }
    // Disposition and handle are set only after the write has succeeded; on failure *result stays
    // null.
    if (const auto status = session.commit(); status != err::success)
        return status;
    if (disposition != nullptr)
        *disposition = REG_CREATED_NEW_KEY;
    *result = makeHandle (built);
    return err::success;
}

LSTATUS RegCloseKey (HKEY key)
{
    if (key == nullptr)
        return err::invalidHandle;
    // Root handles were not allocated, so closing one succeeds and frees nothing.
    if (! rootName (key))
        delete key;
    return err::success;
}

// Replaces type, data and the spelling of the name together when the value exists. A null name
// stands for the value with the empty name, as it does in RegQueryValueExA.
LSTATUS RegSetValueExA (HKEY key, const char* valueName, DWORD, DWORD type, const BYTE* data, DWORD size)
{
    const auto path = handlePath (key);
    if (! path)
        return err::invalidHandle;
    const std::string name = valueName != nullptr ? valueName : "";
    // Null data is allowed with size 0 and stores an empty value.
    if (! validName (name) || (data == nullptr && size != 0))
        return err::invalidParameter;
    Session session;
    if (session.damaged())
        return err::badDatabase;
    auto& tree = session.tree();
    // Roots have no entry in the tree, and parse rejects a file with a record for one, so they
    // cannot hold values.
    if (isRootPath (*path))
        return err::accessDenied;
    if (! keyExists (tree, *path))
        return err::keyDeleted;
    if (session.isReadOnly())
        return err::accessDenied;
    tree.keys[lower (*path)].values[lower (name)] = Value { name, type, std::vector<BYTE> (data, data + size) };
    return session.commit();
}

// On entry *size is the room in data, on return the size of the value. For 5 stored bytes, a null
// data gives 5 and success; room for 3 gives 5 and moreData with nothing copied.
LSTATUS RegQueryValueExA (HKEY key, const char* valueName, DWORD*, DWORD* type, BYTE* data, DWORD* size)
{
    const auto path = handlePath (key);
    if (! path)
        return err::invalidHandle;
    if (data != nullptr && size == nullptr)
        return err::invalidParameter;
    Session session;
    if (session.damaged())
        return err::badDatabase;
    auto& tree = session.tree();
    if (! keyExists (tree, *path))
        return err::keyDeleted;
    if (isRootPath (*path))
        return err::fileNotFound;
    // operator[] adds nothing here: the key was found above and is not a root.
    auto& values = tree.keys[lower (*path)].values;
    const auto found = values.find (lower (valueName != nullptr ? valueName : ""));
    if (found == values.end())
        return err::fileNotFound;
    const auto& value = found->second;
    // Set before the size is looked at, so the type is also known after moreData.
    if (type != nullptr)
        *type = value.type;
    if (size == nullptr)
        return err::success;
    const auto needed = static_cast<DWORD> (value.data.size());
    if (data == nullptr)
    {
        *size = needed;
        return err::success;
    }
    if (*size < needed)
    {
        *size = needed;
        return err::moreData;
    }
    std::copy (value.data.begin(), value.data.end(), data);
    *size = needed;
    return err::success;
}

// A null or empty subKey deletes the handle's own key. Handles to it stay allocated and must still
// be closed; calls that need the key then answer keyDeleted or fileNotFound.
LSTATUS RegDeleteKeyA (HKEY key, const char* subKey)
{
    const auto base = handlePath (key);
    if (! base)
        return err::invalidHandle;
    const auto path = joinPath (*base, subKey);
    if (! path)
        return err::invalidParameter;
    Session session;
    if (session.damaged())
        return err::badDatabase;
    auto& tree = session.tree();
    if (isRootPath (*path))
        return err::accessDenied;
    if (! keyExists (tree, *path))
        return err::fileNotFound;
    // Children have to go first: a key left without its parent would make parse treat the whole
    // file as damaged.
    if (hasSubkeys (tree, *path) || session.isReadOnly())
        return err::accessDenied;
    tree.keys.erase (lower (*path));
    return session.commit();
}

// *nameSize counts the terminator on entry but not on return: "ASIO" needs room for 5 and comes
// back as 4.
LSTATUS RegEnumKeyExA (HKEY key, DWORD index, char* name, DWORD* nameSize, DWORD*, char*, DWORD*, void*)
{
    const auto path = handlePath (key);
    if (! path)
        return err::invalidHandle;
    if (name == nullptr || nameSize == nullptr)
        return err::invalidParameter;
    Session session;
    if (session.damaged())
        return err::badDatabase;
    auto& tree = session.tree();
    if (! keyExists (tree, *path))
        return err::keyDeleted;
    // The list is built anew on each call, in lower-case order, so adding or deleting a key
    // between two calls can shift the indices.
    const auto names = directSubkeys (tree, *path);
    if (index >= names.size())
        return err::noMoreItems;
    const auto& found = names[index];
    if (found.size() + 1 > *nameSize)
        return err::moreData;
    std::memcpy (name, found.c_str(), found.size() + 1);
    *nameSize = static_cast<DWORD> (found.size());
    return err::success;
}
