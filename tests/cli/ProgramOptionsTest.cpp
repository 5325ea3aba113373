// The installed programs beside kirvane-render answer their options instead of taking them for
// file names.
#include "CliFixtures.h"

#include <gtest/gtest.h>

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

} // namespace
