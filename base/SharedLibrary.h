#pragma once

// Libraries that the core opens by name the first time a feature needs them, instead of linking
// them: a process that never plays and never decodes or encodes beyond 16-bit WAV (most
// kirvane-render commands, and every --help) then maps neither them nor the sound back ends and
// codecs they bring along. The core still compiles against their headers, so each feature's
// table of functions is typed from the library's own declarations.

#include <string>

// The sonames the core opens. CMakeLists.txt reads these lines and stops the configuration when
// the library it compiles against has another soname.
inline constexpr char kPortAudioSoname[] = "libportaudio.so.2";
inline constexpr char kAlsaSoname[] = "libasound.so.2";
inline constexpr char kJackSoname[] = "libjack.so.0";
inline constexpr char kSndfileSoname[] = "libsndfile.so.1";

// One shared library, opened by the constructor and never closed, so that code running while
// the process ends (the player's destructor) can still call into it. Opening a soname that the
// process has mapped already (a test linking libsndfile for its fixtures, PortAudio's own ALSA)
// gives that same copy. A feature's table resolves its functions in its constructor and is read
// only after that; the library tells plainly what was missing.
class TSharedLibrary
{
public:
    explicit TSharedLibrary(const char* pszSoname);
    TSharedLibrary(const TSharedLibrary&) = delete;
    TSharedLibrary& operator=(const TSharedLibrary&) = delete;

    // Points fn (typed as decltype(&sf_open), say) at the library's function pszName. When the
    // library or the function is missing, fn is null and Problem says so.
    template <typename TFunction> void Resolve(TFunction& fn, const char* pszName)
    {
        fn = reinterpret_cast<TFunction>(Symbol(pszName));
    }

    // True when the library opened and every function resolved so far was found.
    bool IsComplete() const { return m_Problem.empty(); }
    // Why not, in the dynamic loader's words, which name the file or the function: for example
    // "libsndfile.so.1: cannot open shared object file: No such file or directory". Empty when
    // complete; only the first problem is kept.
    const std::string& Problem() const { return m_Problem; }

private:
    void* Symbol(const char* pszName);

    void* m_pHandle = nullptr;
    std::string m_Problem;
};

// A feature's table of functions (a class whose default constructor resolves them through a
// TSharedLibrary member), made by the first call in the process and returned by every later one.
// Thread-safe. Never destroyed, for the same reason as its library is never closed.
template <typename TTable> const TTable& LoadOnce()
{
    static const TTable* const pTable = new TTable;
    return *pTable;
}

// Makes the process open file wherever it would open soname, so that a test can see how a
// feature behaves when its library is missing (a file that does not exist). Each table is
// loaded once per process, so the call only changes the tables not loaded yet: a test makes it
// in a child process of its own before the feature's first use.
void RedirectSharedLibrary(const std::string& soname, const std::string& file);
