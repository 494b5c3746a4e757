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

// With the Windows build's GL probe program, three machines are told apart:
// one that cannot run 32-bit programs (skip), one whose 32-bit programs get a
// GL context (run everything), and one whose programs run but get no context
// (stop at once with a line saying what is missing; never skip, never hang).
// The loaders are fakes that answer as Wine would on each machine.
TEST(WineProbe, TellsWhetherA32BitProgramGetsAGlContext) {
  struct gl_case {
    const char* name;
    const char* program_answer;  // what the fake loader does when it runs gl-probe.exe
    int exit_code;
    const char* line;  // the start of the one line printed ("" for none)
  };
  const gl_case cases[] = {
      {"GL context made", "echo 'GL_VENDOR: Mesa'; echo 'GL_RENDERER: llvmpipe (LLVM 15.0.6, 256 bits)'; echo 'GL_VERSION: 4.5'",
       0, ""},
      {"no pixel format", "echo 'gl-probe: no pixel format for a double-buffered RGBA window (error 0)' >&2; exit 1", 2,
       "32-bit programs run under Wine but get no GL context: gl-probe: no pixel format for a double-buffered RGBA "
       "window (error 0); missing from "},
      {"strings without a renderer", "echo 'GL_RENDERER: '; exit 0", 2,
       "32-bit programs run under Wine but get no GL context: GL_RENDERER: ; missing from "},
      {"program hangs", "exec sleep 60", 2,
       "32-bit programs run under Wine but get no GL context: gl-probe.exe gave no answer in 2 s; missing from "},
  };
  temp_dir dir("wine-gl-probe");
  // A prefix that exists already, so the runner does not boot one; an empty
  // folder in place of the system's 32-bit libraries.
  write_file(dir / "prefix/system.reg", "");
  std::filesystem::create_directories(dir / "lib32");
  write_file(dir / "gl-probe.exe", "");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string loader = dir / "fake-wine";
    write_file(loader, std::string("#!/bin/sh\ncase \"$1\" in --version) echo wine-8.0 ;; *) ") + c.program_answer +
                           " ;; esac\n");
    std::filesystem::permissions(loader, std::filesystem::perms::owner_all);
    run_result r = run("NEVO_WINE_LOADER=" + shell_quote(loader) + " NEVO_WINEPREFIX=" + shell_quote(dir / "prefix") +
                       " NEVO_I386_LIB_DIR=" + shell_quote(dir / "lib32") + " NEVO_GL_PROBE_LIMIT=2 " +
                       shell_quote(std::string(NEVO_SOURCE_DIR) + "/scripts/wine-probe") + " " +
                       shell_quote(dir / "gl-probe.exe"));
    EXPECT_EQ(r.exit_code, c.exit_code) << r.out << r.err;
    if (!*c.line) {
      EXPECT_EQ(r.out, "");
      continue;
    }
    EXPECT_EQ(r.out.rfind(c.line, 0), 0u) << r.out;
    EXPECT_EQ(occurrences(r.out, "\n"), 1) << "one line: " << r.out;
    // It names what a Debian machine lacks.
    EXPECT_NE(r.out.find("libGL.so.1 (libgl1:i386), libGLX.so.0 (libglx0:i386)"), std::string::npos) << r.out;
  }

  // A machine that cannot run 32-bit programs is skipped before the GL probe runs.
  const std::string loader = dir / "no-32-bit";
  write_file(loader, "#!/bin/sh\necho \"$1\" >> " + shell_quote(dir / "asked") + "\nexit 126\n");
  std::filesystem::permissions(loader, std::filesystem::perms::owner_all);
  run_result r = run("NEVO_WINE_LOADER=" + shell_quote(loader) + " NEVO_WINEPREFIX=" + shell_quote(dir / "prefix") + " " +
                     shell_quote(std::string(NEVO_SOURCE_DIR) + "/scripts/wine-probe") + " " +
                     shell_quote(dir / "gl-probe.exe"));
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, std::string(no_wine) + "\n");
  EXPECT_EQ(read_file(dir / "asked"), "--version\n") << "gl-probe.exe must not be run";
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

// A Windows run that hangs (a box nobody closes, a driver that never returns)
// is stopped at its limit and says what it was doing: the last line of its
// log and of its output. The "Windows program" here is a loader that writes
// like the host and then waits for ever.
TEST(WineProbe, AHungWindowsRunIsStoppedAndSaysWhatItWasDoing) {
  temp_dir dir("wine-hang");
  write_file(dir / "prefix/system.reg", "");
  const std::string loader = dir / "hanging-wine";
  write_file(loader,
             "#!/bin/sh\n"
             "mkdir -p root && printf '181218-07:00:00.000:[INIT      ]:Loading the scene\\r\\n' >> root/nevo.log\n"
             "echo 'frame 1 presented'\n"
             "exec sleep 60\n");
  std::filesystem::permissions(loader, std::filesystem::perms::owner_all);
  const host_build b{"wine", dir / "nevo-host.exe", true};
  const int saved = wine_run_limit_s;
  wine_run_limit_s = 2;
  host_run r = run_host(b, dir, "", "--frames 5",
                        "NEVO_WINE_LOADER=" + shell_quote(loader) + " NEVO_WINEPREFIX=" + shell_quote(dir / "prefix"));
  wine_run_limit_s = saved;
  EXPECT_TRUE(r.result.timed_out);
  EXPECT_NE(r.result.err.find("nevo-host.exe did not finish in 2 s; the last line of its log: "
                              "\"181218-07:00:00.000:[INIT      ]:Loading the scene\"; the last line it printed: "
                              "\"frame 1 presented\""),
            std::string::npos)
      << r.result.err;
}
