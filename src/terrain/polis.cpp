/*
 * Compiles and runs a small postfix language that computes a number for a point in space.
 * CompileFn lexes the text into tokens that index shared tables, then turns them in order into
 * instructions; EvalFn runs these on a stack of its own. Instructions carry constants by value but
 * variables and built-ins by index, so programs that use either must be compiled again after
 * polis_unload. The tables are filled at first use by ready_tables. Errors in a program travel as
 * polis_error to the public functions, which hand them to report once the locks are released.
 */
#include "terrain/polis.h"

#include <array>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <unordered_map>

#include "base/failure.h"
#include "core/log.h"

namespace nevo {

namespace {

// A symbol's index in this table is its code; instructions use the same codes.
constexpr std::array<const char*, 30> symbol_table = {
    " ", ";", ",", ".", "=", ":", ":=", "^", "#", "$", "@", "[", "]", "(", ")",
    "'", "/", "//", ">", "<", ">=", "<=", "<>", "\\", "*", "+", "-", "++", "--", ".."};
// The position is the token's index, and the ops array in translate_locked follows the same order;
// change both together.
constexpr std::array<const char*, 11> keyword_table = {
    "nil", "div", "mod", "and", "or", "xor", "not", "shr", "shl", "true", "false"};

// Positions of "." and ")" in symbol_table. The lexer's symbol calls also use bare positions, so
// inserting a symbol in the middle shifts them.
constexpr int sym_dot = 3, sym_rparen = 14;
constexpr int builtin_capacity = 256;

// Shared by all programs and threads. Where locks nest they are taken in the order init_lock,
// compile_lock, var_lock, reg_lock; another order could deadlock with polis_unload.
struct polis_tables {
  std::mutex init_lock;
  std::atomic<bool> ready{false};

  // Guards the constant, identifier and string tables and serialises compilations.
  std::mutex compile_lock;
  // Entries are appended and stay put until polis_unload, so an index held by a token keeps its
  // meaning until then.
  std::vector<tabltyp> consts;
  std::unordered_map<double, int> const_index;
  std::vector<tabltyp> idents;
  std::unordered_map<std::string, int> ident_index;
  std::vector<tabltyp> strings;
  std::unordered_map<std::string, int> string_index;

  // Variables are read and written by the worker and the render thread.
  std::mutex var_lock;
  // One set for all programs: two programs that use the same name share the variable.
  std::vector<vartyp> vars;
  std::unordered_map<std::string, int> var_index;

  // Fixed capacity so that an evaluation can read an entry without a lock
  // while another thread registers: entries below the published count never move.
  std::mutex reg_lock;
  std::array<intftyp, builtin_capacity> builtins;
  // Published count. An entry is filled before the count passes it, so readers may use the indexes
  // below it.
  std::atomic<int> nbuiltins{0};
};

// A local static is built on the first call, safely across threads, so code that runs during
// static initialisation can use it too.
polis_tables& tables() {
  static polis_tables t;
  return t;
}

void default_fail(int, const std::string& line);
std::atomic<polis_fail_fn> fail_handler{&default_fail};

// Puts the line on the console and in the log before stopping, so the message is out by the time
// fatal_stop runs.
void default_fail(int, const std::string& line) {
  std::fprintf(stdout, "%s\n", line.c_str());
  std::fflush(stdout);
  log_error("polis", line);
  fatal_stop(999, "Terrain function: " + line);
}

// Carried out of the lexer, translator and machine, so that every lock is
// released before the failure is reported.
struct polis_error {
  int code;
  int line;
  int col;
  std::string message;
};

// Formats "Error(code):line:col:message", with lines counted from 0. A handler may return;
// raise_failure then ends the call, so the caller never gets a result from a failed program.
[[noreturn]] void report(const polis_error& e) {
  std::string line = "Error(" + std::to_string(e.code) + "):" + std::to_string(e.line) + ":" +
                     std::to_string(e.col) + ":" + e.message;
  fail_handler.load()(e.code, line);
  raise_failure(line, e.code);
}

// --- arithmetic built-ins (argument 0 is the last one written) ---

double bi_sin(noirec&, const vec3&, int, const double* a) { return std::sin(a[0]); }
double bi_cos(noirec&, const vec3&, int, const double* a) { return std::cos(a[0]); }
double bi_sqrt(noirec&, const vec3&, int, const double* a) { return std::sqrt(a[0]); }
double bi_sqr(noirec&, const vec3&, int, const double* a) { return a[0] * a[0]; }
double bi_tan(noirec&, const vec3&, int, const double* a) { return std::tan(a[0]); }
double bi_ln(noirec&, const vec3&, int, const double* a) { return std::log(a[0]); }
// "e b pow" is b to the power e; a base that is not positive gives 1.
double bi_pow(noirec&, const vec3&, int, const double* a) {
  // a[0] is the base and a[1] the exponent: "3 2 pow" is 2 to the power 3, about 8. The test keeps
  // the logarithm away from zero and negative bases.
  if (a[0] <= 0) return 1;
  return std::exp(a[1] * std::log(a[0]));
}
double bi_round(noirec&, const vec3&, int, const double* a) { return round_even(a[0]); }
double bi_trunc(noirec&, const vec3&, int, const double* a) { return std::trunc(a[0]); }
double bi_max2(noirec&, const vec3&, int, const double* a) { return a[1] > a[0] ? a[1] : a[0]; }
double bi_max3(noirec&, const vec3&, int, const double* a) {
  double m = a[2];
  if (a[1] > m) m = a[1];
  if (a[0] > m) m = a[0];
  return m;
}
double bi_min2(noirec&, const vec3&, int, const double* a) { return a[1] < a[0] ? a[1] : a[0]; }
double bi_min3(noirec&, const vec3&, int, const double* a) {
  double m = a[2];
  if (a[1] < m) m = a[1];
  if (a[0] < m) m = a[0];
  return m;
}
// Lagrange polynomial through (x_i, y_i), x_i = a[2i+1], y_i = a[2i+2], at X = a[0].
double bi_curv(noirec&, const vec3&, int n, const double* a) {
  // n counts X and two values per point, so 5 means two points. "30 100 10 0 50 5 curv" puts a
  // line through (0, 10) and (100, 30) and reads it at 50: 10 * 0.5 + 30 * 0.5 = 20. The x_i must
  // differ, or the product divides by zero.
  const int m = (n - 1) / 2;
  const double x = a[0];
  double sum = 0;
  for (int i = 0; i < m; ++i) {
    const double xi = a[2 * i + 1];
    double term = a[2 * i + 2];
    for (int j = 0; j < m; ++j)
      if (j != i) term *= (x - a[2 * j + 1]) / (xi - a[2 * j + 1]);
    sum += term;
  }
  return sum;
}
// "hi lo x trim".
double bi_trim(noirec&, const vec3&, int, const double* a) {
  // "10 0 15 trim" has hi = 10, lo = 0 and x = 15, and gives 10.
  const double hi = a[2], lo = a[1], x = a[0];
  if (x < lo) return lo;
  if (x > hi) return hi;
  return x;
}
// As trim, but values above hi are mirrored at hi.
double bi_trimz(noirec&, const vec3&, int, const double* a) {
  const double hi = a[2], lo = a[1], x = a[0];
  if (x < lo) return lo;
  // "10 0 15 trimz" gives 2 * 10 - 15 = 5. The mirrored value is not compared with lo again.
  if (x > hi) return 2 * hi - x;
  return x;
}

// Call with reg_lock held, which makes this the single writer. Names are not checked for
// duplicates; find_builtin returns the first match, so a later entry of the same name is not found
// by name.
void register_locked(polis_tables& t, const std::string& name, int argc, polis_proc proc) {
  const int n = t.nbuiltins.load(std::memory_order_relaxed);
  if (n >= builtin_capacity) raise_failure("Too many built-in functions (" + name + ")", 0);
  t.builtins[n] = intftyp{name, proc, argc};
  // Stored after the entry is complete. The release pairs with the acquire loads in find_builtin
  // and the machine, which read entries without a lock.
  t.nbuiltins.store(n + 1, std::memory_order_release);
}

// Call with init_lock held. The number given for each function must cover the arguments its code
// reads; -1 means that the program writes the count as the last value before the name.
void fill_tables(polis_tables& t) {
  // Vector and index must agree: 0 is entry 0 and 1 is entry 1, so polis_const_count starts at 2.
  t.consts = {{0, "0"}, {1, "1"}};
  t.const_index = {{0.0, 0}, {1.0, 1}};
  std::lock_guard<std::mutex> reg(t.reg_lock);
  t.nbuiltins.store(0);
  register_locked(t, "sin", 1, bi_sin);
  register_locked(t, "cos", 1, bi_cos);
  register_locked(t, "sqrt", 1, bi_sqrt);
  register_locked(t, "sqr", 1, bi_sqr);
  register_locked(t, "tan", 1, bi_tan);
  register_locked(t, "ln", 1, bi_ln);
  register_locked(t, "pow", 2, bi_pow);
  register_locked(t, "round", 1, bi_round);
  register_locked(t, "trunc", 1, bi_trunc);
  register_locked(t, "max2", 2, bi_max2);
  register_locked(t, "max3", 3, bi_max3);
  register_locked(t, "min2", 2, bi_min2);
  register_locked(t, "min3", 3, bi_min3);
  register_locked(t, "curv", -1, bi_curv);
  register_locked(t, "trim", 3, bi_trim);
  register_locked(t, "trimz", 3, bi_trimz);
}

// Public functions that need the tables get them here. The first load avoids the lock once the
// tables are filled; the second, under the lock, stops a thread that waited from filling them
// again. After polis_unload the next call fills them anew.
polis_tables& ready_tables() {
  polis_tables& t = tables();
  if (!t.ready.load(std::memory_order_acquire)) {
    std::lock_guard<std::mutex> g(t.init_lock);
    if (!t.ready.load(std::memory_order_relaxed)) {
      fill_tables(t);
      t.ready.store(true, std::memory_order_release);
    }
  }
  return t;
}

// --- lexer ---

bool is_letter(int c) {
  // The double quote counts as a letter, so a word in double quotes becomes an identifier that
  // includes them.
  return c == '"' || (c >= 'A' && c <= 'Z') || c == '_' || (c >= 'a' && c <= 'z');
}
bool is_digit(int c) { return c >= '0' && c <= '9'; }
// Gives -1 for the end mark as well, which ends the digit loop at the end of the text.
int hex_value(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}
// Characters are read as unsigned, 0 to 255, so -1 cannot be mistaken for one.
constexpr int end_mark = -1;

struct lexer {
  // Keeps references: tables and source must outlive the lexer, and compile_lock must be held
  // while it runs, since it adds to the tables.
  lexer(polis_tables& tt, const std::string& s) : t(tt), src(s) {}

  polis_tables& t;
  const std::string& src;
  std::size_t pos = 0;
  int line = 0;  // 0-based
  int col = 0;   // characters read on the current line
  std::vector<toktyp> toks;

  // Tab, CR and LF read as a blank; the end of the text as the end mark.
  int get() {
    if (pos >= src.size()) return end_mark;
    const int c = static_cast<unsigned char>(src[pos++]);
    // The line count moves on here alone, so whatever skips text must do it through get, or later
    // error positions are off.
    if (c == '\n') {
      ++line;
      col = 0;
      return ' ';
    }
    ++col;
    return (c == '\t' || c == '\r') ? ' ' : c;
  }
  int peek() const {
    if (pos >= src.size()) return end_mark;
    const int c = static_cast<unsigned char>(src[pos]);
    return (c == '\t' || c == '\r' || c == '\n') ? ' ' : c;
  }

  void emit(int kind, int index, int tl, int tc) { toks.push_back({kind, index, tl, tc}); }

  int add_const(double v) {
    if (v == 0) v = 0;  // -0 and 0 are one entry
    auto it = t.const_index.find(v);
    if (it != t.const_index.end()) return it->second;
    const int idx = static_cast<int>(t.consts.size());
    char buf[40];
    // 17 significant digits are enough to read the same double back, and the longest such text
    // fits in the buffer.
    std::snprintf(buf, sizeof buf, "%.17g", v);
    t.consts.push_back({v, buf});
    t.const_index.emplace(v, idx);
    return idx;
  }

  // Equal texts share one entry. Serves both identifiers and strings, whose numeric field stays 0.
  static int add_text(std::vector<tabltyp>& table, std::unordered_map<std::string, int>& index,
                      const std::string& text) {
    auto it = index.find(text);
    if (it != index.end()) return it->second;
    const int idx = static_cast<int>(table.size());
    table.push_back({0, text});
    index.emplace(text, idx);
    return idx;
  }

  // A '+' or '-' before a digit signs a number only after a symbol other than ")".
  // At the very start of the text it signs the number too: as an operator it
  // could only fail for want of operands.
  bool sign_allowed() const {
    if (toks.empty()) return true;
    // In "x 5 -3 *" the minus follows a number, so it is an operator and the program means (x - 5)
    // * 3. In "x 5 * -3 +" it follows a symbol and makes the constant -3.
    return toks.back().kind == tok_symbol && toks.back().index != sym_rparen;
  }

  // The caller has already read the first digit. There is no exponent form: "1e5" is the number 1
  // followed by the identifier e5.
  void number(double sign, int first, int tl, int tc) {
    double v = first - '0';
    while (is_digit(peek())) v = 10 * v + (get() - '0');
    bool real = false;
    if (peek() == '.') {
      get();
      real = true;
      double scale = 1;
      while (is_digit(peek())) {
        // Each decimal goes in at its own scale: 2.25 is 2 + 2/10 + 5/100.
        scale *= 10;
        v += (get() - '0') / scale;
      }
    }
    emit(tok_number, add_const(real ? sign * v : sign * round_even(v)), tl, tc);
  }

  void symbol(int code, int tl, int tc) { emit(tok_symbol, code, tl, tc); }

  [[noreturn]] void fail(int code, int column, const std::string& msg) {
    throw polis_error{code, line, column, msg};
  }

  // Each pass reads one token or skips one comment. Two-character symbols are recognised by
  // peeking, so a character that does not belong stays for the next pass.
  void run() {
    for (;;) {
      int c = get();
      while (c == ' ') c = get();
      if (c == end_mark) return;
      // Position of the token's first character. get has already counted it, so the first column
      // is 1.
      const int tl = line, tc = col;
      if (is_letter(c)) {
        std::string text(1, static_cast<char>(c));
        while (is_letter(peek()) || is_digit(peek())) text += static_cast<char>(get());
        // Keywords match in lower case only, and they do not enter the identifier table.
        int kw = -1;
        for (std::size_t k = 0; k < keyword_table.size(); ++k)
          if (text == keyword_table[k]) kw = static_cast<int>(k);
        if (kw >= 0)
          emit(tok_keyword, kw, tl, tc);
        else
          emit(tok_ident, add_text(t.idents, t.ident_index, text), tl, tc);
      } else if (is_digit(c)) {
        number(1, c, tl, tc);
      } else if (c == '$') {
        // "$1F" gives 31. A "$" without hex digits after it gives 0.
        double v = 0;
        while (hex_value(peek()) >= 0) v = 16 * v + hex_value(get());
        emit(tok_number, add_const(v), tl, tc);
      } else if (c == '{') {
        // "{$word arg}" directives carry nothing we use: read like a comment.
        for (;;) {
          const int d = get();
          if (d == end_mark) fail(polis_err_unclosed, col, "Comment not closed.");
          // Comments do not nest: the first closing brace ends them.
          if (d == '}') break;
        }
      } else if (c == '\'') {
        std::string text;
        for (;;) {
          const int d = get();
          if (d == end_mark) fail(polis_err_unclosed, col, "String not closed.");
          if (d == '\'') {
            // A doubled quote stands for one quote inside the string: 'a''b' is a'b. A single one
            // ends it.
            if (peek() != '\'') break;
            get();
          }
          text += static_cast<char>(d);
        }
        emit(tok_string, add_text(t.strings, t.string_index, text), tl, tc);
      } else if (c == ':') {
        if (peek() == '=') {
          get();
          symbol(6, tl, tc);
        } else {
          symbol(5, tl, tc);
        }
      } else if (c == '/') {
        // The loop tests the raw character because peek shows a line feed as a blank. It stops
        // before the line feed, which get then counts as a new line.
        if (peek() == '/') {
          while (pos < src.size() && src[pos] != '\n') get();
        } else {
          symbol(16, tl, tc);
        }
      } else if (c == '<') {
        if (peek() == '>') {
          get();
          symbol(22, tl, tc);
        } else if (peek() == '=') {
          get();
          symbol(21, tl, tc);
        } else {
          symbol(19, tl, tc);
        }
      } else if (c == '>') {
        if (peek() == '=') {
          get();
          symbol(20, tl, tc);
        } else {
          symbol(18, tl, tc);
        }
      } else if (c == '+' || c == '-') {
        const bool plus = c == '+';
        // Tested before the sign, so "--3" is the symbol "--" followed by 3.
        if (peek() == c) {
          get();
          symbol(plus ? 27 : 28, tl, tc);
        } else if (is_digit(peek()) && sign_allowed()) {
          number(plus ? 1 : -1, get(), tl, tc);
        } else {
          symbol(plus ? 25 : 26, tl, tc);
        }
      } else if (c == '.') {
        if (peek() == '.') {
          get();
          symbol(29, tl, tc);
        } else {
          symbol(sym_dot, tl, tc);
        }
      } else {
        int code = -1;
        // Looks among the one-character symbols only. Those with a branch of their own above do
        // not get this far.
        for (std::size_t k = 0; k < symbol_table.size(); ++k)
          if (symbol_table[k][1] == 0 && symbol_table[k][0] == static_cast<char>(c))
            code = static_cast<int>(k);
        if (code < 0)
          fail(polis_err_symbol, col - 1,
               std::string("Undefined symbol \"") + static_cast<char>(c) + "\"");
        symbol(code, tl, tc);
      }
    }
  }
};

// Call with compile_lock held.
std::vector<toktyp> lex_locked(polis_tables& t, const std::string& source) {
  lexer lx(t, source);
  lx.run();
  return std::move(lx.toks);
}

int find_builtin(polis_tables& t, const std::string& name) {
  // Everything below this count is complete, so the search needs no lock.
  const int n = t.nbuiltins.load(std::memory_order_acquire);
  for (int i = 0; i < n; ++i)
    if (t.builtins[i].name == name) return i;
  return -1;
}

// A name seen for the first time becomes a variable with value 0, so reading it before an
// assignment gives 0. Called under compile_lock, hence the lock order compile_lock, then var_lock.
int variable_index(polis_tables& t, const std::string& name) {
  std::lock_guard<std::mutex> g(t.var_lock);
  auto it = t.var_index.find(name);
  if (it != t.var_index.end()) return it->second;
  const int idx = static_cast<int>(t.vars.size());
  t.vars.push_back({name, 0});
  t.var_index.emplace(name, idx);
  return idx;
}

// Call with compile_lock held, as tokens are looked up in the shared tables. The source is already
// in postfix order, so each token gives at most one instruction and nothing is rearranged. Line
// and column go along for errors during evaluation.
std::vector<codtyp> translate_locked(polis_tables& t, const std::vector<toktyp>& toks) {
  std::vector<codtyp> code;
  code.reserve(toks.size());
  for (const toktyp& tk : toks) {
    codtyp c;
    c.line = tk.line;
    c.col = tk.col;
    switch (tk.kind) {
      case tok_keyword: {
        // In keyword_table order; -1 marks the keywords refused here: nil, div, mod, true and
        // false.
        static constexpr int ops[11] = {-1, -1, -1, op_and, op_or, op_xor, op_not, op_shr, op_shl, -1, -1};
        if (ops[tk.index] < 0)
          throw polis_error{polis_err_keyword, tk.line, tk.col,
                            std::string("Unknown keyword \"") + keyword_table[tk.index] + "\""};
        c.kind = cod_op;
        c.index = ops[tk.index];
        break;
      }
      case tok_symbol:
        // A full stop ends the program. Text after it gives no instructions, but it has already
        // been lexed, so an unclosed comment there still fails.
        if (tk.index == sym_dot) return code;
        // Passing here does not mean that the machine can run the operator: it carries out
        // assignment, the four arithmetic operators and negation, and reports the others when it
        // reaches them.
        switch (tk.index) {
          case op_eq: case op_assign: case op_div: case op_gt: case op_lt: case op_ge:
          case op_le: case op_ne: case op_mul: case op_add: case op_sub: case op_inc:
          case op_neg:
            c.kind = cod_op;
            c.index = tk.index;
            break;
          default:
            throw polis_error{polis_err_badsym, tk.line, tk.col,
                              std::string("Unknown symbol \"") + symbol_table[tk.index] + "\""};
        }
        break;
      case tok_number:
        c.kind = cod_const;
        // Copied, so evaluation does not need the constant table or its lock.
        c.value = t.consts[tk.index].value;
        break;
      case tok_ident: {
        c.name = t.idents[tk.index].text;
        // Built-ins win over variables. The choice is made now: registering a function later does
        // not change programs already compiled with that name as a variable.
        const int bi = find_builtin(t, c.name);
        if (bi >= 0) {
          c.kind = cod_call;
          c.index = bi;
        } else {
          c.kind = cod_var;
          c.index = variable_index(t, c.name);
        }
        break;
      }
      default:  // strings give no instruction
        continue;
    }
    code.push_back(std::move(c));
  }
  return code;
}

// Name for error messages. Keyword operators are named here because symbol_table does not list
// them.
const char* operator_text(int code) {
  switch (code) {
    case op_and: return "and";
    case op_or: return "or";
    case op_xor: return "xor";
    case op_shr: return "shr";
    case op_shl: return "shl";
    case op_not: return "not";
    default:
      return code >= 0 && code < static_cast<int>(symbol_table.size()) ? symbol_table[code] : "?";
  }
}

// One stack entry: a value, or (var >= 0) a reference to a variable.
struct slot {
  double v;
  // A variable is read when it is used, not when it is pushed: "x x 5 := +" gives 10, since the
  // first x is read after the assignment. The reference also tells the assignment where to write.
  int var;
};

// State of one evaluation. EvalFn makes a new one per call, so threads can evaluate the same
// program at once and share only the variables and built-ins.
struct machine {
  explicit machine(polis_tables& tt) : t(tt) {}  // leaves the stack uninitialised: nothing is read before it is pushed

  polis_tables& t;
  slot st[polis_stack_size];
  int top = 0;
  // The current instruction, which gives errors their position; null before the first one.
  const codtyp* at = nullptr;

  [[noreturn]] void fail(int code, const std::string& msg) {
    throw polis_error{code, at ? at->line : 0, at ? at->col : 0, msg};
  }

  // Locks for this one read, so another thread may change the variable between two reads in the
  // same program.
  double read_var(int idx) {
    std::lock_guard<std::mutex> g(t.var_lock);
    if (idx < 0 || idx >= static_cast<int>(t.vars.size())) return stale();
    return t.vars[idx].value;
  }
  void write_var(int idx, double v) {
    std::lock_guard<std::mutex> g(t.var_lock);
    if (idx < 0 || idx >= static_cast<int>(t.vars.size())) stale();
    t.vars[idx].value = v;
  }
  // Declared with a result so that read_var can return it; it always throws. Reached when an index
  // lies beyond the present tables.
  [[noreturn]] double stale() {
    throw polis_error{polis_err_stale, at ? at->line : 0, at ? at->col : 0,
                      "Program compiled before the tables were emptied"};
  }

  void push(double v, int var) {
    if (top >= polis_stack_size) fail(polis_err_overflow, "Stack overflow");
    st[top++] = {v, var};
  }
  double value(const slot& s) { return s.var < 0 ? s.v : read_var(s.var); }
  double take() {
    if (top <= 0) fail(polis_err_underflow, "Stack underflow");
    return value(st[--top]);
  }

  // The stack carries over from one instruction to the next, and operators and calls replace their
  // operands with their result.
  double run(noirec& rec, const vec3& p, const std::vector<codtyp>& code) {
    double args[polis_stack_size];
    for (const codtyp& c : code) {
      at = &c;
      switch (c.kind) {
        case cod_const:
          push(c.value, -1);
          break;
        case cod_var:
          push(0, c.index);
          break;
        case cod_op:
          switch (c.index) {
            case op_assign: {
              const double v = take();
              if (top <= 0) fail(polis_err_underflow, "Stack underflow");
              // The target is read but not popped, so assignments chain: "x y 3 := :=" sets y to
              // 3, leaves y on the stack and then sets x to its value.
              const slot target = st[top - 1];
              if (target.var < 0) fail(polis_err_assign, "Assignment to a value that is not a variable");
              write_var(target.var, v);
              break;
            }
            case op_add: { const double b = take(), a = take(); push(a + b, -1); break; }
            // The first take gives the right-hand operand: "10 4 -" is 6. Declarators run from
            // left to right, so b must stay in front of a, here and in the division.
            case op_sub: { const double b = take(), a = take(); push(a - b, -1); break; }
            case op_mul: { const double b = take(), a = take(); push(a * b, -1); break; }
            case op_div: { const double b = take(), a = take(); push(a / b, -1); break; }
            case op_neg: push(-take(), -1); break;
            default:
              fail(polis_err_operator,
                   std::string("Operator \"") + operator_text(c.index) + "\" is not supported");
          }
          break;
        case cod_call: {
          if (c.index < 0 || c.index >= t.nbuiltins.load(std::memory_order_acquire)) stale();
          const intftyp& f = t.builtins[c.index];
          int n = f.argc;
          if (n < 0) {
            // The count is popped before the arguments, so it is not one of them. The negated
            // range test also refuses NaN, which must not reach the cast.
            const double r = round_even(take());
            if (!(r >= 0 && r <= polis_stack_size - 1))
              fail(polis_err_argcount, "Argument count out of range in " + f.name);
            n = static_cast<int>(r);
          }
          if (n > polis_stack_size - 1) fail(polis_err_argcount, "Argument count out of range in " + f.name);
          if (n > top) fail(polis_err_underflow, "Stack underflow");
          // args[0] is the top of the stack, the value written last. Variables are turned into
          // values here, so a built-in sees plain numbers.
          for (int i = 0; i < n; ++i) args[i] = value(st[top - 1 - i]);
          top -= n;
          // No lock of this file is held during the call, so a slow built-in does not hold up
          // other threads.
          push(f.proc(rec, p, n, args), -1);
          break;
        }
        default:
          fail(polis_err_operator, "Unknown instruction");
      }
    }
    // The top entry is the result and anything below it is ignored. An empty stack gives 0.
    return top > 0 ? value(st[top - 1]) : 0;
  }
};

}  // namespace

double round_even(double x) {
  const double f = std::floor(x);
  const double d = x - f;
  if (d > 0.5) return f + 1;
  if (d < 0.5) return f;
  return std::fmod(f, 2.0) == 0 ? f : f + 1;
}

polis_fail_fn set_polis_fail_handler(polis_fail_fn fn) {
  // Null brings back the default handler. The previous one is returned so that a caller can
  // restore it.
  return fail_handler.exchange(fn ? fn : &default_fail);
}

// Optional, since the tables also fill at first use; calling it early moves that work to start-up.
void init_polis() { ready_tables(); }

// Takes all four locks, so it waits for running compilations and registrations. Later use refills
// the constants and the arithmetic built-ins only; functions added through RegFn must be
// registered again.
void polis_unload() {
  polis_tables& t = tables();
  std::lock_guard<std::mutex> g(t.init_lock);
  std::lock_guard<std::mutex> c(t.compile_lock);
  std::lock_guard<std::mutex> v(t.var_lock);
  std::lock_guard<std::mutex> r(t.reg_lock);
  t.consts.clear();
  t.const_index.clear();
  t.idents.clear();
  t.ident_index.clear();
  t.strings.clear();
  t.string_index.clear();
  t.vars.clear();
  t.var_index.clear();
  t.nbuiltins.store(0);
  t.ready.store(false, std::memory_order_release);
}

// The tokens' indexes refer to the shared tables and lose their meaning after polis_unload.
std::vector<toktyp> polis_lex(const std::string& source) {
  polis_tables& t = ready_tables();
  try {
    std::lock_guard<std::mutex> g(t.compile_lock);
    return lex_locked(t, source);
  } catch (const polis_error& e) {
    report(e);
  }
}

std::vector<codtyp> CompileFn(const std::string& source) {
  polis_tables& t = ready_tables();
  try {
    // One lock spans both steps, because the tokens index tables that polis_unload could otherwise
    // empty in between.
    std::lock_guard<std::mutex> g(t.compile_lock);
    return translate_locked(t, lex_locked(t, source));
  } catch (const polis_error& e) {
    report(e);
  }
}

double EvalFn(noirec& rec, const vec3& p, const std::vector<codtyp>& code) {
  if (code.empty()) return 0;
  // A program that is one constant is answered without touching the tables or a lock.
  if (code.size() == 1 && code[0].kind == cod_const) return code[0].value;
  polis_tables& t = ready_tables();
  try {
    machine m(t);
    return m.run(rec, p, code);
  } catch (const polis_error& e) {
    report(e);
  }
}

// Running out of room is raised directly and does not go through the failure handler.
void RegFn(const std::string& name, int argc, polis_proc proc) {
  polis_tables& t = ready_tables();
  std::lock_guard<std::mutex> g(t.reg_lock);
  register_locked(t, name, argc, proc);
}

double polis_var_value(const std::string& name) {
  polis_tables& t = ready_tables();
  std::lock_guard<std::mutex> g(t.var_lock);
  auto it = t.var_index.find(name);
  // An unknown name gives 0 and, unlike compiling it, does not create the variable.
  return it == t.var_index.end() ? 0 : t.vars[it->second].value;
}

int polis_const_count() {
  polis_tables& t = ready_tables();
  std::lock_guard<std::mutex> g(t.compile_lock);
  return static_cast<int>(t.consts.size());
}

// Gives -1 when there is no such function.
int polis_find_builtin(const std::string& name) { return find_builtin(ready_tables(), name); }

}  // namespace nevo
