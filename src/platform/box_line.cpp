/*
 * Turns a message box into a single line and appends such lines to a file that is opened and
 * closed for each one, so nothing stays buffered.
 */
#include "platform/box_line.h"

#include <cstdio>

namespace nevo::platform {

std::string box_line(const std::string& text, const std::string& caption) {
  std::string line = "[" + caption + "] " + text;
  for (char& c : line)
    if (c == '\r' || c == '\n') c = ' ';
  return line;
}

void box_record(const std::string& file, const std::string& line) {
  if (std::FILE* f = std::fopen(file.c_str(), "ab")) {
    std::fprintf(f, "%s\n", line.c_str());
    std::fclose(f);
  }
}

}  // namespace nevo::platform
