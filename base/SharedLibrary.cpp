#include "base/SharedLibrary.h"

#include <map>
#include <mutex>

#include <dlfcn.h>

namespace
{

struct TRedirects
{
    std::mutex m_Mutex;
    std::map<std::string, std::string> m_Files;
};

TRedirects& Redirects()
{
    static TRedirects redirects;
    return redirects;
}

// The file to open for pszSoname: the soname itself unless a test has redirected it.
std::string FileFor(const char* pszSoname)
{
    TRedirects& redirects = Redirects();
    std::lock_guard<std::mutex> lock(redirects.m_Mutex);
    const auto found = redirects.m_Files.find(pszSoname);
    return found == redirects.m_Files.end() ? std::string(pszSoname) : found->second;
}

// The loader's explanation of the call that just failed, or fallback when it has none.
std::string LoaderProblem(const std::string& fallback)
{
    const char* pszError = ::dlerror();
    return pszError != nullptr ? std::string(pszError) : fallback;
}

} // namespace

TSharedLibrary::TSharedLibrary(const char* pszSoname)
{
    const std::string file = FileFor(pszSoname);
    // Every function bound now, so that a library lacking one fails here and not at its first
    // call; local, so that its names do not stand in for those of libraries opened later.
    m_pHandle = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (m_pHandle == nullptr)
        m_Problem = LoaderProblem(file + ": cannot be opened");
}

void* TSharedLibrary::Symbol(const char* pszName)
{
    if (m_pHandle == nullptr)
        return nullptr;
    ::dlerror();
    void* pSymbol = ::dlsym(m_pHandle, pszName);
    if (pSymbol == nullptr && m_Problem.empty())
        m_Problem = LoaderProblem(std::string("the library has no function ") + pszName);
    return pSymbol;
}

void RedirectSharedLibrary(const std::string& soname, const std::string& file)
{
    TRedirects& redirects = Redirects();
    std::lock_guard<std::mutex> lock(redirects.m_Mutex);
    redirects.m_Files[soname] = file;
}
