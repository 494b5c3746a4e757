// Command groups of nevo-tool register themselves here: one cmd_<group>.cpp each.
#pragma once

#include <vector>

namespace nevo_tool {

struct command {
  const char* group;                   // first argument, e.g. "image"
  const char* usage;                   // lines printed by `nevo-tool help`
  int (*run)(int argc, char** argv);   // arguments after the group name
};

std::vector<command>& commands();

struct registrar {
  registrar(const command& c) { commands().push_back(c); }
};

}  // namespace nevo_tool

#define NEVO_TOOL_CONCAT2(a, b) a##b
#define NEVO_TOOL_CONCAT(a, b) NEVO_TOOL_CONCAT2(a, b)
#define NEVO_TOOL_COMMAND(group, usage, run) \
  static nevo_tool::registrar NEVO_TOOL_CONCAT(tool_registrar_, __LINE__)({group, usage, run})
