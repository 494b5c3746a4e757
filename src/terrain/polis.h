// The terrain function language: a postfix program compiled once per planet
// and run by a small stack machine for every surface point that needs a height.
// All tables are engine-wide and only grow while the library is loaded.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/maths.h"

namespace nevo {

struct noirec;

// One entry of the constant, identifier and string tables (text only for the last two).
struct tabltyp {
  double value = 0;
  std::string text;
};

// One variable; shared by every compiled program, keeps its value between evaluations.
struct vartyp {
  std::string name;
  double value = 0;
};

// Built-in procedure: noise record and point of the evaluation, argument count,
// arguments with argument 0 the last one written in the program.
using polis_proc = double (*)(noirec& rec, const vec3& p, int argc, const double* args);

// One built-in; argc -1 takes the count from the stack at run time.
struct intftyp {
  std::string name;
  polis_proc proc = nullptr;
  std::int32_t argc = 0;
};

// Token kinds and instruction kinds.
constexpr int tok_keyword = 1, tok_symbol = 2, tok_number = 3, tok_ident = 4, tok_string = 7;
constexpr int cod_var = 1, cod_op = 2, cod_const = 3, cod_call = 4;

// Operator codes: symbol indices, and 104.. for the logical keywords.
constexpr int op_eq = 4, op_assign = 6, op_div = 16, op_gt = 18, op_lt = 19, op_ge = 20,
              op_le = 21, op_ne = 22, op_mul = 24, op_add = 25, op_sub = 26, op_inc = 27,
              op_neg = 28, op_and = 104, op_or = 105, op_xor = 106, op_shr = 107, op_shl = 108,
              op_not = 109;

struct toktyp {
  std::int32_t kind = 0;
  std::int32_t index = 0;  // into the table of its kind (the symbol code for symbols)
  std::int32_t line = 0;   // 0-based
  std::int32_t col = 0;    // 1-based column of the first character
};

// One instruction of a compiled program.
struct codtyp {
  std::int32_t kind = 0;   // cod_var, cod_op, cod_const, cod_call
  std::int32_t index = 0;  // variable index, operator code or built-in index
  double value = 0;        // constants only
  std::string name;        // variables and calls
  std::int32_t line = 0, col = 0;
};

// Stack capacity of the evaluator.
constexpr int polis_stack_size = 99;

// Failure codes carried by the report line "Error(code):line:column:message".
constexpr int polis_err_symbol = 11;      // lexer: undefined symbol
constexpr int polis_err_unclosed = 12;    // lexer: string or comment not closed
constexpr int polis_err_keyword = 21;     // translator: keyword with no instruction
constexpr int polis_err_badsym = 22;      // translator: symbol with no instruction
constexpr int polis_err_operator = 31;    // evaluator: operator the machine does not run
constexpr int polis_err_overflow = 32;    // evaluator: push onto a full stack
constexpr int polis_err_underflow = 33;   // evaluator: take from an empty stack
constexpr int polis_err_argcount = 34;    // evaluator: argument count outside 0..98
constexpr int polis_err_assign = 35;      // evaluator: ':=' whose target is not a variable
constexpr int polis_err_stale = 36;       // evaluator: code refers past the tables

// Receives every failure of the language with its code and report line. The
// default writes the line to standard output and the log and takes the fatal
// path. When a handler returns, the failing call raises nevo::failure(line, code).
using polis_fail_fn = void (*)(int code, const std::string& line);
// Replaces the failure handler; nullptr restores the default. Returns the previous one.
polis_fail_fn set_polis_fail_handler(polis_fail_fn fn);

// Fills the symbol and keyword tables and registers the arithmetic built-ins
// (idempotent; every other call does it on first use as well).
void init_polis();
// Empties every table; the next use starts from a fresh set-up.
void polis_unload();

// Compiles a program text. Failures go through the handler.
std::vector<codtyp> CompileFn(const std::string& source);
// Runs a compiled program at point p (metres, planet frame). Failures go through the handler.
double EvalFn(noirec& rec, const vec3& p, const std::vector<codtyp>& code);
// Appends a built-in; later lookups by name find the first one registered.
void RegFn(const std::string& name, int argc, polis_proc proc);

// Lexer alone (tokens of the whole text); exposed for the tools and tests.
std::vector<toktyp> polis_lex(const std::string& source);

// Current value of a variable (0 when it does not exist yet); does not create it.
double polis_var_value(const std::string& name);
// Number of entries in the constant table.
int polis_const_count();
// Built-in index by name, or -1.
int polis_find_builtin(const std::string& name);

// Nearest integer, ties to even (the language's rounding everywhere).
double round_even(double x);

}  // namespace nevo
