#include "base/AtomicFile.h"

#include "base/RegularFile.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <new>
#include <thread>

#include <fcntl.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

// Bytes gathered before they go to the file; larger writes go straight from the caller.
constexpr std::size_t kBufferBytes = 65536;
constexpr std::size_t kDirectBytes = 16384;
// Data goes to the file in pieces of at most this much, and each time this much more is in, the
// disk is asked to start writing out what it holds: the disk then works while the rest comes
// in, and a large file is mostly there by the time Commit waits for all of it.
constexpr std::uint64_t kWritebackBytes = std::uint64_t{1} << 20;
// A replaced file at least this large gives its space back on a thread of its own: the kernel
// frees a file's pages and blocks when its last name or handle goes, which takes a while for a
// large one, and the save need not wait for that.
constexpr std::int64_t kReleaseAsideBytes = std::int64_t{1} << 20;
// Symbolic links followed from the given name before giving up, as the kernel does.
constexpr int kMaxLinks = 40;

std::atomic<bool> s_bUnnamedAllowed{true};
std::atomic<bool> s_bReleaseAside{true};
std::atomic<bool> s_bWriteback{true};
std::atomic<unsigned> s_iSerial{0};

// The names a signal handler removes. A slot is free (0), being filled (1) or holds the name of
// a temporary that exists (2); the handler reads only slots in state 2.
constexpr int kSlots = 16;
struct TTempSlot
{
    std::atomic<int> iState{0};
    char aName[PATH_MAX] = {};
};
// Zero from the start, with no code run at load: a page of it is touched only once a slot is
// taken, rather than all sixteen by a constructor in every process.
constinit TTempSlot s_aSlots[kSlots];

// The handled signals are held back while a temporary comes into being or goes away, so that a
// handler never sees a file that is not recorded nor a record whose file is another's.
class TSignalsHeld
{
public:
    TSignalsHeld()
    {
        sigset_t held;
        sigemptyset(&held);
        sigaddset(&held, SIGINT);
        sigaddset(&held, SIGTERM);
        sigaddset(&held, SIGHUP);
        pthread_sigmask(SIG_BLOCK, &held, &m_Previous);
    }
    ~TSignalsHeld() { pthread_sigmask(SIG_SETMASK, &m_Previous, nullptr); }
    TSignalsHeld(const TSignalsHeld&) = delete;
    TSignalsHeld& operator=(const TSignalsHeld&) = delete;

private:
    sigset_t m_Previous;
};

int RecordName(const std::string& name)
{
    if (name.size() >= PATH_MAX)
        return -1;
    for (int i = 0; i < kSlots; ++i)
    {
        int iFree = 0;
        if (s_aSlots[i].iState.compare_exchange_strong(iFree, 1))
        {
            std::memcpy(s_aSlots[i].aName, name.c_str(), name.size() + 1);
            s_aSlots[i].iState.store(2, std::memory_order_release);
            return i;
        }
    }
    return -1;
}

void ReleaseSlot(int& iSlot)
{
    if (iSlot >= 0)
        s_aSlots[iSlot].iState.store(0, std::memory_order_release);
    iSlot = -1;
}

std::string FolderOf(const std::string& path)
{
    const std::size_t iSlash = path.find_last_of('/');
    if (iSlash == std::string::npos)
        return ".";
    if (iSlash == 0)
        return "/";
    return path.substr(0, iSlash);
}

// Whether the link at path, described by info, may be followed, by the rule the kernel applies
// to its own opens (fs.protected_symlinks): in a folder that everyone may write to and that is
// sticky (/tmp), only a link of the user who writes or of the folder's owner is followed, so
// that another user's link cannot turn a save into the replacement of a file of ours.
bool MayFollow(const std::string& path, const struct stat& info)
{
    struct stat folder;
    if (::stat(FolderOf(path).c_str(), &folder) != 0)
        return false;
    const bool bShared = (folder.st_mode & S_ISVTX) != 0 && (folder.st_mode & S_IWOTH) != 0;
    return !bShared || info.st_uid == ::geteuid() || info.st_uid == folder.st_uid;
}

// The name a save really replaces: the given one, or the end of the chain of symbolic links it
// starts, whether or not that end exists yet. False for a chain that loops, and for a link that
// MayFollow refuses (errno EACCES).
bool FollowLinks(const std::string& fileName, std::string& target)
{
    std::string path = fileName;
    for (int iHop = 0; iHop <= kMaxLinks; ++iHop)
    {
        struct stat info;
        if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode))
        {
            target = path;
            return true;
        }
        if (!MayFollow(path, info))
        {
            errno = EACCES;
            return false;
        }
        char aLink[PATH_MAX];
        const ssize_t iLength = ::readlink(path.c_str(), aLink, sizeof aLink);
        if (iLength <= 0 || static_cast<std::size_t>(iLength) >= sizeof aLink)
        {
            if (iLength > 0)
                errno = ENAMETOOLONG;
            return false;
        }
        const std::string link(aLink, static_cast<std::size_t>(iLength));
        path = link.front() == '/' ? link : FolderOf(path) + "/" + link;
    }
    errno = ELOOP;
    return false;
}

// A short name for a temporary in folder: its length does not depend on the target's, so any
// name the file system accepts can be saved. Its 64 bits come from the kernel's random source,
// so that another user who may write to the folder cannot foresee and take the names a save
// will try; should that source fail, the time and a serial number stand in.
std::string TemporaryName(const std::string& folder)
{
    std::uint64_t iRandom = 0;
    if (::getrandom(&iRandom, sizeof iRandom, GRND_NONBLOCK) != sizeof iRandom)
    {
        timespec now{};
        ::clock_gettime(CLOCK_MONOTONIC, &now);
        iRandom = static_cast<std::uint64_t>(now.tv_nsec) * 0x9E3779B97F4A7C15ull ^
                  static_cast<std::uint64_t>(now.tv_sec) << 32 ^ s_iSerial.fetch_add(1);
    }
    char aLeaf[64];
    std::snprintf(aLeaf, sizeof aLeaf, ".kv-%016llx.tmp", static_cast<unsigned long long>(iRandom));
    return folder + "/" + aLeaf;
}

// Makes a file under a fresh temporary name in folder through make (true when it made one, else
// errno says why), records the name for the signal handlers and hands it to taken. The handled
// signals wait meanwhile, so that a handler sees the file exactly when it exists.
template <class TMake>
bool MakeUnderFreshName(const std::string& folder, TMake make, std::string& taken, int& iSlot)
{
    for (int iTry = 0; iTry < 100; ++iTry)
    {
        std::string name = TemporaryName(folder);
        const TSignalsHeld held;
        if (make(name.c_str()))
        {
            iSlot = RecordName(name);
            taken.swap(name);
            return true;
        }
        if (errno != EEXIST)
            return false;
    }
    return false;
}

// Holds on to the file at the name a rename is about to replace, so that its space is given
// back when ReleaseReplaced closes the handle rather than in the rename; -1 for a file too small
// to be worth it, or none.
int HoldReplaced(const std::string& name) noexcept
{
    const int fd = ::open(name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    struct stat info;
    if (fd >= 0 && (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_nlink != 1 ||
                    info.st_size < kReleaseAsideBytes))
    {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Closes the handle of HoldReplaced on a thread of its own, which runs beside whatever the
// caller does next, or here when no thread can be made.
void ReleaseReplaced(int fd) noexcept
{
    if (fd < 0)
        return;
    try
    {
        std::thread([fd] { ::close(fd); }).detach();
    }
    catch (...)
    {
        ::close(fd);
    }
}

void SyncFolder(const std::string& folder)
{
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    // Some file systems cannot flush a folder; the rename has happened either way.
    ::fsync(fd);
    ::close(fd);
}

} // namespace

TAtomicFile::TAtomicFile() = default;

TAtomicFile::~TAtomicFile()
{
    Abandon();
}

void TAtomicFile::SetSpeedUps(bool bReleaseAside, bool bWriteback) noexcept
{
    s_bReleaseAside = bReleaseAside;
    s_bWriteback = bWriteback;
}

void TAtomicFile::SetUnnamedTemporaries(bool bAllowed) noexcept
{
    s_bUnnamedAllowed = bAllowed;
}

void TAtomicFile::RemoveTemporaries() noexcept
{
    for (TTempSlot& slot : s_aSlots)
        if (slot.iState.load(std::memory_order_acquire) == 2)
            ::unlink(slot.aName);
}

bool TAtomicFile::Open(const std::string& fileName) noexcept
{
    Abandon();
    m_iError = 0;
    try
    {
        if (fileName.empty())
            return Fail(ENOENT);
        // Without the buffer every write goes straight to the file, which is only slower.
        m_pBuffer.reset(new (std::nothrow) unsigned char[kBufferBytes]);
        struct stat existing;
        // A device or a pipe is written in place. The kernel is asked first, as it also reaches
        // one behind a link that names no path: /dev/stdout, when it is a pipe, leads to
        // "pipe:[N]".
        if (::stat(fileName.c_str(), &existing) == 0 && !S_ISREG(existing.st_mode) &&
            !S_ISDIR(existing.st_mode))
            return OpenInPlace(fileName);
        if (!FollowLinks(fileName, m_Target))
            return Fail(errno);
        const bool bExists = ::stat(m_Target.c_str(), &existing) == 0;
        if (bExists && S_ISDIR(existing.st_mode))
            return Fail(EISDIR);
        if (bExists && !S_ISREG(existing.st_mode))
            return OpenInPlace(m_Target);
        // A file its owner made read-only is not replaced behind the owner's back, although the
        // folder would allow the rename.
        if (bExists && ::access(m_Target.c_str(), W_OK) != 0)
            return Fail(errno);

        m_Folder = FolderOf(m_Target);
        // A name longer than the folder takes is refused now, not after all the data is written.
        const long iNameMax = ::pathconf(m_Folder.c_str(), _PC_NAME_MAX);
        const std::size_t iSlash = m_Target.find_last_of('/');
        const std::size_t iLeaf =
            iSlash == std::string::npos ? m_Target.size() : m_Target.size() - iSlash - 1;
        if (iNameMax > 0 && iLeaf > static_cast<std::size_t>(iNameMax))
            return Fail(ENAMETOOLONG);
        if (!CreateTemporary())
            return Fail(errno);
        if (bExists)
        {
            // The new file takes the old one's owner (when we may give it) and permissions, as
            // if the old one had been overwritten.
            if (::fchown(m_iFd, existing.st_uid, existing.st_gid) != 0)
            {
                // Not ours to give away: the file stays ours, which any save does.
            }
            ::fchmod(m_iFd, existing.st_mode & 07777);
        }
        return true;
    }
    catch (...)
    {
        Abandon();
        return Fail(ENOMEM);
    }
}

bool TAtomicFile::OpenInPlace(const std::string& path) noexcept
{
    m_iFd = ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    m_bInPlace = m_iFd >= 0;
    return m_bInPlace || Fail(errno);
}

bool TAtomicFile::CreateTemporary() noexcept
{
    // An unnamed file needs /proc to be given its name at the end.
    if (s_bUnnamedAllowed && ::access("/proc/self/fd", X_OK) == 0)
    {
        m_iFd = ::open(m_Folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
        if (m_iFd >= 0)
        {
            m_bUnnamed = true;
            return true;
        }
    }
    try
    {
        return MakeUnderFreshName(
            m_Folder,
            [this](const char* pszName)
            {
                m_iFd = ::open(pszName, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
                return m_iFd >= 0;
            },
            m_TempName, m_iSlot);
    }
    catch (...)
    {
        // Only the name's text can throw, before anything is created.
        errno = ENOMEM;
        return false;
    }
}

bool TAtomicFile::Write(const void* pData, std::size_t iBytes) noexcept
{
    if (m_iFd < 0 || m_bFailed)
        return Fail(EBADF);
    const auto* p = static_cast<const unsigned char*>(pData);
    if (!m_pBuffer || iBytes >= kDirectBytes || iBytes > kBufferBytes - m_iBuffered)
    {
        if (!Flush())
            return false;
    }
    if (!m_pBuffer || iBytes >= kDirectBytes)
        return Send(p, iBytes);
    std::memcpy(m_pBuffer.get() + m_iBuffered, p, iBytes);
    m_iBuffered += iBytes;
    return true;
}

bool TAtomicFile::WriteAt(std::uint64_t iOffset, const void* pData, std::size_t iBytes) noexcept
{
    if (m_bInPlace)
    {
        errno = ESPIPE;
        return false;
    }
    if (m_iFd < 0 || m_bFailed)
        return Fail(EBADF);
    return Send(static_cast<const unsigned char*>(pData), iBytes, &iOffset) || Fail(EIO);
}

bool TAtomicFile::Flush() noexcept
{
    if (m_iBuffered > 0 && !m_bFailed)
        Send(m_pBuffer.get(), m_iBuffered);
    m_iBuffered = 0;
    return !m_bFailed;
}

bool TAtomicFile::Send(const unsigned char* pData, std::size_t iBytes,
                       const std::uint64_t* pOffset) noexcept
{
    std::uint64_t iOffset = pOffset != nullptr ? *pOffset : 0;
    while (iBytes > 0)
    {
        const std::size_t iPiece = std::min<std::size_t>(iBytes, kWritebackBytes);
        if (!WriteAll(m_iFd, pData, iPiece, pOffset != nullptr ? &iOffset : nullptr))
        {
            m_bFailed = true;
            return Fail(errno);
        }
        pData += iPiece;
        iBytes -= iPiece;
        iOffset += iPiece;
        m_iNotStarted += iPiece;
        // Only a hint: Commit's fsync still waits for every byte and reports any failure.
        if (!m_bInPlace && m_iNotStarted >= kWritebackBytes)
        {
            if (s_bWriteback.load(std::memory_order_relaxed))
                ::sync_file_range(m_iFd, 0, 0, SYNC_FILE_RANGE_WRITE);
            m_iNotStarted = 0;
        }
    }
    return true;
}

// Gives the unnamed file a temporary name of its own: a link cannot replace an existing name,
// so the rename that follows is what puts it in place.
bool TAtomicFile::LinkUnnamed() noexcept
{
    try
    {
        const std::string source = "/proc/self/fd/" + std::to_string(m_iFd);
        return MakeUnderFreshName(
            m_Folder,
            [&source](const char* pszName) {
                return ::linkat(AT_FDCWD, source.c_str(), AT_FDCWD, pszName, AT_SYMLINK_FOLLOW) ==
                       0;
            },
            m_TempName, m_iSlot);
    }
    catch (...)
    {
        errno = ENOMEM;
        return false;
    }
}

bool TAtomicFile::Commit() noexcept
{
    if (m_iFd < 0)
        return Fail(EBADF);
    bool bGood = Flush();
    if (!m_bInPlace)
        bGood = bGood && (::fsync(m_iFd) == 0 || Fail(errno));
    if (m_bUnnamed)
        bGood = bGood && (LinkUnnamed() || Fail(errno));
    bGood = (::close(m_iFd) == 0 || Fail(errno)) && bGood;
    m_iFd = -1;
    if (!m_bInPlace && bGood)
    {
        const int iReplaced = s_bReleaseAside ? HoldReplaced(m_Target) : -1;
        {
            const TSignalsHeld held;
            bGood = ::rename(m_TempName.c_str(), m_Target.c_str()) == 0 || Fail(errno);
            if (bGood)
            {
                m_TempName.clear();
                ReleaseSlot(m_iSlot);
            }
        }
        ReleaseReplaced(iReplaced);
    }
    if (bGood && !m_bInPlace)
        SyncFolder(m_Folder);
    Abandon();
    // The clean-up may have changed errno; the failure's reason is the noted one.
    return bGood || Fail(EIO);
}

bool TAtomicFile::Fail(int iError) noexcept
{
    if (m_iError == 0)
        m_iError = iError != 0 ? iError : EIO;
    errno = m_iError;
    return false;
}

void TAtomicFile::ForgetTemporary() noexcept
{
    const TSignalsHeld held;
    if (!m_TempName.empty())
        ::unlink(m_TempName.c_str());
    m_TempName.clear();
    ReleaseSlot(m_iSlot);
}

void TAtomicFile::Abandon() noexcept
{
    if (m_iFd >= 0)
        ::close(m_iFd);
    m_iFd = -1;
    ForgetTemporary();
    m_bInPlace = false;
    m_bUnnamed = false;
    m_bFailed = false;
    m_iBuffered = 0;
    m_iNotStarted = 0;
    m_pBuffer.reset();
}
