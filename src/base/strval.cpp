/*
 * Converts between numbers and text, and reads short number lists by locating separators and
 * converting the pieces between them. The list readers all go through parse_n, which collapses
 * blanks, finds separators with char_pos_n, cuts fields with piece and hands each to str_to_float.
 * Bad input raises no error: it becomes 0 or an empty string, so a caller cannot tell a faulty
 * number from a real zero.
 */
#include "base/strval.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>
#include <vector>

namespace nevo {

namespace {

bool matches(char t, char c) { return t == c || (c == ' ' && t == '\t'); }

// Number texts may come straight from a line of a file: line ends go too.
std::string_view trim_number(std::string_view s) {
  auto blank = [](char ch) { return ch == ' ' || ch == '\t' || ch == '\r' || ch == '\n'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

// Characters first..last (1-based, inclusive) of text; empty when last < first.
std::string_view piece(std::string_view text, int first, int last) {
  // Out-of-range positions are normal here: with sep[1] = 0 the first field asks for 1..-1 and
  // comes back empty, which str_to_float reads as 0.
  int len = int(text.size());
  if (first < 1) first = 1;
  if (last > len) last = len;
  if (last < first) return {};
  return text.substr(std::size_t(first - 1), std::size_t(last - first + 1));
}

// Splits text into n numbers by the separator rule shared by parse2..parse5.
template <std::size_t N>
std::array<double, N> parse_n(std::string_view raw, bool missing_is_end) {
  std::string text = collapse_char(raw, ' ');
  int len = int(text.size());
  std::array<int, N + 1> sep{};  // sep[k] for k = 1 .. N-1
  for (int k = 1; k < int(N); k++) {
    // Commas are tried first for each k, so "1, 2, 3" splits at positions 2 and 5; the blanks left
    // in the pieces are trimmed by str_to_float.
    int s = char_pos_n(text, ',', k);
    if (s == 0) s = char_pos_n(text, ' ', k);
    // Places a missing separator just past the end: "1,2" gives 2, 4, 4, 4, so the second field is
    // 3..3 and later ones start at 5 and are empty. The first separator stays 0, which puts a lone
    // "5" in the second place.
    if (s == 0 && missing_is_end && k >= 2) s = len + 1;
    sep[k] = s;
  }
  std::array<double, N> out{};
  out[0] = str_to_float(piece(text, 1, sep[1] - 1));
  for (int k = 1; k < int(N) - 1; k++) out[k] = str_to_float(piece(text, sep[k] + 1, sep[k + 1] - 1));
  out[N - 1] = str_to_float(piece(text, sep[N - 1] + 1, len));
  return out;
}

}  // namespace

int char_pos(std::string_view text, char c) { return char_pos_n(text, c, 1); }

int char_pos_n(std::string_view text, char c, int n) {
  if (n < 1) return 0;
  // The short circuit counts n down on matches only.
  for (std::size_t i = 0; i < text.size(); i++)
    if (matches(text[i], c) && --n == 0) return int(i + 1);
  return 0;
}

std::string pad_left(std::string_view text, int length, char c) {
  std::string r(text);
  if (length > int(r.size())) r.insert(0, std::size_t(length) - r.size(), c);
  return r;
}

std::string int_to_str(long long v) { return std::to_string(v); }

int str_to_int(std::string_view text) {
  std::string_view s = trim_number(text);
  // from_chars accepts a minus but no plus, so the plus is dropped here; "+-5" must then be
  // refused, or it would read as -5.
  if (!s.empty() && s.front() == '+') {
    s.remove_prefix(1);
    if (!s.empty() && s.front() == '-') return 0;
  }
  int v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // The end check rejects trailing text such as "12abc"; ec catches empty text and values outside
  // int.
  if (ec != std::errc() || end != s.data() + s.size()) return 0;
  return v;
}

std::string float_to_str(double x, int d) {
  if (d == -99) d = frac_digits(x);
  if (d < 0) d = 0;
  // The largest double has 309 digits before the point, so 400 extra characters cover them plus
  // sign and point.
  std::vector<char> buf(std::size_t(d) + 400);
  auto [end, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), x, std::chars_format::fixed, d);
  if (ec != std::errc()) return {};
  std::string r(buf.data(), end);
  // A negative value that rounds to zero prints without its sign.
  if (r.size() > 1 && r[0] == '-' && r.find_first_not_of("0.", 1) == std::string::npos) r.erase(0, 1);
  return r;
}

double str_to_float(std::string_view text) {
  std::string_view s = trim_number(text);
  std::string_view body = s;
  bool neg = false;
  if (!body.empty() && (body.front() == '+' || body.front() == '-')) {
    neg = body.front() == '-';
    body.remove_prefix(1);
  }
  // Digits or a point must lead: this also keeps out "inf" and "nan".
  if (body.empty() || !((body.front() >= '0' && body.front() <= '9') || body.front() == '.')) return 0;
  double v = 0;
  auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), v, std::chars_format::general);
  // Requires the whole body to be consumed, so "1.5x" gives 0, as does "1e999", which is out of
  // range.
  if (ec != std::errc() || end != body.data() + body.size() || !std::isfinite(v)) return 0;
  return neg ? -v : v;
}

double str_to_float(const char* text) { return text ? str_to_float(std::string_view(text)) : 0.0; }

std::string collapse_char(std::string_view text, char c) {
  std::string r;
  r.reserve(text.size());
  for (char ch : text)
    if (!(ch == c && !r.empty() && r.back() == c)) r.push_back(ch);
  return r;
}

std::array<double, 2> parse2(std::string_view text) { return parse_n<2>(text, false); }

vec3 parse3(std::string_view text) {
  auto v = parse_n<3>(text, false);
  return {v[0], v[1], v[2]};
}

std::array<double, 4> parse4(std::string_view text) { return parse_n<4>(text, false); }
std::array<double, 5> parse5(std::string_view text) { return parse_n<5>(text, true); }

std::string trim(std::string_view text) {
  std::size_t a = text.find_first_not_of(" \t");
  if (a == std::string_view::npos) return {};
  std::size_t b = text.find_last_not_of(" \t");
  return std::string(text.substr(a, b - a + 1));
}

std::string lower(std::string_view text) {
  std::string r(text);
  for (char& ch : r)
    if (ch >= 'A' && ch <= 'Z') ch = char(ch - 'A' + 'a');
  return r;
}

}  // namespace nevo
