// The log line format, the error budget's counting and the failure guard.
#include <gtest/gtest.h>

#include <regex>
#include <sys/stat.h>

#include "core/log.h"
#include "host/nevo.h"
#include "support.h"

using namespace nevo;
using namespace testsupport;

namespace {

// Points the global log name at a temporary folder for each test, and puts the name and the error
// count back afterwards so that no test sees another's changes.
struct log_to_temp : ::testing::Test {
  temp_dir dir{"log"};
  std::string saved_name;
  int saved_count = 0;
  void SetUp() override {
    saved_name = log_file_name;
    saved_count = error_count;
    log_file_name = dir / "nevo.log";
  }
  void TearDown() override {
    log_file_name = saved_name;
    error_count = saved_count;
    // A name left here would make that routine fail in later tests too.
    injected_fault_routine.clear();
  }
  std::string text() const { return read_file(dir / "nevo.log"); }
};

}  // namespace

// Tags are padded to ten characters, so INIT gets six blanks, but a longer tag is not cut:
// TWELVE_CHARS keeps all twelve. The pattern accepts any date and time text, so the test does not
// depend on the clock.
TEST_F(log_to_temp, LineFormatPadsTheTagAndEndsInCrLf) {
  log_line("INIT", "short tag");
  log_line("TWELVE_CHARS", "long tag");
  std::string t = text();
  // date "-" time ":[" tag "]:" text CR LF
  std::regex first(R"(^[^\r\n]+-[^\r\n]+:\[INIT      \]:short tag\r\n)");
  EXPECT_TRUE(std::regex_search(t, first)) << t;
  EXPECT_NE(t.find(":[TWELVE_CHARS]:long tag\r\n"), std::string::npos) << t;
  EXPECT_EQ(std::count(t.begin(), t.end(), '\n'), 2);
}

TEST_F(log_to_temp, LinesAppendToAnExistingFile) {
  write_file(dir / "nevo.log", "earlier run\r\n");
  log_line("A", "x");
  // rfind from position 0 succeeds only if the file starts with the text, so this shows that the
  // old content was kept in front.
  EXPECT_EQ(text().rfind("earlier run\r\n", 0), 0u);
  EXPECT_NE(text().find("]:x\r\n"), std::string::npos);
}

TEST_F(log_to_temp, AnUnwritableLogDoesNotDisturbTheCaller) {
  // The parent folder does not exist, so the file cannot be created. The error must be counted
  // even though its line is lost.
  log_file_name = dir / "missing-folder/nevo.log";
  log_line("A", "lost");
  log_error("A", "lost too");
  EXPECT_EQ(error_count, saved_count + 1);
}

TEST_F(log_to_temp, ErrorsCarryThePrefixAndCount) {
  int before = error_count;
  log_error("RNDR", "Error in NEVORender");
  EXPECT_EQ(error_count, before + 1);
  EXPECT_NE(text().find(":[RNDR      ]:Error: Error in NEVORender\r\n"), std::string::npos) << text();
}

// The lambda needs its explicit return type because it has no return statement. guarded hands back
// its third argument, and the 7 given to raise_failure appears as hc in the log line.
TEST_F(log_to_temp, GuardLogsOneLineAndReturnsTheNeutralResult) {
  int before = error_count;
  int* result = guarded("OGLTEX", "nevo_loadtex", static_cast<int*>(nullptr), []() -> int* {
    raise_failure("no such texture", 7);
  });
  EXPECT_EQ(result, nullptr);
  EXPECT_EQ(error_count, before + 1);
  std::string t = text();
  EXPECT_NE(t.find(":[OGLTEX    ]:Error: (nevo_loadtex) no such texture (hc=7)\r\n"), std::string::npos) << t;
  EXPECT_EQ(std::count(t.begin(), t.end(), '\n'), 1);
}

TEST_F(log_to_temp, GuardLetsOtherErrorKindsThrough) {
  int before = error_count;
  // A std::runtime_error must pass through guarded without being logged or counted, unlike a
  // failure from raise_failure.
  EXPECT_THROW(guarded("NEVOUX", "nevo_out2D", 0, []() -> int { throw std::runtime_error("not ours"); }),
               std::runtime_error);
  EXPECT_EQ(error_count, before);
  EXPECT_EQ(text(), "");
}

TEST_F(log_to_temp, EntryPointsReturnNeutralResultsWhenTheyFail) {
  // The routines are called through the table that nevo_interface_get fills. Each of the three
  // injected faults must add exactly one log line, which the newline count confirms.
  cell_t table[interface_cells] = {};
  nevo_interface_get(table);
  injected_fault_routine = "nevo_loadtex";
  auto loadtex = reinterpret_cast<fn_loadtex>(table[slot_loadtex]);
  EXPECT_EQ(loadtex("Fcd01.dds", 0), nullptr);
  injected_fault_routine = "nevo_gsrfsiz";
  std::int32_t w = 5, h = 6;
  EXPECT_EQ(reinterpret_cast<fn_gsrfsiz>(table[slot_gsrfsiz])(nullptr, &w, &h), 0);
  // The mesh operation reports under the panel routine's name.
  injected_fault_routine = "nevo_render2D";
  reinterpret_cast<fn_meshop>(table[slot_meshop])(0, nullptr, 1, 0, 0, nullptr);
  std::string t = text();
  EXPECT_NE(t.find(":[OGLTEX    ]:Error: (nevo_loadtex) injected fault (hc=42)"), std::string::npos) << t;
  EXPECT_NE(t.find(":[OGLTEX    ]:Error: (nevo_gsrfsiz) injected fault (hc=42)"), std::string::npos) << t;
  EXPECT_NE(t.find(":[NEVOUX    ]:Error: (nevo_render2D) injected fault (hc=42)"), std::string::npos) << t;
  EXPECT_EQ(std::count(t.begin(), t.end(), '\n'), 3);
  // Slots 16 and 17 take their arguments and do nothing.
  reinterpret_cast<fn_reserved16>(table[slot_reserved16])(1, 2);
  // The fault for nevo_render2D is still set during these two calls, and the count must stay at
  // three.
  reinterpret_cast<fn_reserved17>(table[slot_reserved17])(1, 2, 3, 4);
  t = text();
  EXPECT_EQ(std::count(t.begin(), t.end(), '\n'), 3);
}

TEST(FatalBox, TextNamesTheCauseInBothLanguages) {
  const std::string head =
      "Critical error in NEVO.dll, terminating. See nevo.log for details for developer.\r\n"
      "Критическая ошибка в NEVO.dll. Подробности для разработчика в nevo.log.\r\n\r\n";
  // Codes 0 and 1 have fixed texts and ignore the second argument; 999 puts that argument between
  // the quotes instead.
  EXPECT_EQ(fatal_box_text(0, "ignored"), head + "Error|Ошибка: \"OpenGL init failed|Ошибка инициализации OpenGL\"");
  EXPECT_EQ(fatal_box_text(1, ""), head + "Error|Ошибка: \"Rendering error|Ошибка рендеринга\"");
  EXPECT_EQ(fatal_box_text(999, "Last Error|Последняя ошибка: X: Error: y"),
            head + "Error|Ошибка: \"Last Error|Последняя ошибка: X: Error: y\"");
}
