// The text configuration reader shared by the settings file and the terrain files.
#pragma once

#include <string>
#include <vector>

#include "base/maths.h"

namespace nevo {

// One configuration entry.
struct parserectyp {
  std::string name;   // key text (before the separator)
  std::string value;  // value text (after the separator)
  std::string line;   // the whole line as read
  int ival = 0;       // integer reading of the value
  bool flag = false;  // ival > 0
  double real = 0;    // real reading of the value
  double pair[2] = {};
  double quad[4] = {};
  double quint[5] = {};
  vec3 triple{};
};

// Reads every entry of a configuration file; an unreadable file gives an empty list.
std::vector<parserectyp> ReadCfg(const std::string& file, bool keep_blanks, char separator);

// The same on text already in memory (the file's whole contents).
std::vector<parserectyp> ReadCfgText(const std::string& text, bool keep_blanks, char separator);

}  // namespace nevo
