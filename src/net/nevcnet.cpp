#include "net/nevcnet.h"

namespace nevo {

os_mutex* render_mutex = nullptr;
int clients_connected = 0;

void net_init() {
  if (render_mutex) return;
  render_mutex = mutex_create();
  // Start-up takes it on the render thread. A second ownership from creation
  // would keep the per-frame window for the server threads shut for good.
  mutex_release(render_mutex);
}

}  // namespace nevo
