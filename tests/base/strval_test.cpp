/*
 * Holds the text helpers of base/strval.h to literal results: finding the n-th character, padding,
 * converting numbers to text and back, and splitting a text into two to five numbers. The
 * table-driven tests put the input into the failure message, so the failing row can be told apart.
 * Doubles are compared exactly. The locale test changes process-wide settings and puts them back
 * before its final checks.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "base/strval.h"

using namespace nevo;

TEST(Strval, CharPositions) {
  // Positions count from 1, and 0 means there is no such match: the second comma of "1,2,3" is the
  // fourth character, while "1,2" has no second comma.
  struct { const char* text; char c; int n, want; } cases[] = {
      {"a\tb", ' ', 1, 2},  // a tab counts as a blank
      {"a b", '\t', 1, 0},  // ... but not the other way round
      {"1,2,3", ',', 2, 4}, {"1,2", ',', 2, 0}, {"a b\tc", ' ', 2, 4}, {"", ',', 1, 0},
      {"x,y", ',', 0, 0},   {"abc", 'c', 1, 3},
  };
  for (auto c : cases) EXPECT_EQ(char_pos_n(c.text, c.c, c.n), c.want) << '"' << c.text << "\" " << c.n;
  EXPECT_EQ(char_pos("a\tb", ' '), 2);
  EXPECT_EQ(char_pos("abc", 'z'), 0);
}

TEST(Strval, PadAndIntegers) {
  EXPECT_EQ(pad_left("7", 3, '0'), "007");
  // A text longer than the width comes back whole, not cut; a negative width likewise adds
  // nothing.
  EXPECT_EQ(pad_left("1234", 3, '0'), "1234");
  EXPECT_EQ(pad_left("", 2, ' '), "  ");
  EXPECT_EQ(pad_left("ab", -5, ' '), "ab");
  EXPECT_EQ(int_to_str(-42), "-42");
  EXPECT_EQ(int_to_str(0), "0");
  EXPECT_EQ(int_to_str(9000000000LL), "9000000000");

  // The text must be one whole integer apart from surrounding white space. "12x" gives 0, not 12,
  // and 99999999999 is beyond int and gives 0 too, so a result of 0 does not prove the text was
  // valid.
  struct { const char* text; int want; } cases[] = {
      {" 42 ", 42}, {"+7", 7},   {"-13", -13}, {"\t5\r\n", 5}, {"", 0},   {"abc", 0},
      {"12x", 0},   {"+-5", 0},  {"--5", 0},   {"99999999999", 0},         {"2147483647", 2147483647},
  };
  for (auto c : cases) EXPECT_EQ(str_to_int(c.text), c.want) << '"' << c.text << '"';
}

TEST(Strval, FloatToText) {
  // Here -99 asks for the short form, without needless zeros. -7.25 is an exact tie at one decimal
  // and goes to the even digit, -7.2; -0.001 rounds to zero and must lose its sign.
  struct { double x; int d; const char* want; } cases[] = {
      {2.5, -99, "2.5"},   {3, -99, "3"},       {0.1234, 2, "0.12"}, {0.05, -99, "0.05"}, {0.1234, -99, "0.123"},
      {-7.25, 1, "-7.2"},  {1e6, 0, "1000000"}, {-0.001, 2, "0.00"}, {12.5, 3, "12.500"},
  };
  for (auto c : cases) EXPECT_EQ(float_to_str(c.x, c.d), c.want) << c.x << " " << c.d;
}

TEST(Strval, TextToFloat) {
  struct { const char* text; double want; } cases[] = {
      {"1.5", 1.5},   {" -2.25e3 ", -2250}, {"1E-2", 0.01}, {".5", 0.5},  {"+3", 3},       {"7.", 7},
      {"1.5\r", 1.5}, {"", 0},              {"abc", 0},     {"1,5", 0},   {"1.5x", 0},     {"inf", 0},
      {"nan", 0},     {"1e999", 0},         {"- 1", 0},     {"0.1", 0.1}, {"6371000", 6371000},
  };
  for (auto c : cases) EXPECT_EQ(str_to_float(c.text), c.want) << '"' << c.text << '"';
  const char* z = "  4.25";
  EXPECT_EQ(str_to_float(z), 4.25);
  EXPECT_EQ(str_to_float(static_cast<const char*>(nullptr)), 0);
}

TEST(Strval, TextToFloatIgnoresLocale) {
  const char* comma_locales[] = {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "ru_RU.UTF-8"};
  const char* set = nullptr;
  for (const char* l : comma_locales)
    if ((set = std::setlocale(LC_NUMERIC, l))) break;
  // None installed: build a German one for this run when the tools are there.
  std::filesystem::path built = std::filesystem::temp_directory_path() / "nevo_strval_locale";
  if (!set && std::filesystem::exists("/usr/share/i18n/locales/de_DE")) {
    std::filesystem::create_directories(built);
    // localedef answers 1 for mere warnings; whether setlocale takes it decides.
    std::string cmd = "localedef -i de_DE -f UTF-8 '" + (built / "de_DE.UTF-8").string() + "' >/dev/null 2>&1";
    // Only -1, meaning no child process could be started, rules the attempt out.
    if (std::system(cmd.c_str()) != -1) {
      // glibc searches LOCPATH for compiled locales, so it must be set before setlocale asks for
      // the new one.
      setenv("LOCPATH", built.c_str(), 1);
      set = std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
    }
  }
  if (!set) GTEST_SKIP() << "no locale with a decimal comma available";
  // Without a decimal comma really in force, the conversions below would prove nothing.
  ASSERT_EQ(std::localeconv()->decimal_point[0], ',');
  double v = str_to_float("1.5");
  std::string s = float_to_str(2.25, 2);
  std::setlocale(LC_NUMERIC, "C");
  unsetenv("LOCPATH");
  std::filesystem::remove_all(built);
  EXPECT_EQ(v, 1.5);
  EXPECT_EQ(s, "2.25");
}

TEST(Strval, Collapse) {
  EXPECT_EQ(collapse_char("1   2  3", ' '), "1 2 3");
  // A run shrinks to one character even at the end; it is not removed.
  EXPECT_EQ(collapse_char("a,,b,,,c,", ','), "a,b,c,");
  EXPECT_EQ(collapse_char("  ", ' '), " ");
  EXPECT_EQ(collapse_char("a\t\tb", ' '), "a\t\tb");
}

TEST(Strval, NumberLists) {
  struct { const char* text; double want[3]; } three[] = {
      {"1   2  3", {1, 2, 3}},      {"1, 2, 3", {1, 2, 3}}, {"1,2,3", {1, 2, 3}},  {"1\t2\t3", {1, 2, 3}},
      {"-1.5 2e2 .25", {-1.5, 200, 0.25}}, {"", {0, 0, 0}}, {"1,2", {1, 0, 0}},
  };
  for (auto& c : three) {
    vec3 v = parse3(c.text);
    EXPECT_EQ(v.x, c.want[0]) << '"' << c.text << '"';
    EXPECT_EQ(v.y, c.want[1]) << '"' << c.text << '"';
    EXPECT_EQ(v.z, c.want[2]) << '"' << c.text << '"';
  }
  // A lone number lands in the second place, not the first. Also, parse3 above keeps only the 1 of
  // "1,2", while parse5 below keeps both numbers.
  EXPECT_EQ(parse2("5"), (std::array<double, 2>{0, 5}));
  EXPECT_EQ(parse2("3, 4"), (std::array<double, 2>{3, 4}));
  EXPECT_EQ(parse4("1 2 3 4"), (std::array<double, 4>{1, 2, 3, 4}));
  EXPECT_EQ(parse4("1,2,3,4"), (std::array<double, 4>{1, 2, 3, 4}));
  EXPECT_EQ(parse5("1,2"), (std::array<double, 5>{1, 2, 0, 0, 0}));
  EXPECT_EQ(parse5("1 2 3 4 5"), (std::array<double, 5>{1, 2, 3, 4, 5}));
  EXPECT_EQ(parse5("9"), (std::array<double, 5>{0, 9, 0, 0, 0}));
}

TEST(Strval, TrimAndLower) {
  EXPECT_EQ(trim(" \t a b \t "), "a b");
  EXPECT_EQ(trim(" \t "), "");
  EXPECT_EQ(trim("x"), "x");
  EXPECT_EQ(lower("Textures\\EARTH.Tex"), "textures\\earth.tex");
  EXPECT_EQ(lower("\xC4"), "\xC4");  // bytes above ASCII untouched
}
