// Fuzz target: the ".msh" reader on arbitrary text. Whatever it accepts must be
// safe to draw: every index inside its group, counts that match the arrays.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "assets/grph.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  nevo::typmsh mesh;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  // Texture names resolve under a folder that does not exist: no image is ever opened.
  if (!nevo::rdmsh_mem(mesh, text, "fuzz.msh", "/nonexistent-nevo-fuzz/")) {
    if (mesh.loaded || !mesh.grps.empty()) std::abort();  // a failed read leaves the record alone
    return 0;
  }
  if (!mesh.loaded || mesh.grp_count < 0 || static_cast<std::size_t>(mesh.grp_count) != mesh.grps.size()) std::abort();
  if (mesh.tex_count < 0 || static_cast<std::size_t>(mesh.tex_count) != mesh.tex_names.size()) std::abort();
  for (const nevo::typmshgrp& g : mesh.grps) {
    if (g.idx.size() % 3) std::abort();
    for (std::int32_t k : g.idx)
      if (k < 0 || static_cast<std::size_t>(k) >= g.verts.size()) std::abort();
    for (const nevo::texslot* s : {&g.diffuse_slot, &g.nmlspec_slot, &g.light_slot})
      if (s->tex != -1 && (s->tex < 1 || s->tex > mesh.tex_count)) std::abort();
  }
  nevo::typmsh copy;
  nevo::copy_mesh(copy, mesh);
  if (copy.grps.size() != mesh.grps.size()) std::abort();
  return 0;
}
