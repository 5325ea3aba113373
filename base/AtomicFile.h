#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

// The one way the program writes a file. Whoever looks at the name sees the old file whole until
// Commit and the new one whole after it: the data goes to a temporary file in the target's
// folder (unnamed where the file system offers that, so that even kill -9 leaves nothing), is
// flushed to the disk, and is renamed over the target; the folder is then flushed too. Every
// failure, and the destructor of an uncommitted file, removes the temporary and leaves the old
// file as it was.
//
// A symbolic link is written through: the file it points to (or would point to) is replaced and
// the link stays. A device or a FIFO at the name is written in place and never replaced, since
// a rename would put a regular file where the system's node stood; so is a pipe behind a link
// that names no path (/dev/stdout when the output is piped on).
//
// Every call reports by its result and throws nothing. Open failing means nothing could be
// created at the name ("Can not create"); Write or Commit failing means the data did not get
// there ("Can not write"). A call that fails leaves errno at the system's reason for the
// failure, even one met by an earlier Write on another thread. Not for use by two threads at
// once.
class TAtomicFile
{
public:
    TAtomicFile();
    ~TAtomicFile();
    TAtomicFile(const TAtomicFile&) = delete;
    TAtomicFile& operator=(const TAtomicFile&) = delete;

    bool Open(const std::string& fileName) noexcept;
    // Appends iBytes bytes. Once a write has failed, every later Write and Commit fails too.
    bool Write(const void* pData, std::size_t iBytes) noexcept;
    // Writes iBytes bytes at iOffset from the file's start, leaving where Write appends as it
    // was: for data made in pieces, in any order (not beside Write or Commit). A file written in
    // place has no positions and fails this. Once any write has failed, every later one and
    // Commit fail too.
    bool WriteAt(std::uint64_t iOffset, const void* pData, std::size_t iBytes) noexcept;
    // Puts the data at the name: true when the name now holds exactly the bytes written.
    bool Commit() noexcept;
    // Drops what was written; the name keeps whatever it held before.
    void Abandon() noexcept;

    // After a successful Open: the name is a device or FIFO being written straight through.
    bool IsInPlace() const { return m_bInPlace; }
    // After a successful Open: the data waits in a temporary file that has no name.
    bool IsUnnamed() const { return m_bUnnamed; }
    // Why the last Open, or a Write, WriteAt or Commit after it, failed: the errno of the first
    // failure, 0 while there is none.
    int Error() const { return m_iError; }

    // Whether later Opens may use unnamed temporary files (on by default). Off, every save goes
    // through a named temporary as on a file system without them.
    static void SetUnnamedTemporaries(bool bAllowed) noexcept;
    // Removes every named temporary file of this process that is not yet in place. Safe to call
    // from a signal handler; meant for the handlers of SIGINT, SIGTERM and SIGHUP.
    static void RemoveTemporaries() noexcept;
    // Whether later saves give a replaced file back on a thread of their own, and ask the disk to
    // start writing out while the data comes in (both on by default). For the benchmark that
    // weighs them; the files written are the same either way.
    static void SetSpeedUps(bool bReleaseAside, bool bWriteback) noexcept;

private:
    // Notes iError as the reason of the failure unless one is noted already, and sets errno to
    // the noted one; false.
    bool Fail(int iError) noexcept;
    bool Flush() noexcept;
    // Writes to the file itself, appending or at *pOffset; false, and every later call failing,
    // when it does not all go.
    bool Send(const unsigned char* pData, std::size_t iBytes,
              const std::uint64_t* pOffset = nullptr) noexcept;
    bool OpenInPlace(const std::string& path) noexcept;
    bool CreateTemporary() noexcept;
    bool LinkUnnamed() noexcept;
    void ForgetTemporary() noexcept;

    int m_iFd = -1;
    bool m_bInPlace = false;
    bool m_bUnnamed = false;
    bool m_bFailed = false;
    // The errno of the first failure since Open, 0 before any.
    int m_iError = 0;
    // The file that is replaced, with symbolic links followed, and its folder.
    std::string m_Target;
    std::string m_Folder;
    // The temporary's name while it has one, and its slot among the names a signal removes.
    std::string m_TempName;
    int m_iSlot = -1;
    std::unique_ptr<unsigned char[]> m_pBuffer;
    std::size_t m_iBuffered = 0;
    // Bytes written since the disk was last asked to start writing the file out.
    std::uint64_t m_iNotStarted = 0;
};
