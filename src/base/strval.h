// Number/text conversion and the number lists of the configuration readers.
// Positions are 1-based and 0 means "not found". Conversions use '.' as the
// decimal point whatever the C locale says.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "base/maths.h"

namespace nevo {

// Position of the first c in text; when c is a blank, a tab matches too.
int char_pos(std::string_view text, char c);
// Position of the n-th such character; 0 when there are fewer than n.
int char_pos_n(std::string_view text, char c, int n);
// c prepended until text has at least length characters.
std::string pad_left(std::string_view text, int length, char c);
// Decimal, with a leading '-' for negative values.
std::string int_to_str(long long v);
// Decimal with an optional sign, surrounding blanks ignored; 0 for text that
// is not a whole number in int range.
int str_to_int(std::string_view text);
// Fixed point with d decimals; d = -99 picks frac_digits(x) decimals.
std::string float_to_str(double x, int d);
// '.' decimal point and optional e/E exponent, surrounding blanks ignored;
// 0 for text that is not a finite number.
double str_to_float(std::string_view text);
// The same for a zero-terminated text; null gives 0.
double str_to_float(const char* text);
// Every run of consecutive c becomes a single c.
std::string collapse_char(std::string_view text, char c);
// Two to five numbers separated by commas or by blanks; missing ones are 0.
// NOTE: with fewer numbers than asked the places follow the separators found,
// not the order: parse2 reads "5" as (0, 5), parse5 reads "1,2" as (1, 2, 0, 0, 0).
std::array<double, 2> parse2(std::string_view text);
vec3 parse3(std::string_view text);
std::array<double, 4> parse4(std::string_view text);
std::array<double, 5> parse5(std::string_view text);
// Blanks and tabs removed at both ends.
std::string trim(std::string_view text);
// ASCII letters in lower case; other bytes unchanged.
std::string lower(std::string_view text);

}  // namespace nevo
