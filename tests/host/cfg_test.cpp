// The configuration reader, seen through `nevo-tool cfg dump` on crafted files,
// and the tools given a folder where a file belongs.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support.h"

using namespace testsupport;

namespace {

const std::string tool = std::string(NEVO_BINARY_DIR) + "/bin/nevo-tool";

// Writes text to a temporary file, runs the tool on it and returns its standard output line by
// line. A bad exit code is recorded without stopping, so callers assert the number of lines before
// indexing. The flags are not quoted, which lets "--sep :" reach the tool as two arguments.
std::vector<std::string> dump(const std::string& text, const std::string& flags = "--keep-blanks") {
  temp_dir dir("cfg");
  write_file(dir / "test.cfg", text);
  run_result r = run(shell_quote(tool) + " cfg dump " + shell_quote(dir / "test.cfg") + " " + flags);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  std::vector<std::string> lines;
  std::istringstream in(r.out);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

// A plain substring search: "int": 1 would also be found in "int": 12, so fields that must match a
// whole number include the comma after it.
bool has(const std::string& line, const std::string& field) { return line.find(field) != std::string::npos; }

}  // namespace

// Only the last of the five lines yields an entry. Its name keeps the blank before the equals
// sign, while the value has neither the blank after it nor the carriage return.
TEST(CfgDump, CommentAndShortLinesAreSkipped) {
  auto e = dump("// a = 1\n; b = 2\nab\n\nc = 3\r\n");
  ASSERT_EQ(e.size(), 1u);
  EXPECT_TRUE(has(e[0], "\"name\": \"c \"")) << e[0];
  EXPECT_TRUE(has(e[0], "\"value\": \"3\"")) << e[0];
  EXPECT_TRUE(has(e[0], "\"int\": 3")) << e[0];
}

TEST(CfgDump, BraceCommentRules) {
  // A comment ending the line skips it; one blank after the brace keeps it.
  auto closed = dump("levlimit = 12{twelve}\n");
  EXPECT_TRUE(closed.empty());
  auto blank = dump("levlimit = 12{twelve} \n");
  // The comment is cut out and the blank after it joins the value, giving "12 " rather than "12".
  ASSERT_EQ(blank.size(), 1u);
  EXPECT_TRUE(has(blank[0], "\"name\": \"levlimit \"")) << blank[0];
  EXPECT_TRUE(has(blank[0], "\"value\": \"12 \"")) << blank[0];
  EXPECT_TRUE(has(blank[0], "\"int\": 12,")) << blank[0];

  // A comment spanning lines hides them; the line that closes it and goes on counts.
  auto multi = dump("{ start of a note\nhidden = 1\nend of note } shown = 2\nafter = 3\n");
  ASSERT_EQ(multi.size(), 2u);
  EXPECT_TRUE(has(multi[0], "\"name\": \" shown \"")) << multi[0];
  EXPECT_TRUE(has(multi[1], "\"name\": \"after \"")) << multi[1];

  // Open at the end and ending in a brace: both true, so the line counts.
  // A skipped short line ("}") does not close the comment.
  auto opened = dump("open = 4 {\nnot = 5\n}\nstill = 6\n} next = 7\n");
  // Since the lone brace does not close the comment, "still" is hidden as well as "not"; the entry
  // for "next" begins right after the brace that does close it.
  ASSERT_EQ(opened.size(), 2u);
  EXPECT_TRUE(has(opened[0], "\"name\": \"open \"")) << opened[0];
  EXPECT_TRUE(has(opened[0], "\"int\": 4,")) << opened[0];
  EXPECT_TRUE(has(opened[1], "\"name\": \" next \"")) << opened[1];
}

// Both // and ; end a value in mid-line, and the blank before them stays in it. A value without
// digits reads as the integer 0.
TEST(CfgDump, ValueEndsAtComment) {
  auto e = dump("speed = 5 // metres\nmode = on ; note\n");
  ASSERT_EQ(e.size(), 2u);
  EXPECT_TRUE(has(e[0], "\"value\": \"5 \"")) << e[0];
  EXPECT_TRUE(has(e[1], "\"value\": \"on \"")) << e[1];
  EXPECT_TRUE(has(e[1], "\"int\": 0,")) << e[1];
}

// The line has 260 characters: "k=" and 258 x. The first 250 hold "k=" and 248 x; the remaining 10
// are read as a line of their own, which has no separator and so becomes a name with an empty
// value.
TEST(CfgDump, LongLinesAreCutAt250) {
  std::string value(258, 'x');
  auto e = dump("k=" + value + "\n");
  ASSERT_EQ(e.size(), 2u);
  EXPECT_TRUE(has(e[0], "\"value\": \"" + std::string(248, 'x') + "\"")) << e[0];
  EXPECT_TRUE(has(e[1], "\"name\": \"" + std::string(10, 'x') + "\"")) << e[1];
  EXPECT_TRUE(has(e[1], "\"value\": \"\"")) << e[1];
}

TEST(CfgDump, NumberRules) {
  // The integer and real readings follow separate rules, so each row pins both. For 2e3 the
  // integer stops at the letter and gives 2, while the real takes the exponent and gives 2000. A
  // dollar sign after a plus marks hexadecimal, so +$10 is 16.
  struct row {
    const char* value;
    const char* int_field;
    const char* real_field;
  } rows[] = {
      {"1.5", "\"int\": 1,", "\"real\": 1.5,"},
      {"-7.5", "\"int\": 7,", "\"real\": -7.5,"},
      {"-12", "\"int\": -12,", "\"real\": -12,"},
      {"0x1F", "\"int\": 31,", "\"real\": 31,"},
      {"+$10", "\"int\": 16,", "\"real\": 16,"},
      {"$10", "\"int\": 0,", "\"real\": 0,"},  // must start with a sign or digit
      {"12abc", "\"int\": 12,", "\"real\": 12,"},
      {"2e3", "\"int\": 2,", "\"real\": 2000,"},
      {"abc", "\"int\": 0,", "\"real\": 0,"},
  };
  for (const row& r : rows) {
    auto e = dump(std::string("n = ") + r.value + "\n", "");
    ASSERT_EQ(e.size(), 1u) << r.value;
    EXPECT_TRUE(has(e[0], r.int_field)) << r.value << ": " << e[0];
    EXPECT_TRUE(has(e[0], r.real_field)) << r.value << ": " << e[0];
  }
}

TEST(CfgDump, NumberLists) {
  // Commas or (kept) blanks separate; runs of blanks count once.
  auto e = dump("c = 1, 2, 3\nb = 4  5   6 7 8\none = 9\n");
  // A list with too few numbers reads as all zeros, not as a partly filled one: the single 9 gives
  // the pair [0, 0].
  ASSERT_EQ(e.size(), 3u);
  EXPECT_TRUE(has(e[0], "\"triple\": [1, 2, 3]")) << e[0];
  EXPECT_TRUE(has(e[1], "\"quint\": [4, 5, 6, 7, 8]")) << e[1];
  EXPECT_TRUE(has(e[2], "\"pair\": [0, 0]")) << e[2];
  EXPECT_TRUE(has(e[2], "\"flag\": 1")) << e[2];

  // The nearest double to -80.6 prints as -80.599999999999994 with 17 significant digits. Two
  // numbers fill the pair but leave the triple at zeros.
  auto p = dump("location = -80.6, 28.5\n", "");
  ASSERT_EQ(p.size(), 1u);
  EXPECT_TRUE(has(p[0], "\"pair\": [-80.599999999999994, 28.5]")) << p[0];
  EXPECT_TRUE(has(p[0], "\"triple\": [0, 0, 0]")) << p[0];
}

TEST(CfgDump, BlanksDroppedWithoutKeepBlanksAndOtherSeparator) {
  auto e = dump("Shadows Mode = High Stencil\n", "");
  ASSERT_EQ(e.size(), 1u);
  EXPECT_TRUE(has(e[0], "\"name\": \"ShadowsMode\"")) << e[0];
  EXPECT_TRUE(has(e[0], "\"value\": \"HighStencil\"")) << e[0];

  // With a colon as separator the equals sign is ordinary text, so it stays in the value.
  auto colon = dump("key: 5 = 6\n", "--sep :");
  ASSERT_EQ(colon.size(), 1u);
  EXPECT_TRUE(has(colon[0], "\"name\": \"key\"")) << colon[0];
  EXPECT_TRUE(has(colon[0], "\"value\": \"5=6\"")) << colon[0];
}

// Runs the tool directly because dump expects exit code 0.
TEST(CfgDump, MissingFileIsAnError) {
  run_result r = run(shell_quote(tool) + " cfg dump /nonexistent/file.cfg");
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find("cannot read"), std::string::npos);
}

// A folder where a file belongs is a clear error of the command, never an
// abort of the program (exit 134) from an exception of the file streams.
TEST(FolderForAFile, ToolsSayTheyCannotReadIt) {
  temp_dir dir("folder-input");
  const std::string folder = dir / "a-folder";
  // On Linux, opening a folder for reading can succeed and only the read then fails, so checking
  // the open alone would not catch this.
  std::filesystem::create_directories(folder);
  const std::string host = std::string(NEVO_BINARY_DIR) + "/bin/nevo-host";
  const struct {
    std::string command;
    int exit_code;
    const char* says;
  } cases[] = {
      {shell_quote(tool) + " cfg dump " + shell_quote(folder), 1, "cannot read"},
      {shell_quote(tool) + " stars convert " + shell_quote(folder) + " " + shell_quote(dir / "out.bin"), 1,
       "cannot read"},
      {shell_quote(tool) + " stars info " + shell_quote(folder), 1, "cannot read"},
      {shell_quote(tool) + " image info " + shell_quote(folder), 1, "cannot read"},
      {shell_quote(tool) + " mesh dump " + shell_quote(folder), 1, "not a readable mesh file"},
      {shell_quote(tool) + " planet info " + shell_quote(folder), 1, "no readable DDS image"},
      {shell_quote(host) + " " + shell_quote(folder) + " --root " + shell_quote(dir / "root") + " --out " +
           shell_quote(dir / "out") + " --no-window",
       2, "cannot read scenario"},
  };
  // Both checks are non-fatal, so one failing command does not hide the results of the others.
  for (const auto& c : cases) {
    run_result r = run(c.command);
    EXPECT_EQ(r.exit_code, c.exit_code) << c.command << "\n" << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << c.command << "\n" << r.err;
  }
}
