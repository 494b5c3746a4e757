#include "net/nevcnet.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "core/log.h"
#include "net/netsess.h"
#include "platform/socket.h"
#include "platform/thread.h"

namespace nevo {

os_mutex* render_mutex = nullptr;
std::atomic<int> clients_connected{0};
std::atomic<std::int64_t> bytes_sent{0};
std::atomic<std::int64_t> bytes_received{0};
int send_rate_kib = 0;

namespace {

constexpr int linger_seconds = 10;
// At most one viewer is let in per second.
constexpr int accept_pause_ms = 1000;
constexpr std::size_t max_accept_sweep = 256;  // connections taken from the listener at one time
constexpr int wait_step_ms = 50;

struct server_state {
  stream_settings settings;
  std::atomic<bool> stopping{false};
  platform::os_thread* listener = nullptr;
  std::mutex lifetime;  // net_start and net_stop
};

// Not a static object: at process exit the threads may still run while static
// objects are torn down, and they must find this state intact until joined.
// Made by the first use, given back by net_end once the threads are gone.
std::atomic<server_state*> the_state{nullptr};

server_state& state() {
  server_state* s = the_state.load();
  if (s) return *s;
  auto* made = new server_state;
  if (the_state.compare_exchange_strong(s, made)) return *made;
  delete made;  // another thread was first
  return *s;
}

// The render thread's last reading of the outgoing rate.
long long rate_mark_us = 0;
std::int64_t rate_mark_bytes = 0;

// Sleeps in short steps; false when the server stops meanwhile.
bool pause(int ms) {
  for (int slept = 0; slept < ms; slept += wait_step_ms) {
    if (net_stopping()) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(wait_step_ms));
  }
  return !net_stopping();
}

void client_main(void* arg) { net_client(reinterpret_cast<platform::socket_id>(arg)); }

// One served connection: its thread and the peer's address.
struct client_slot {
  platform::os_thread* thread = nullptr;
  std::string peer;
};

// Whether a new connection from peer may take a place: the server is not full,
// and no one address holds more than half the places (at least one), so that
// one machine's silent or hostile connections cannot lock the others out.
bool place_for(const std::vector<client_slot>& clients, const std::string& peer, int max_clients) {
  if (static_cast<int>(clients.size()) >= max_clients) return false;
  const auto same = std::count_if(clients.begin(), clients.end(), [&](const client_slot& c) { return c.peer == peer; });
  return same < std::max(1, max_clients / 2);
}

// The listener: accepts viewers until the server stops, then waits for their threads.
void net_listen(void*) {
  const stream_settings& cfg = state().settings;
  platform::socket_id listener = platform::tcp_listen(cfg.address, cfg.port, linger_seconds);
  if (listener == platform::no_socket) {
    log_line("NET", "Stream server: cannot listen on " + cfg.address + " port " + std::to_string(cfg.port));
    return;
  }
  std::vector<client_slot> clients;
  while (!net_stopping()) {
    // A connection that has ended gives its place back at once.
    for (auto it = clients.begin(); it != clients.end();) {
      if (platform::thread_finished(it->thread)) {
        platform::thread_join(it->thread);
        it = clients.erase(it);
      } else {
        ++it;
      }
    }
    const int ready = platform::socket_wait(listener, false, wait_step_ms);
    if (ready < 0) pause(wait_step_ms);
    if (ready <= 0) continue;
    // Every connection waiting is taken at once and then looked at in turn.
    // Taken one at a time, a crowd that reconnects as soon as it is turned
    // away can keep a viewer waiting for good where the platform does not
    // hand out connections first come, first served (Wine).
    std::vector<platform::socket_id> waiting;
    for (platform::socket_id c; waiting.size() < max_accept_sweep &&
                                (c = platform::tcp_accept(listener)) != platform::no_socket;)
      waiting.push_back(c);
    for (platform::socket_id c : waiting) {
      client_slot slot;
      int peer_port = 0;
      platform::socket_peer(c, slot.peer, peer_port);
      if (net_stopping() || !place_for(clients, slot.peer, cfg.max_clients)) {
        // Full, or full for that address: closed at once, and the next one is
        // looked at without a pause.
        platform::socket_close(c, true);
        continue;
      }
      platform::error_beep();
      slot.thread = platform::thread_start(&client_main, reinterpret_cast<void*>(c));
      if (!slot.thread) {
        platform::socket_close(c, true);
        continue;
      }
      clients.push_back(std::move(slot));
      pause(accept_pause_ms);
    }
  }
  for (const client_slot& slot : clients) platform::thread_join(slot.thread);
  platform::socket_close(listener, false);
}

void stop_at_exit() { net_stop(); }

}  // namespace

void net_init() {
  if (render_mutex) return;
  render_mutex = mutex_create();
  // Start-up takes it on the render thread. A second ownership from creation
  // would keep the per-frame window for the server threads shut for good.
  mutex_release(render_mutex);
}

void net_start(const stream_settings& settings) {
  server_state& st = state();
  std::lock_guard<std::mutex> hold(st.lifetime);
  if (st.listener) return;
  // exit() may come from any thread while the library is still loaded; the
  // threads must be gone before the objects they read are destroyed.
  static const bool registered = (std::atexit(&stop_at_exit), true);
  (void)registered;
  st.settings = settings;
  st.stopping = false;
  st.listener = platform::thread_start(&net_listen, nullptr);
}

void net_stop() {
  // A server that never started has nothing to stop (and no state to make).
  if (!the_state.load()) return;
  server_state& st = state();
  std::lock_guard<std::mutex> hold(st.lifetime);
  if (!st.listener) return;
  st.stopping = true;
  platform::thread_join(st.listener);
  st.listener = nullptr;
  st.stopping = false;
}

void net_end() {
  net_stop();
  delete the_state.exchange(nullptr);
}

bool net_stopping() { return state().stopping.load(); }

const stream_settings& net_settings() { return state().settings; }

long long net_clock_us() {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void stream_rate_update() {
  const long long now = net_clock_us();
  const long long elapsed = now - rate_mark_us;
  if (elapsed <= 2000000) return;
  const std::int64_t sent = bytes_sent.load();
  send_rate_kib = static_cast<int>((sent - rate_mark_bytes) * 1000000 / elapsed / 1024);
  rate_mark_bytes = sent;
  rate_mark_us = now;
}

scene_lock::scene_lock() {
  // Before library load has made the mutex there is no render thread to share with.
  if (!render_mutex) {
    held = true;
    return;
  }
  while (!net_stopping())
    if (mutex_wait_for(render_mutex, wait_step_ms)) {
      held = true;
      return;
    }
}

scene_lock::~scene_lock() {
  if (held && render_mutex) mutex_release(render_mutex);
}

}  // namespace nevo
