/*
 * Decides whether a socket file has a live listener behind it, since such a file can outlast the
 * process that bound it. The check first asks the kernel for the files of all listening
 * Unix-domain sockets and looks for this file's device and inode among them. If that list cannot
 * be had, it falls back to a trial connection.
 */
#include "platform/DeviceInterfacePath.h"

#include <cerrno>
#include <cstring>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <linux/sock_diag.h>
#include <linux/unix_diag.h>
#include <optional>
#include <set>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>
#include <utility>

namespace platform::deviceinterface
{
    namespace
    {
        constexpr std::uint32_t listenState = 10; // TCP_LISTEN, as the kernel reports it

        // Closes the descriptor on every return path; a negative value, from a failed socket(), is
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

        // The files (device, inode) that listening Unix-domain sockets of this network
        // namespace are bound to; nothing when the kernel does not offer socket diagnostics.
        std::optional<std::set<std::pair<std::uint32_t, std::uint32_t>>> listeningSocketFiles()
        {
            Descriptor netlink { ::socket (AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG) };
            if (netlink.fd < 0)
                return std::nullopt;

            struct
            {
                nlmsghdr header;
                unix_diag_req request;
            } message {};
            message.header.nlmsg_len = sizeof (message);
            message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
            message.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
            message.request.sdiag_family = AF_UNIX;
            // The field is a bit mask of states, so state 10 becomes 1 << 10 = 1024 and sockets in
            // other states are left out of the dump.
            message.request.udiag_states = 1u << listenState;
            // Without this flag the replies carry no UNIX_DIAG_VFS attribute and the set would
            // stay empty.
            message.request.udiag_show = UDIAG_SHOW_VFS;

            sockaddr_nl kernel {};
            kernel.nl_family = AF_NETLINK;
            if (::sendto (netlink.fd, &message, sizeof (message), 0, reinterpret_cast<const sockaddr*> (&kernel), sizeof (kernel)) < 0)
                return std::nullopt;

            std::set<std::pair<std::uint32_t, std::uint32_t>> files;
            alignas (nlmsghdr) char buffer[32768];
            // A dump can span several datagrams, each with several messages, so reading goes on
            // until NLMSG_DONE. An error before that discards what was collected, because a
            // partial list would make served sockets look dead.
            for (;;)
            {
                auto received = ::recv (netlink.fd, buffer, sizeof (buffer), 0);
                if (received < 0 && errno == EINTR)
                    continue;
                if (received <= 0)
                    return std::nullopt;

                auto length = static_cast<unsigned> (received);
                for (auto* header = reinterpret_cast<nlmsghdr*> (buffer); NLMSG_OK (header, length); header = NLMSG_NEXT (header, length))
                {
                    if (header->nlmsg_type == NLMSG_DONE)
                        return files;
                    if (header->nlmsg_type == NLMSG_ERROR)
                        return std::nullopt; // e.g. no diagnostics module for this family

                    const auto* socket = static_cast<const unix_diag_msg*> (NLMSG_DATA (header));
                    // What remains of the message after its header and fixed part is the attribute
                    // list; RTA_NEXT counts this length down and RTA_OK ends the loop.
                    auto attributesLength = static_cast<int> (header->nlmsg_len - NLMSG_LENGTH (sizeof (*socket)));
                    for (auto* attribute = reinterpret_cast<rtattr*> (const_cast<unix_diag_msg*> (socket + 1)); RTA_OK (attribute, attributesLength);
                         attribute = RTA_NEXT (attribute, attributesLength))
                    {
                        // Sockets not bound to a file, such as unnamed or abstract ones, have no
                        // such attribute and add nothing.
                        if (attribute->rta_type != UNIX_DIAG_VFS)
                            continue;
                        unix_diag_vfs file {};
                        std::memcpy (&file, RTA_DATA (attribute), sizeof (file));
                        files.emplace (file.udiag_vfs_dev, file.udiag_vfs_ino);
                    }
                }
            }
        }

        // The kernel's own form of a device number (major in the bits from 20 up), as the
        // diagnostics report it.
        std::uint32_t kernelDeviceNumber (dev_t device)
        {
            // For example, major 8 and minor 1 give (8 << 20) | 1 = 0x800001. The dev_t from
            // stat() is laid out differently, so comparing it unconverted would miss matches.
            return (static_cast<std::uint32_t> (major (device)) << 20) | static_cast<std::uint32_t> (minor (device));
        }

        bool acceptsConnection (const std::filesystem::path& socket)
        {
            sockaddr_un address {};
            address.sun_family = AF_UNIX;
            const auto text = socket.string();
            // The terminating zero must fit too: with the 108 bytes of sun_path on Linux, the
            // longest path that passes has 107 characters.
            if (text.size() >= sizeof (address.sun_path))
                return false;
            std::memcpy (address.sun_path, text.c_str(), text.size() + 1);

            Descriptor probe { ::socket (AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0) };
            if (probe.fd < 0)
                return true; // cannot tell: leave it listed
            if (::connect (probe.fd, reinterpret_cast<const sockaddr*> (&address), sizeof (address)) == 0)
                return true;
            // These two errors mean that nobody listens or the file is gone. Others, such as
            // EAGAIN from a full backlog on this non-blocking socket, do not prove that, so the
            // socket counts as served.
            return errno != ECONNREFUSED && errno != ENOENT;
        }
    } // namespace

    bool isServed (const std::filesystem::path& socket)
    {
        struct stat file
        {
        };
        if (::stat (socket.c_str(), &file) != 0 || ! S_ISSOCK (file.st_mode))
            return false;

        // The inode is narrowed to 32 bits because the diagnostics report it in that width.
        if (const auto listening = listeningSocketFiles())
            return listening->count ({ kernelDeviceNumber (file.st_dev), static_cast<std::uint32_t> (file.st_ino) }) != 0;

        return acceptsConnection (socket);
    }
} // namespace platform::deviceinterface
