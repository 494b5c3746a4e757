// The terrain function language: lexer rules, translation, the stack machine,
// the built-ins, and the failure path.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "base/failure.h"
#include "noise_ref.h"
#include "terrain/noise.h"
#include "terrain/polis.h"

using namespace nevo;

namespace {

std::vector<std::pair<int, std::string>> reports;

void record_failure(int code, const std::string& line) { reports.emplace_back(code, line); }

class Polis : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = set_polis_fail_handler(&record_failure);
    reports.clear();
    init_global_noise();
    register_terrain_builtins();
  }
  void TearDown() override { set_polis_fail_handler(previous_); }

  double run(const std::string& program, const vec3& p = {}) { return EvalFn(global_noise, p, CompileFn(program)); }

 private:
  polis_fail_fn previous_ = nullptr;
};

}  // namespace

TEST_F(Polis, ProgramsEvaluateToIndependentlyDerivedValues) {
  const vec3 P{1234.5, -876.25, 4321.125};
  const double pa[3] = {P.x, P.y, P.z};
  const refnoise::tables g(10);  // the global record's seed
  const double S[3] = {0.5, 2, 1};
  const double sum3 = g.sum(pa, 3, S, 100);
  const double two_pi = 2 * refnoise::pi;
  struct row {
    const char* program;
    double expected;
    double tol;
  } rows[] = {
      {"1", 1, 0},
      {"1 2 +", 3, 0},
      {"5 3 -", 2, 0},
      {"5 --", -5, 0},
      {"6 4 /", 1.5, 0},
      {"2.5 4 *", 10, 0},
      {"1.25 0.5 +", 1.75, 0},
      {"7. 2 +", 9, 0},                        // "7." takes its dot
      {"$1F 1 +", 32, 0},                      // hexadecimal
      {"2 3 * -1 +", 5, 0},                    // after a symbol, -1 is a number
      {"1 2 + . 5", 3, 0},                     // the dot ends the program
      {"{$I+} { note } 'it''s' 4 // 9 9\n 1 +", 5, 0},
      {"3 2 pow", 8, 1e-12},                   // 2 to the power 3
      {"3 0 pow", 1, 0},                       // base not positive
      {"0.5 2 pow", std::sqrt(2.0), 1e-12},
      {"0.5 sin", std::sin(0.5), 1e-15},
      {"0.7 cos", std::cos(0.7), 1e-15},
      {"0.3 tan", std::tan(0.3), 1e-15},
      {"2 sqrt", std::sqrt(2.0), 1e-15},
      {"3 sqr", 9, 0},
      {"1 ln", 0, 0},
      {"2.5 round", 2, 0},                     // ties to even
      {"3.5 round", 4, 0},
      {"2.5 -- round", -2, 0},
      {"2.7 trunc", 2, 0},
      {"2.7 -- trunc", -2, 0},
      {"1 5 max2", 5, 0},
      {"3 9 2 max3", 9, 0},
      {"1 5 min2", 1, 0},
      {"3 9 2 min3", 2, 0},
      // y1 x1 y0 x0 X n curv: the line through (0, 10) and (10, 30) at 2.5.
      {"30 10 10 0 2.5 5 curv", 15, 1e-12},
      // An even count takes one more value and ignores it.
      {"99 30 10 10 0 2.5 6 curv", 15, 1e-12},
      // x^2 through (0, 0), (1, 1), (3, 9) at 2.
      {"9 3 1 1 0 0 2 7 curv", 4, 1e-12},
      // x^3 - x through x = 0, 1, 2, 3 at 4.
      {"24 3 6 2 0 1 0 0 4 9 curv", 60, 1e-12},
      {"1 2 + 0 curv +", 3, 0},                // no values: 0
      {"10 0 15 trim", 10, 0},                 // hi lo x
      {"10 0 5 -- trim", 0, 0},
      {"10 0 7 trim", 7, 0},
      {"10 0 15 trimz", 5, 0},                 // mirrored at hi
      {"10 0 5 -- trimz", 0, 0},
      {"10 0 7 trimz", 7, 0},
      {"ax", P.x, 0},
      {"ay", P.y, 0},
      {"az", P.z, 0},
      {"ax ay * az +", P.x * P.y + P.z, 1e-9},
      {"3 7 sealevel", 7, 0},
      {"0 50 -- sealevel", 0, 0},
      {"3 2 1 1000 sintf",
       (std::sin(two_pi * 1 * P.x / 1000) + std::sin(two_pi * 2 * P.y / 1000) + std::sin(two_pi * 3 * P.z / 1000)) / 3,
       1e-12},
      {"3 2 1 1000 costf",
       (std::cos(two_pi * 1 * P.x / 1000) + std::cos(two_pi * 2 * P.y / 1000) + std::cos(two_pi * 3 * P.z / 1000)) / 3,
       1e-12},
      // Sz Sy Sx n w perlin
      {"1 2 0.5 3 100 perlin", sum3, 4e-5},
      {"1 2 0.5 3 100 perlin 300 *", 300 * sum3, 300 * 4e-5},
      {"1 2 0.5 2.5 100 perlin", g.sum(pa, 2, S, 100), 4e-5},  // the count is rounded
      {"1 1 1 0 100 perlin", 0, 0},
      {"1 2 0.5 3 100 ridge", 1 - std::fabs(2 * std::fmax(-1, std::fmin(1, sum3))), 8e-5},
  };
  for (const row& r : rows) {
    const double v = run(r.program, P);
    if (r.tol == 0)
      EXPECT_EQ(v, r.expected) << r.program;
    else
      EXPECT_NEAR(v, r.expected, r.tol) << r.program;
  }
  EXPECT_TRUE(reports.empty());
}

TEST_F(Polis, LexerTokens) {
  auto kinds = [](const std::vector<toktyp>& t) {
    std::vector<std::pair<int, int>> out;
    for (const toktyp& k : t) out.emplace_back(k.kind, k.kind == tok_symbol || k.kind == tok_keyword ? k.index : -1);
    return out;
  };
  using v = std::vector<std::pair<int, int>>;
  const int S = tok_symbol, N = tok_number, I = tok_ident, K = tok_keyword;
  EXPECT_EQ(kinds(polis_lex("<> <= >= < > := : .. ++ -- / = * ; , ( ) [ ] ^ # @ \\")),
            (v{{S, 22}, {S, 21}, {S, 20}, {S, 19}, {S, 18}, {S, 6}, {S, 5}, {S, 29}, {S, 27}, {S, 28}, {S, 16},
               {S, 4}, {S, 24}, {S, 1}, {S, 2}, {S, 13}, {S, 14}, {S, 11}, {S, 12}, {S, 7}, {S, 8}, {S, 10},
               {S, 23}}));
  // After ")" (or anything that is not a symbol) a '-' before a digit is the operator.
  EXPECT_EQ(kinds(polis_lex("( ) -1")), (v{{S, 13}, {S, 14}, {S, 26}, {N, -1}}));
  EXPECT_EQ(kinds(polis_lex("x -1")), (v{{I, -1}, {S, 26}, {N, -1}}));
  EXPECT_EQ(kinds(polis_lex("* -1 +2")), (v{{S, 24}, {N, -1}, {S, 25}, {N, -1}}));
  EXPECT_EQ(kinds(polis_lex("3 -2 +")), (v{{N, -1}, {S, 26}, {N, -1}, {S, 25}}));
  EXPECT_EQ(kinds(polis_lex("3 + -2")), (v{{N, -1}, {S, 25}, {N, -1}}));
  // Keywords are case-sensitive; "7." keeps its dot; strings and comments vanish.
  EXPECT_EQ(kinds(polis_lex("and AND 7.x 'a' {c}")), (v{{K, 3}, {I, -1}, {N, -1}, {I, -1}, {tok_string, -1}}));

  // 3 + -2: the third instruction is the constant -2.
  const std::vector<codtyp> c = CompileFn("3 + -2");
  ASSERT_EQ(c.size(), 3u);
  EXPECT_EQ(c[2].kind, cod_const);
  EXPECT_EQ(c[2].value, -2);
}

TEST_F(Polis, TranslationOfIdentifiersAndConstants) {
  const std::vector<codtyp> c = CompileFn("SIN sin");
  ASSERT_EQ(c.size(), 2u);
  EXPECT_EQ(c[0].kind, cod_var);  // built-in names are case-sensitive
  EXPECT_EQ(c[1].kind, cod_call);
  EXPECT_EQ(c[1].index, polis_find_builtin("sin"));

  const int before = polis_const_count();
  CompileFn("4711.5 4711.5 0 1 4711.5");
  EXPECT_EQ(polis_const_count(), before + 1);

  // Built-ins sit in the table in their registration order.
  const char* names[] = {"sin",  "cos",  "sqrt", "sqr",    "tan",   "ln",    "pow",   "round",
                         "trunc", "max2", "max3", "min2",   "min3",  "curv",  "trim",  "trimz",
                         "perlin", "ridge", "sealevel", "sintf", "costf", "ax", "ay", "az", "craters"};
  for (int i = 0; i < 25; ++i) EXPECT_EQ(polis_find_builtin(names[i]), i) << names[i];
}

TEST_F(Polis, VariablesAreSharedAndKeepTheirValues) {
  EXPECT_EQ(run("fresh_counter"), 0);
  EXPECT_EQ(run("fresh_counter 2 3 * :="), 6);        // the reference stays on the stack
  EXPECT_EQ(run("fresh_counter 1 +"), 7);              // another program sees it
  EXPECT_EQ(run("fresh_counter fresh_counter 1 + := 10 *"), 70);
  EXPECT_EQ(polis_var_value("fresh_counter"), 7);
  EXPECT_EQ(run("SIN"), 0);                            // a variable, not the built-in
  EXPECT_EQ(run("SIN 0.5 := SIN sin"), std::sin(0.5));
}

TEST_F(Polis, StackHoldsNinetyNineEntries) {
  std::string p;
  for (int i = 1; i <= 99; ++i) p += std::to_string(i) + " ";
  EXPECT_EQ(run(p), 99);
  EXPECT_THROW(run(p + "100"), failure);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].first, polis_err_overflow);
}

TEST_F(Polis, FailuresAreReportedWithTheirLine) {
  struct row {
    const char* program;
    bool at_compile;
    int code;
    const char* line;  // expected report line, or nullptr to check the code only
  } rows[] = {
      // Lexer: column = characters read on the line, one less for the undefined symbol.
      {"1 { abc", true, 12, "Error(12):0:7:Comment not closed."},
      {"1\n 2 'ab", true, 12, "Error(12):1:6:String not closed."},
      {"3 ?", true, 11, "Error(11):0:2:Undefined symbol \"?\""},
      {"1 div", true, polis_err_keyword, nullptr},
      {"1 nil", true, polis_err_keyword, nullptr},
      {"1 , 2", true, polis_err_badsym, nullptr},
      {"( 1 )", true, polis_err_badsym, nullptr},
      {"3 -2 +", false, polis_err_underflow, nullptr},   // '-' is the operator here
      {"3 + -2", false, polis_err_underflow, nullptr},   // here -2 is a number
      {"5 :=", false, polis_err_underflow, nullptr},
      {"3 4 :=", false, polis_err_assign, nullptr},
      {"1 2 >", false, polis_err_operator, nullptr},
      {"1 2 and", false, polis_err_operator, nullptr},
      {"1 2 ++", false, polis_err_operator, nullptr},
      {"1 2 3 99 curv", false, polis_err_argcount, nullptr},
      {"1 2 5 -- curv", false, polis_err_argcount, nullptr},
      {"1 2 3 5 curv", false, polis_err_underflow, nullptr},
      {"1 sin sin 2 pow pow", false, polis_err_underflow, nullptr},
  };
  for (const row& r : rows) {
    reports.clear();
    std::vector<codtyp> code;
    if (r.at_compile) {
      EXPECT_THROW(CompileFn(r.program), failure) << r.program;
    } else {
      ASSERT_NO_THROW(code = CompileFn(r.program)) << r.program;
      try {
        EvalFn(global_noise, vec3{}, code);
        ADD_FAILURE() << r.program << " evaluated without failing";
      } catch (const failure& f) {
        EXPECT_EQ(f.code, r.code) << r.program;
      }
    }
    ASSERT_EQ(reports.size(), 1u) << r.program;
    EXPECT_EQ(reports[0].first, r.code) << r.program;
    const std::string prefix = "Error(" + std::to_string(r.code) + "):";
    EXPECT_EQ(reports[0].second.compare(0, prefix.size(), prefix), 0) << reports[0].second;
    if (r.line) {
      EXPECT_EQ(reports[0].second, r.line);
    }
  }
}

TEST_F(Polis, EmptyTablesMakeOldCodeFailInsteadOfReadingPastThem) {
  const std::vector<codtyp> code = CompileFn("stale_var 2 :=");
  polis_unload();
  init_polis();
  EXPECT_THROW(EvalFn(global_noise, vec3{}, code), failure);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].first, polis_err_stale);
  register_terrain_builtins();
  EXPECT_EQ(polis_find_builtin("az"), 23);
}
