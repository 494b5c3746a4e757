// What the library keeps of the client module's side of the interface table:
// the seven host callbacks every floor may call (text, base meshes, cockpit
// surfaces, configuration values, panel surfaces).
#pragma once

#include "nevo/boundary.h"

namespace nevo {

// The host callbacks, copied from slots 19..25 by nevo_interface_get.
struct host_callbacks {
  fn_host_textout textout = nullptr;
  fn_host_textwidth textwidth = nullptr;
  fn_host_basemeshes basemeshes = nullptr;
  fn_host_objectadded objectadded = nullptr;
  fn_host_vcsurface vcsurface = nullptr;
  fn_host_getconfig getconfig = nullptr;
  fn_host_panelsurface panelsurface = nullptr;
};
extern host_callbacks host;

}  // namespace nevo
