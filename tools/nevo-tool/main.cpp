// nevo-tool: inspect and convert the engine's assets from the command line.
#include <cstdio>
#include <cstring>

#include "command.h"

namespace nevo_tool {

// Looks up the first argument in a table filled by static registrars and hands the rest to the
// matching group, whose return value becomes the exit status.
std::vector<command>& commands() {
  // Built on the first call, so a registrar in another source file can add to it whatever the
  // initialisation order.
  static std::vector<command> all;
  return all;
}

}  // namespace nevo_tool

namespace {

void print_usage(std::FILE* to) {
  std::fprintf(to, "usage: nevo-tool GROUP ARGS...\n");
  for (const auto& c : nevo_tool::commands()) std::fprintf(to, "%s\n", c.usage);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    print_usage(stderr);
    return 2;
  }
  if (!std::strcmp(argv[1], "help") || !std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h")) {
    print_usage(stdout);
    return 0;
  }
  // The first match wins; for `nevo-tool image a b`, run gets argc 2 and argv[0] "a".
  for (const auto& c : nevo_tool::commands())
    if (!std::strcmp(c.group, argv[1])) return c.run(argc - 2, argv + 2);
  std::fprintf(stderr, "nevo-tool: unknown %s '%s'\n", argv[1][0] == '-' ? "option" : "command group", argv[1]);
  print_usage(stderr);
  return 2;
}
