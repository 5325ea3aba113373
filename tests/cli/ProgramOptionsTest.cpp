// The installed programs beside kirvane-render answer their options instead of taking them for
// file names.
#include "CliFixtures.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

namespace
{
using namespace kvcli;
namespace fs = std::filesystem;

// Runs the demo's generator in dir as its working folder, where a name would be written.
TRunResult RunMakeDemo(const std::vector<std::string>& args, const TTempDir& dir)
{
    return RunProgram(KV_MAKE_DEMO_BINARY, args, dir,
                      [&dir]
                      {
                          if (::chdir(dir.Path().c_str()) != 0)
                              ::_exit(126);
                      });
}

TEST(MakeDemoOptions, HelpPrintsTheUsageAndWritesNothing)
{
    for (const std::string option : {"--help", "-h"})
    {
        TTempDir dir;
        const TRunResult run = RunMakeDemo({option}, dir);
        EXPECT_EQ(run.iExit, 0) << option;
        EXPECT_NE(run.out.find("Usage: kirvane-make-demo [OUT.wav]"), std::string::npos) << run.out;
        EXPECT_FALSE(fs::exists(dir / option)) << option;
        EXPECT_FALSE(fs::exists(dir / "demo.wav")) << option;
    }
}

TEST(MakeDemoOptions, AnUnknownOptionOrASecondNameIsAUsageError)
{
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--quiet"}, std::vector<std::string>{"a.wav", "b.wav"}})
    {
        TTempDir dir;
        const TRunResult run = RunMakeDemo(args, dir);
        EXPECT_EQ(run.iExit, 2) << args[0];
        EXPECT_NE(run.err.find("Usage:"), std::string::npos) << run.err;
        EXPECT_FALSE(fs::exists(dir / args[0])) << args[0];
        EXPECT_FALSE(fs::exists(dir / "demo.wav")) << args[0];
    }
}

TEST(MakeDemoOptions, ANameIsWhereTheDemoGoes)
{
    TTempDir dir;
    const TRunResult run = RunMakeDemo({"mine.wav"}, dir);
    EXPECT_EQ(run.iExit, 0) << run.err;
    EXPECT_TRUE(fs::exists(dir / "mine.wav"));
}

// Runs the window program with no display to open a window on: no X or Wayland display and no
// Qt platform chosen, so that one that made its application object would fail to start.
TRunResult RunWithoutDisplay(const std::vector<std::string>& args, const TTempDir& dir)
{
    return RunProgram(
        KV_GUI_BINARY, args, dir,
        []
        {
            for (const char* pszName : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
                ::unsetenv(pszName);
        });
}

TEST(WindowProgramOptions, HelpAndVersionPrintAndEndWithoutADisplay)
{
    const struct
    {
        const char* pszOption;
        const char* pszOut;
    } cases[] = {
        {"--help", "Usage: kirvane [FILE]\n"},
        {"-h", "Usage: kirvane [FILE]\n"},
        {"--version", "kirvane " KV_VERSION "\n"},
    };
    for (const auto& c : cases)
    {
        TTempDir dir;
        const TRunResult run = RunWithoutDisplay({c.pszOption}, dir);
        EXPECT_EQ(run.iExit, 0) << c.pszOption << ": " << run.err;
        EXPECT_EQ(run.out.rfind(c.pszOut, 0), 0u) << c.pszOption << ": " << run.out;
        EXPECT_EQ(run.err, "") << c.pszOption;
    }
}

TEST(WindowProgramOptions, AnUnknownOptionOrASecondFileIsAUsageError)
{
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--quiet"}, std::vector<std::string>{"-x", "a.wav"},
          std::vector<std::string>{"a.wav", "b.wav"}, std::vector<std::string>{"-platform", "xcb"}})
    {
        TTempDir dir;
        const TRunResult run = RunWithoutDisplay(args, dir);
        EXPECT_EQ(run.iExit, 2) << args[0] << ": " << run.err;
        EXPECT_EQ(run.out, "") << args[0];
        EXPECT_NE(run.err.find("Usage: kirvane [FILE]"), std::string::npos) << run.err;
    }
}

} // namespace
