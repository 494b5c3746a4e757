/*
 * Gives tests a scratch folder, whole-file reading and writing, and a way to run shell commands
 * and inspect what they print. Running a command builds on the rest: its output goes to files in a
 * scratch folder, which are read back before the folder goes away. Results are plain strings, so
 * they outlive the files they came from.
 */
#include "support.h"

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

namespace fs = std::filesystem;

namespace testsupport {

temp_dir::temp_dir(const std::string& tag) {
  std::random_device rd;
  fs::path p = fs::temp_directory_path() / ("nevo-" + tag + "-" + std::to_string(rd()));
  fs::create_directories(p);
  path = p.string();
}

temp_dir::~temp_dir() {
  // The error code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ec;
  fs::remove_all(path, ec);
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void write_file(const std::string& path, const std::string& text) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream out(path, std::ios::binary);
  out << text;
}

int occurrences(const std::string& text, const std::string& what) {
  int n = 0;
  // Stepping over the whole match rules out overlaps: "aa" occurs once in "aaa".
  for (size_t p = 0; (p = text.find(what, p)) != std::string::npos; p += what.size()) ++n;
  return n;
}

std::string shell_quote(const std::string& s) {
  std::string q = "'";
  // A single quote cannot be escaped inside single quotes, so the text is closed, an escaped quote
  // added and the text reopened.
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

run_result run(const std::string& command, int timeout_seconds) {
  temp_dir tmp("run");
  std::string out = tmp / "out", err = tmp / "err";
  // timeout gives the command a process group of its own and signals the
  // whole group, so Wine's processes end with the program they run.
  std::string full = "timeout -k 5 " + std::to_string(timeout_seconds) + " sh -c " + shell_quote(command) + " >" +
                     out + " 2>" + err;
  int status = std::system(full.c_str());
  run_result r;
  r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  // timeout exits with 124 when the time ran out, and 137 (128 + 9) means that the kill signal was
  // needed.
  r.timed_out = r.exit_code == 124 || r.exit_code == 137;
  r.out = read_file(out);
  r.err = read_file(err);
  return r;
}

std::string last_line(const std::string& text) {
  std::size_t end = text.size();
  while (end > 0) {
    std::size_t start = text.rfind('\n', end - 1);
    start = start == std::string::npos ? 0 : start + 1;
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.find_first_not_of(" \t") != std::string::npos) return line;
    // Steps back onto the newline before this line, or ends the search at the start of the text.
    end = start == 0 ? 0 : start - 1;
  }
  return "";
}

}  // namespace testsupport
