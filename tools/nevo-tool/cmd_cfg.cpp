// nevo-tool cfg dump FILE [--keep-blanks] [--sep C]: every entry the
// configuration reader finds, one JSON object per line.
#include <cstdio>
#include <cstring>
#include <string>

#include "base/asys.h"
#include "command.h"
#include "json_text.h"
#include "terrain/parser.h"

namespace {

// Prints each entry that nevo::ReadCfgText finds in a file as one JSON line, with the raw text and
// the typed readings of the value side by side. The file is read whole before parsing, and list
// turns the fixed-size number arrays into JSON arrays. Wrong arguments return 2, an unreadable
// file 1.
std::string list(const double* v, int n) {
  std::string out = "[";
  for (int i = 0; i < n; ++i) out += (i ? ", " : "") + host::json_number(v[i]);
  return out + "]";
}

int run(int argc, char** argv) {
  if (argc < 2 || std::strcmp(argv[0], "dump") != 0) {
    std::fprintf(stderr, "usage: nevo-tool cfg dump FILE [--keep-blanks] [--sep C]\n");
    return 2;
  }
  std::string file = argv[1];
  bool keep_blanks = false;
  char sep = '=';
  for (int i = 2; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--keep-blanks")) {
      keep_blanks = true;
    } else if (!std::strcmp(argv[i], "--sep") && i + 1 < argc && std::strlen(argv[i + 1]) == 1) {
      // Exactly one char can be the separator; a longer or empty one falls through to the unknown
      // option message.
      sep = argv[++i][0];
    } else {
      std::fprintf(stderr, "nevo-tool cfg dump: unknown option %s\n", argv[i]);
      return 2;
    }
  }
  std::string text;
  if (!nevo::read_whole_file(file, text)) {
    std::fprintf(stderr, "nevo-tool cfg dump: cannot read %s\n", file.c_str());
    return 1;
  }
  for (const auto& e : nevo::ReadCfgText(text, keep_blanks, sep)) {
    // list wants consecutive doubles, so the named members are copied into an array first.
    double triple[3] = {e.triple.x, e.triple.y, e.triple.z};
    // The strings behind the c_str() pointers are temporaries that live until this whole statement
    // ends, so they outlast the printf.
    std::printf("{\"name\": %s, \"value\": %s, \"line\": %s, \"int\": %d, \"flag\": %d, \"real\": %s, "
                "\"pair\": %s, \"quad\": %s, \"quint\": %s, \"triple\": %s}\n",
                host::json_string(e.name).c_str(), host::json_string(e.value).c_str(), host::json_string(e.line).c_str(), e.ival,
                e.flag ? 1 : 0, host::json_number(e.real).c_str(), list(e.pair, 2).c_str(), list(e.quad, 4).c_str(),
                list(e.quint, 5).c_str(), list(triple, 3).c_str());
  }
  return 0;
}

}  // namespace

NEVO_TOOL_COMMAND("cfg", "  cfg dump FILE [--keep-blanks] [--sep C]   entries of a configuration file as JSON lines",
                  run);
