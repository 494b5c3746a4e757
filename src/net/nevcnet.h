// The scene stream server's shared state. The server itself (listener and
// client threads) comes with the streaming work; the render mutex exists from
// library load because the frame cycle holds it.
#pragma once

#include "base/asys.h"

namespace nevo {

// Held by the render thread except for a 15 ms window per frame in server
// mode; server threads touch host and scene state only while holding it.
extern os_mutex* render_mutex;

// Number of viewers connected now.
extern int clients_connected;

// Creates render_mutex, free until start-up takes it (library load).
void net_init();

}  // namespace nevo
