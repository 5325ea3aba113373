#pragma once

// Libraries that the core opens by name the first time a feature needs them, instead of linking
// them: a process that never uses a feature then maps neither its library nor what that library
// brings along (sound back ends, codecs, a second C++ runtime). The core still compiles against
// their headers, so each feature's table of functions is typed from the library's own
// declarations.

#include <string>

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

// Declares struct Table: m_Library, the library opened at soname, and one function pointer per
// function that FUNCTIONS lists, named as the function, typed from its declaration in the
// library's header and resolved by the constructor. FUNCTIONS(X) calls X(name) for each
// function, so that a function is added to a table by one line in its list:
//
//     #define KV_EXAMPLE_FUNCTIONS(X) X(ex_open) X(ex_close)
//     KV_LIBRARY_TABLE(TExampleTable, "libexample.so.1", KV_EXAMPLE_FUNCTIONS);
//     ... LoadOnce<TExampleTable>().ex_open(...)
#define KV_LIBRARY_TABLE(Table, soname, FUNCTIONS)                                                 \
    struct Table                                                                                   \
    {                                                                                              \
        Table() { FUNCTIONS(KV_LIBRARY_TABLE_RESOLVE); }                                           \
        TSharedLibrary m_Library{soname};                                                          \
        FUNCTIONS(KV_LIBRARY_TABLE_MEMBER)                                                         \
    }
#define KV_LIBRARY_TABLE_MEMBER(name) decltype(&::name) name = nullptr;
#define KV_LIBRARY_TABLE_RESOLVE(name) m_Library.Resolve(name, #name);

// A feature's table of functions (a KV_LIBRARY_TABLE), made by the first call in the process and
// returned by every later one. Thread-safe. Never destroyed, for the same reason as its library
// is never closed.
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
