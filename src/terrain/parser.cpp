#include "terrain/parser.h"

#include <climits>
#include <cstdint>
#include <sstream>

#include "base/asys.h"
#include "base/strval.h"
#include "platform/platform.h"

namespace nevo {

namespace {

constexpr size_t max_line = 250;

bool is_blank(char c) { return c == ' ' || c == '\t'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

int hex_value(char c) {
  if (is_digit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A whole integer: optional sign, then decimal digits or "$"/"0x" and hex
// digits, and nothing else. False when anything is left over or it overflows.
bool whole_integer(const std::string& s, int& out) {
  size_t i = 0;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  int base = 10;
  if (i < s.size() && s[i] == '$') {
    base = 16;
    ++i;
  } else if (i + 1 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
    base = 16;
    i += 2;
  }
  if (i >= s.size()) return false;
  std::int64_t v = 0;
  for (; i < s.size(); ++i) {
    int d = base == 16 ? hex_value(s[i]) : (is_digit(s[i]) ? s[i] - '0' : -1);
    if (d < 0) return false;
    v = v * base + d;
    if (v > std::int64_t(UINT32_MAX)) return false;
  }
  if (negative) v = -v;
  // Hexadecimal words above INT_MAX keep their bit pattern, as 32-bit readers do.
  if (v > INT_MAX && base != 16) return false;
  if (v < INT_MIN) return false;
  out = static_cast<int>(static_cast<std::uint32_t>(v));
  return true;
}

// The digits at the start of the value (after a sign), without the sign.
int leading_digits(const std::string& s) {
  size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  std::int64_t v = 0;
  for (; i < s.size() && is_digit(s[i]); ++i) v = std::min<std::int64_t>(v * 10 + (s[i] - '0'), INT_MAX);
  return static_cast<int>(v);
}

// Splits the text into lines at line feeds, drops carriage returns and cuts
// lines longer than max_line, the rest of such a line becoming the next line.
std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::string cur;
  auto flush = [&] {
    lines.push_back(cur);
    cur.clear();
  };
  for (char c : text) {
    if (c == '\n') {
      flush();
      continue;
    }
    if (c == '\r') continue;
    if (cur.size() == max_line) flush();
    cur += c;
  }
  if (!cur.empty()) flush();
  return lines;
}

void read_numbers(parserectyp& e) {
  const std::string& v = e.value;
  if (v.empty() || !(v[0] == '+' || v[0] == '-' || is_digit(v[0]))) return;

  if (!whole_integer(v, e.ival)) e.ival = leading_digits(v);
  e.flag = e.ival > 0;
  bool marked_real = v.find('.') != std::string::npos || v.find('e') != std::string::npos;
  e.real = marked_real ? str_to_float(v) : e.ival;

  std::string collapsed = collapse_char(v, ' ');
  int separators = 0;
  for (char c : collapsed)
    if (c == ',' || is_blank(c)) ++separators;
  if (separators >= 1) {
    auto p = parse2(collapsed);
    e.pair[0] = p[0];
    e.pair[1] = p[1];
  }
  if (separators >= 2) e.triple = parse3(collapsed);
  if (separators >= 3) {
    auto q = parse4(collapsed);
    for (int i = 0; i < 4; ++i) e.quad[i] = q[i];
  }
  if (separators >= 4) {
    auto q = parse5(collapsed);
    for (int i = 0; i < 5; ++i) e.quint[i] = q[i];
  }
}

}  // namespace

std::vector<parserectyp> ReadCfgText(const std::string& text, bool keep_blanks, char separator) {
  std::vector<parserectyp> entries;
  bool in_comment = false;  // a brace comment stays open across lines

  for (const std::string& line : split_lines(text)) {
    if (line.size() <= 2 || line.rfind("//", 0) == 0 || line[0] == ';') continue;

    parserectyp e;
    e.line = line;
    enum { in_name, in_value, after_value } phase = in_name;
    for (size_t i = 0; i < line.size(); ++i) {
      char c = line[i];
      if (in_comment) {
        if (c == '}') in_comment = false;
        continue;
      }
      if (c == '{') {
        in_comment = true;
        continue;
      }
      switch (phase) {
        case in_name:
          if (c == separator)
            phase = in_value;
          else if (c == '\t' || (c == ' ' && !keep_blanks))
            ;
          else
            e.name += c;
          break;
        case in_value:
          if (c == ';' || (c == '/' && i + 1 < line.size() && line[i + 1] == '/'))
            phase = after_value;
          else if (is_blank(c) && (e.value.empty() || !keep_blanks))
            ;
          else
            e.value += c;
          break;
        case after_value:
          break;
      }
    }
    // An entry only when "comment still open" and "ends in a brace" agree: a
    // line that is one whole brace comment, or ends by closing one, is skipped.
    bool ends_in_brace = line.back() == '{' || line.back() == '}';
    if (in_comment != ends_in_brace) continue;

    read_numbers(e);
    entries.push_back(std::move(e));
  }
  return entries;
}

std::vector<parserectyp> ReadCfg(const std::string& file, bool keep_blanks, char separator) {
  // A folder of that name, or a file that cannot be read, counts as no file.
  std::string text;
  if (!read_whole_file(platform::resolve_path(file), text)) return {};
  return ReadCfgText(text, keep_blanks, separator);
}

}  // namespace nevo
