#include "platform/Mutex.h"

#include "Futex.h"

#include "platform/DeviceInterfacePath.h"
#include "platform/LastError.h"

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace platform
{
    namespace
    {
        constexpr DWORD errorNotOwner = 288;

        // FUTEX_LOCK_PI2 (Linux 5.14) takes a CLOCK_MONOTONIC deadline; older kernels only
        // FUTEX_LOCK_PI with a CLOCK_REALTIME one.
        constexpr int futexLockPi2 = 13;

        // What a named mutex shares between processes: a priority-inheriting futex word (0 when
        // free, else the owner's thread id and the kernel's waiter and owner-died bits). Plain
        // 32-bit words, so 32- and 64-bit processes share it too.
        struct SharedState
        {
            static constexpr std::uint32_t expectedMagic = 0x4B4D5458; // "KMTX"
            std::uint32_t magic;
            std::uint32_t reserved;
            std::atomic<std::uint32_t> word;
        };

        timespec realtimeDeadline (const timespec& monotonicDeadline)
        {
            timespec now {}, real {};
            ::clock_gettime (CLOCK_MONOTONIC, &now);
            ::clock_gettime (CLOCK_REALTIME, &real);
            const auto left = (static_cast<std::int64_t> (monotonicDeadline.tv_sec) - now.tv_sec) * 1000000000
                              + (monotonicDeadline.tv_nsec - now.tv_nsec);
            const auto at = static_cast<std::int64_t> (real.tv_sec) * 1000000000 + real.tv_nsec + std::max<std::int64_t> (left, 0);
            return { static_cast<time_t> (at / 1000000000), static_cast<long> (at % 1000000000) };
        }

        // Mutexes are owned by one thread at a time, recursively. The word is a priority-
        // inheriting futex: a real-time thread that waits lends its priority to the owner (in
        // whatever process), and an owner that ends without releasing leaves the mutex
        // abandoned, to be taken by the next waiter.
        class Mutex final : public HandleObject
        {
        public:
            // Unnamed: the word lives here.
            Mutex()
                : word (&ownWord)
            {
            }

            // Named: the word lives in the shared file; an unusable file leaves the mutex
            // working within this process only. Every process keeps the file open with a shared
            // lock while it has the mutex, so the last one to close can tell it is the last and
            // remove the file (and the folder, once empty) instead of leaving it behind.
            explicit Mutex (const std::string& file)
                : word (&ownWord)
                , path (file)
            {
                // A closer may remove the file (or the folder) between our open and our lock:
                // then open again. Bounded, so a folder that keeps vanishing cannot hold us.
                for (int attempt = 0; attempt < 100; ++attempt)
                {
                    // A folder someone else could have made leaves the mutex to this process.
                    if (deviceinterface::checkFolder (std::filesystem::path (path).parent_path(), true).refused())
                        break;
                    fd = ::open (path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
                    if (fd < 0)
                    {
                        if (errno == ENOENT)
                            continue;
                        return;
                    }
                    // A closer that found itself the last holds the lock exclusively while it
                    // removes the file: once we have our shared one, the file is either still
                    // there for good or gone, and then we open again.
                    ::flock (fd, LOCK_SH);
                    if (isStillTheFile())
                    {
                        map();
                        break;
                    }
                    ::close (std::exchange (fd, -1));
                }

                if (shared == nullptr)
                {
                    if (fd >= 0)
                        ::close (std::exchange (fd, -1));
                    return;
                }
                word = &shared->word;
                privateFlag = 0;
            }

            ~Mutex() override
            {
                if (shared == nullptr)
                    return;
                ::munmap (shared, sizeof (SharedState));
                // Exclusive only when no other process holds the file: then nobody shares the
                // word and the file (and the folder, once empty) can go. A process that opens
                // it meanwhile sees it gone once it has the lock, and makes a new one.
                if (::flock (fd, LOCK_EX | LOCK_NB) == 0 && isStillTheFile())
                {
                    ::unlink (path.c_str());
                    ::rmdir (std::filesystem::path (path).parent_path().c_str());
                }
                ::close (fd);
            }

            bool isWaitable() const override { return true; }

            // The word is checked first: only the owner reads or writes the depth.
            bool ownedHere() const { return (word->load (std::memory_order_relaxed) & FUTEX_TID_MASK) == futex::threadId() && depth > 0; }

            // Without blocking; with waitLock() held or not.
            Acquired tryAcquire() override
            {
                if (ownedHere())
                {
                    ++depth;
                    return Acquired::yes;
                }
                std::uint32_t expected = 0;
                if (word->compare_exchange_strong (expected, futex::threadId()))
                    return taken (false);
                // Held, or left by an owner that ended: the kernel tells which.
                if (futex::call (*word, FUTEX_TRYLOCK_PI | privateFlag, 0, nullptr) == 0)
                    return taken (true);
                if (errno == ESRCH)
                    return takeFromDeadOwner();
                return Acquired::no;
            }

            void undoAcquire() override { release (true); }

            std::optional<Acquired> waitAlone (const timespec* deadline) override { return acquire (deadline); }

            // Released in another process without a word to this one.
            bool changesUnseen() const override { return shared != nullptr; }

            // Blocks until the mutex is taken or the deadline (none: null) has passed.
            Acquired acquire (const timespec* deadline)
            {
                if (const auto quick = tryAcquire(); quick != Acquired::no)
                    return quick;
                for (;;)
                {
                    long result = futex::call (*word, futexLockPi2 | privateFlag, 0, deadline);
                    if (result != 0 && errno == ENOSYS)
                    {
                        const auto real = deadline != nullptr ? realtimeDeadline (*deadline) : timespec {};
                        result = futex::call (*word, FUTEX_LOCK_PI | privateFlag, 0, deadline != nullptr ? &real : nullptr);
                    }
                    if (result == 0)
                        return taken (true);
                    if (errno == ESRCH)
                    {
                        if (const auto acquired = takeFromDeadOwner(); acquired != Acquired::no)
                            return acquired;
                    }
                    else if (errno == ETIMEDOUT)
                        return Acquired::no;
                    else if (errno != EINTR && errno != EAGAIN)
                        return Acquired::no;
                }
            }

            // False when the calling thread does not own the mutex.
            bool release (bool waitLockHeld = false)
            {
                if (! ownedHere())
                    return false;
                if (--depth > 0)
                    return true;
                futex::annotateRelease (word);
                std::uint32_t expected = futex::threadId();
                if (! word->compare_exchange_strong (expected, 0))
                    futex::call (*word, FUTEX_UNLOCK_PI | privateFlag, 0, nullptr); // waiters: the kernel hands it on
                // Waiters of this process that wait on several objects are listed; others sleep
                // in the kernel and were handed the mutex already.
                if (waiterCount.load (std::memory_order_seq_cst) > 0)
                {
                    std::unique_lock lock (waitLock(), std::defer_lock);
                    if (! waitLockHeld)
                        lock.lock();
                    wakeWaiters (*this);
                }
                return true;
            }

        private:
            // Whether the path still names the file we hold open.
            bool isStillTheFile() const
            {
                struct stat opened
                {
                }, named {};
                return ::fstat (fd, &opened) == 0 && ::lstat (path.c_str(), &named) == 0 && opened.st_dev == named.st_dev
                       && opened.st_ino == named.st_ino;
            }

            // Sizes and maps the open file; a new file (zero-filled: free) or one left by an
            // older stand-in gets a free word. The set-up is ordered between processes by a
            // record lock, which is apart from the shared lock that every holder keeps.
            bool map()
            {
                struct flock whole
                {
                };
                whole.l_type = F_WRLCK;
                whole.l_whence = SEEK_SET;
                if (::fcntl (fd, F_OFD_SETLKW, &whole) != 0)
                    return false;
                struct stat status
                {
                };
                void* mapped = MAP_FAILED;
                if (::fstat (fd, &status) == 0 && S_ISREG (status.st_mode)
                    && (status.st_size >= static_cast<off_t> (sizeof (SharedState)) || ::ftruncate (fd, sizeof (SharedState)) == 0))
                    mapped = ::mmap (nullptr, sizeof (SharedState), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
                if (mapped != MAP_FAILED)
                {
                    shared = static_cast<SharedState*> (mapped);
                    if (shared->magic != SharedState::expectedMagic)
                    {
                        shared->word.store (0);
                        shared->magic = SharedState::expectedMagic;
                    }
                }
                whole.l_type = F_UNLCK;
                ::fcntl (fd, F_OFD_SETLK, &whole);
                return shared != nullptr;
            }

            Acquired taken (bool fromKernel)
            {
                futex::annotateAcquire (word);
                depth = 1;
                // The kernel marks a mutex whose owner ended while others waited.
                if (fromKernel && (word->load() & FUTEX_OWNER_DIED) != 0)
                {
                    word->fetch_and (~static_cast<std::uint32_t> (FUTEX_OWNER_DIED));
                    return Acquired::abandoned;
                }
                return Acquired::yes;
            }

            // The owner recorded in the word has ended without releasing, and nobody waited for
            // the kernel to notice: take the word over from it.
            Acquired takeFromDeadOwner()
            {
                std::uint32_t seen = word->load();
                if ((seen & FUTEX_TID_MASK) != 0 && word->compare_exchange_strong (seen, futex::threadId()))
                {
                    futex::annotateAcquire (word);
                    depth = 1;
                    return Acquired::abandoned;
                }
                return Acquired::no;
            }

            std::atomic<std::uint32_t> ownWord { 0 };
            std::atomic<std::uint32_t>* word;
            SharedState* shared = nullptr;
            std::string path;
            int fd = -1; // held open, with a shared lock, while the word is mapped
            int privateFlag = FUTEX_PRIVATE_FLAG;
            unsigned depth = 0; // only the owning thread of this process touches it
        };

        std::mutex namesMutex;
        std::map<std::string, std::weak_ptr<Mutex>>& namedMutexes()
        {
            static auto* names = new std::map<std::string, std::weak_ptr<Mutex>>;
            return *names;
        }

        std::string fileFor (const std::string& name)
        {
            // Beside the device-interface folder (not in it, where only interface classes belong),
            // so whoever shares the devices shares the mutexes.
            auto folder = deviceinterface::directory();
            folder += ".mutexes";
            std::string file;
            for (char c : name)
                file += (c == '/' || c == '\\') ? '_' : c;
            return (folder / file).string();
        }
    } // namespace
} // namespace platform

HANDLE CreateMutexA (LPSECURITY_ATTRIBUTES, BOOL initialOwner, LPCSTR name)
{
    std::shared_ptr<platform::Mutex> mutex;
    bool existed = false;
    {
        std::lock_guard<std::mutex> lock (platform::namesMutex);
        if (name != nullptr && *name != 0)
        {
            auto& slot = platform::namedMutexes()[name];
            mutex = slot.lock();
            existed = mutex != nullptr;
            if (! existed)
                slot = mutex = std::make_shared<platform::Mutex> (platform::fileFor (name));
        }
        else
        {
            mutex = std::make_shared<platform::Mutex>();
        }
    }
    if (initialOwner && ! existed)
        mutex->tryAcquire();
    HANDLE handle = platform::makeHandle (mutex);
    SetLastError (existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return handle;
}

BOOL ReleaseMutex (HANDLE handle)
{
    auto mutex = platform::lookupHandleAs<platform::Mutex> (handle);
    if (mutex == nullptr)
    {
        SetLastError (ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (! mutex->release())
    {
        SetLastError (platform::errorNotOwner);
        return FALSE;
    }
    return TRUE;
}

namespace platform
{
    std::string namedMutexFile (const std::string& name)
    {
        return fileFor (name);
    }
} // namespace platform
