// The test command's probe for machines that cannot run 32-bit programs, and
// what the Windows-build tests do with its answer.
#include <gtest/gtest.h>

#include <filesystem>

#include "host_runner.h"

using namespace testsupport;

namespace {

const char* const no_wine = "this machine cannot run 32-bit programs (Wine unavailable)";

struct probe_case {
  const char* name;
  const char* loader_script;  // body of a fake loader; empty: a path that does not exist
  bool can_run;
};

}  // namespace

TEST(WineProbe, TellsMachinesThatCannotRun32BitProgramsApart) {
  const probe_case cases[] = {
      {"loader fails with exec format error", "echo '/usr/lib/wine/wine: Exec format error' >&2; exit 126", false},
      {"kernel refuses silently (126)", "exit 126", false},
      {"shell reports the format error", "echo 'cannot execute binary file: Exec format error' >&2; exit 2", false},
      {"wine answers its version", "echo wine-8.0 (Debian 8.0~repack-4); exit 0", true},
      // Not installed at all is a broken set-up, not this kind of machine: the runs must fail loudly.
      {"loader missing", "", true},
  };
  temp_dir dir("wine-probe");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string loader = dir / "missing-loader";
    if (*c.loader_script) {
      loader = dir / "fake-wine";
      write_file(loader, std::string("#!/bin/sh\n") + c.loader_script + "\n");
      std::filesystem::permissions(loader, std::filesystem::perms::owner_all);
    }
    run_result r = run("NEVO_WINE_LOADER=" + shell_quote(loader) + " " +
                       shell_quote(std::string(NEVO_SOURCE_DIR) + "/scripts/wine-probe"));
    EXPECT_EQ(r.exit_code, c.can_run ? 0 : 1) << r.out << r.err;
    EXPECT_EQ(r.out, c.can_run ? "" : std::string(no_wine) + "\n");
  }
}

// With the probe's answer in the environment, a test that would run the
// Windows build is listed as skipped with the reason, never as passed; the
// native twin still runs.
TEST(WineProbe, WindowsRunsSkipWithTheReason) {
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  run_result r = run("NEVO_WINE_UNAVAILABLE=" + shell_quote(no_wine) + " " +
                     shell_quote(self) + " --gtest_filter='Builds/HostRun.ExecutableCheckCanBeSwitchedOff/*'");
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("[  SKIPPED ] Builds/HostRun.ExecutableCheckCanBeSwitchedOff/wine"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(no_wine), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("[       OK ] Builds/HostRun.ExecutableCheckCanBeSwitchedOff/native"), std::string::npos)
      << r.out;
}
