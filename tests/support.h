// Small helpers shared by the test programs: temporary folders, files and
// running child processes.
#pragma once

#include <string>

namespace testsupport {

// A fresh empty folder under the system's temporary folder, removed at exit
// of the scope.
struct temp_dir {
  std::string path;
  explicit temp_dir(const std::string& tag);
  ~temp_dir();
  std::string operator/(const std::string& name) const { return path + "/" + name; }
};

std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& text);

// Runs a shell command; its standard output and error are captured. Past
// the time limit the command and every process it started are ended.
struct run_result {
  int exit_code = -1;
  bool timed_out = false;
  std::string out, err;
};
run_result run(const std::string& command, int timeout_seconds = 300);

// The last line of a text that holds more than white space ("" when none).
std::string last_line(const std::string& text);

// How many times what occurs in text (without overlaps).
int occurrences(const std::string& text, const std::string& what);

// Quotes a text for the shell.
std::string shell_quote(const std::string& s);

}  // namespace testsupport
