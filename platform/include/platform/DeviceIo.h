#pragma once

#include "platform/Handles.h"

#include <vector>

// Device I/O on device interfaces. A path is an enumerated interface path (see
// DeviceInterfacePath.h); the object behind it is a Unix-domain SOCK_SEQPACKET socket
// served by whatever stands in for the kernel driver (the device emulator).
//
// The socket contract, little-endian, one message per datagram:
//  - on connect the server sends the open result {u32 0, u32 error, u32 0}; a non-zero
//    error (ERROR_GEN_FAILURE or ERROR_BUSY while busy, ERROR_SHARING_VIOLATION when the
//    interface is already open) refuses the open and the server closes the connection;
//  - request {u32 id (non-zero), u32 control code, u32 output capacity, input bytes};
//  - cancel {u32 id, u32 0xFFFFFFFF, u32 0};
//  - reply {u32 id, u32 error, u32 bytes transferred, output bytes};
//  - the open result may carry a post box (platform/RequestPostBox.h): overlapped requests
//    of the codes it names are posted there, with a doorbell {u32 0, u32 0xFFFFFFFE, u32 0}
//    when the server asks to be rung.
// A reply may carry file descriptors (SCM_RIGHTS): shared sections are mapped and event
// signal pipes are watched (platform/SharedSection.h); the rest wait for
// platform::takeReceivedDescriptors. A section that cannot be mapped at its address fails
// its reply with ERROR_NOT_ENOUGH_MEMORY.

constexpr DWORD GENERIC_READ = 0x80000000;
constexpr DWORD GENERIC_WRITE = 0x40000000;
constexpr DWORD FILE_SHARE_READ = 0x1;
constexpr DWORD FILE_SHARE_WRITE = 0x2;
constexpr DWORD CREATE_NEW = 1;
constexpr DWORD CREATE_ALWAYS = 2;
constexpr DWORD OPEN_EXISTING = 3;
constexpr DWORD OPEN_ALWAYS = 4;
constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80;
constexpr DWORD FILE_FLAG_OVERLAPPED = 0x40000000;

constexpr DWORD FILE_DEVICE_UNKNOWN = 0x22;
constexpr DWORD METHOD_BUFFERED = 0;
constexpr DWORD FILE_ANY_ACCESS = 0;

constexpr DWORD CTL_CODE (DWORD deviceType, DWORD function, DWORD method, DWORD access)
{
    return (deviceType << 16) | (access << 14) | (function << 2) | method;
}

// Opens a device interface. On success the last error is ERROR_ALREADY_EXISTS for
// OPEN_ALWAYS (the interface exists) and 0 otherwise; on failure INVALID_HANDLE_VALUE is
// returned with the server's refusal or ERROR_FILE_NOT_FOUND as the last error.
HANDLE CreateFileA (LPCSTR path,
                    DWORD desiredAccess,
                    DWORD shareMode,
                    LPSECURITY_ATTRIBUTES securityAttributes,
                    DWORD creationDisposition,
                    DWORD flagsAndAttributes,
                    HANDLE templateFile);

// With an OVERLAPPED record: starts the request, resets its event, and returns FALSE with
// ERROR_IO_PENDING; the event is set when the request completes. Without one: waits for
// the reply (CancelSynchronousIo from another thread ends the wait with
// ERROR_OPERATION_ABORTED). Once the server has gone, requests complete at once with
// ERROR_DEVICE_NOT_CONNECTED.
BOOL DeviceIoControl (HANDLE device,
                      DWORD controlCode,
                      LPVOID inBuffer,
                      DWORD inBufferSize,
                      LPVOID outBuffer,
                      DWORD outBufferSize,
                      LPDWORD bytesReturned,
                      LPOVERLAPPED overlapped);

BOOL GetOverlappedResult (HANDLE device, LPOVERLAPPED overlapped, LPDWORD bytesTransferred, BOOL wait);

// Waits at most the given time; WAIT_TIMEOUT as the last error when the request is still
// running then, ERROR_IO_INCOMPLETE for a time of 0.
BOOL GetOverlappedResultEx (HANDLE device, LPOVERLAPPED overlapped, LPDWORD bytesTransferred, DWORD milliseconds, BOOL alertable);

// Cancels one overlapped request (or, with null, every request on the handle). The request
// completes at once with ERROR_OPERATION_ABORTED and the server is told; a reply that
// arrives later is dropped. ERROR_NOT_FOUND when nothing was pending.
BOOL CancelIoEx (HANDLE device, LPOVERLAPPED overlapped);

// Cancels the synchronous request a thread is waiting for. The thread handle is the
// thread's native handle (std::thread::native_handle), as on Windows.
BOOL CancelSynchronousIo (HANDLE thread);

namespace platform
{
    // Takes the file descriptors that came with replies on this handle, oldest first; the
    // caller owns them. Descriptors never taken are closed with the handle.
    std::vector<int> takeReceivedDescriptors (HANDLE device);
} // namespace platform
