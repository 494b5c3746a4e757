#include "host/nevcbase.h"

#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <numbers>
#include <thread>

#include "assets/grph.h"
#include "base/asys.h"
#include "base/failure.h"
#include "base/gputools.h"
#include "base/tim.h"
#include "core/log.h"
#include "core/simtable.h"
#include "gl/dogl.h"
#include "gl/glgr.h"
#include "gl/opengl1x.h"
#include "gl/splash.h"
#include "host/nevcvar.h"
#include "host/nevo.h"
#include "host/options_overlay.h"
#include "net/netscene.h"
#include "net/nevcnet.h"
#include "platform/gl_context.h"
#include "platform/platform.h"
#include "render/nevodraw.h"
#include "render/nevosky.h"
#include "scene/nevocalc.h"
#include "scene/nevoutil.h"
#include "scene/orbitergl.h"
#include "scene/planetres.h"
#include "shaders/nevoshaders.h"
#include "surface/glras_surface.h"
#include "terrain/dynplnt.h"

namespace nevo {

bool startup_ok = false;
int send_timer = 0;
int camera2_inset_x = 10, camera2_inset_y = 0;
view_renderer renderscn = &Renderscn;

namespace {

nevoinf scene_info;

rgba32 colour(int r, int g, int b, int a) { return rgba_pack(r, g, b, a); }

// The value host_getconfig gives for a code, or null.
const void* host_config(int code) { return host.getconfig ? host.getconfig(code) : nullptr; }

void read_host_config(nevoscene& scn) {
  if (auto* a = static_cast<const std::uint8_t*>(host_config(14))) {
    float v = *a / 255.0f;
    global_ambient = {v, v, v, 1.0f};
  }
  if (auto* v = static_cast<const std::uint8_t*>(host_config(9))) scn.cfg9 = *v ? 1 : 0;
  if (auto* v = static_cast<const std::uint8_t*>(host_config(10))) scn.cfg10 = *v ? 1 : 0;
  if (auto* v = static_cast<const std::int32_t*>(host_config(1))) scn.cfg1 = *v;
}

void log_gpu_info() {
  const char* tag = "GPU INFO";
  log_line(tag, "Name=" + wmi_string("Name"));
  log_line(tag, "Description=" + wmi_string("Description"));
  log_line(tag, "AdapterCompatibility=" + wmi_string("AdapterCompatibility"));
  log_line(tag, "AdapterRAM=" + std::to_string(wmi_int("AdapterRAM") / (1u << 20)) + " Mb");
  log_line(tag, "VideoModeDescription=" + wmi_string("VideoModeDescription"));
  log_line(tag, "VideoProcessor=" + wmi_string("VideoProcessor"));
  log_line(tag, "DriverVersion=" + wmi_string("DriverVersion"));
}

// A texture or mesh folder that is not there: everything the scene would
// read from it is missing, which deserves one line rather than none per file.
void note_missing_folders(const nevoinf& inf) {
  for (const std::string& dir : {inf.tex_dir, inf.mesh_dir}) {
    std::error_code ec;
    if (!std::filesystem::is_directory(platform::resolve_path(dir), ec))
      log_line("INIT", "Folder " + dir + " is missing: nothing the scene names in it can be loaded");
  }
}

void initgraph() {
  try {
    init_render_resources(scene);
    txscreen(glwin_main.width, glwin_main.height);
    load_stars(scene);
  } catch (const failure& f) {
    // The reason names what failed (a star catalogue that cannot be read).
    log_error("INIT", "Error in initgraph" + (f.message.empty() ? std::string() : ": " + f.message));
  }
}

// Turns the camera block about its second axis.
void turn(camview& cam, double a) {
  m3_roty(cam.rot, a);
  cam.angles = m3_euler(cam.rot);
  vroty(cam.dir, a);
}

}  // namespace

void render_own_info(nevoscene& scn) {
  try {
    const double W = scn.width, H = scn.height;
    begin_2d();
    draw_options(scn);
    if (sim_paused()) {
      draw_round_box(4, colour(0, 0, 0, 128), colour(200, 200, 200, 255), 16, 80, H - 32, W / 2 - 40);
      centred_line("Paused", colour(255, 0, 0, 255), H - 32, W / 2);
    }
    if (server_mode)
      centred_line("Clients connected: " + std::to_string(clients_connected.load()) + " (" +
                       std::to_string(send_rate_kib) + " KiB/s)",
                   colour(255, 0, 0, 255), 32, W / 2);
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_LIGHTING);
  } catch (const failure&) {
    log_error("Graph", "Error in render_own_info");
  }
}

void initgl_work(void* window, std::int32_t* width_out, std::int32_t* height_out, const std::uint8_t* params) {
  nevoscene& scn = scene;
  startup_ok = false;
  platform::window_set_title(window, "NEVOClient Server loading");
  send_timer = timer_alloc();
  timer_start(send_timer);
  net_init();
  mutex_wait(render_mutex);
  read_host_config(scn);

  bool fullscreen = params && params[0] != 0;
  int w = 0, h = 0;
  if (fullscreen) {
    std::memcpy(&w, params + 16, 4);
    std::memcpy(&h, params + 20, 4);
  } else {
    platform::window_client_size(window, w, h);
  }
  if (width_out) *width_out = w;
  if (height_out) *height_out = h;

  glwin_main = {};
  glwin_main.window = window;
  glwin_main.fullscreen = fullscreen ? 1 : 0;
  glwin_main.width = w;
  glwin_main.height = h;
  glwin_main.colour_bits = 32;
  if (!glwin_open(glwin_main)) fatal_stop(0, "");

  txscreen(glwin_main.width, glwin_main.height);
  platform::window_set_title(window, "Loading...");
  detect_glcaps();
  // The programs' build log is a file of its own: the driver's messages carry
  // no date or tag and would break the lines of nevo.log.
  shader_log_name = "shader.log";
  if (dbg_gpu_info_write) log_gpu_info();
  log_glcaps();

  scene_info.win = &glwin_main;
  scn.inf = &scene_info;
  tex_root = scene_info.tex_dir;
  note_missing_folders(scene_info);
  scn.width = glwin_main.width;
  scn.height = glwin_main.height;
  // The settings apply again; what the simulator and the driver said stays:
  // the simulator's configuration values, and gl_shm4 only where the driver
  // has the shader-model-4 extension.
  auto cfg1 = scn.cfg1;
  auto cfg9 = scn.cfg9, cfg10 = scn.cfg10;
  bool shm4_allowed = gl_shm4;
  apply_defaults(scn);
  scn.cfg1 = cfg1;
  scn.cfg9 = cfg9;
  scn.cfg10 = cfg10;
  gl_shm4 = gl_shm4 && shm4_allowed;
  store_host_status(3);

  check_raytraced_tables(scn);
  make_splash_texture();
  glClearColor(0.8f, 0.8f, 0.8f, 1.0f);
  render_splash("Loading Orbiter core", 0, 0, 0);
  initgraph();
  rebuild_programs(scn);

  camera2_inset_x = 10;
  camera2_inset_y = glwin_main.height - 275;
  set_frame_flag(1);
  startup_ok = true;
}

void load_suns() {
  nevoscene& scn = scene;
  scn.gl_reset = 1;
  int n = sim_obj_count();
  for (int i = 0; i < n; ++i) {
    sim_obj obj = sim_obj_by_index(i);
    if (sim_obj_type(obj) != obj_star) continue;
    auto sun = std::make_unique<sun_rec>();
    sun->pos = sim_obj_pos(obj);
    sun->name = make_short_name(sim_obj_name(obj));
    sun->handle = obj;
    sun->radius = sim_obj_size(obj);
    sun->colour = colour(255, 255, 230, 255);
    sun->sun_mesh = &sun_mesh;
    scn.suns.push_back(std::move(sun));
  }
  render_splash("Loading Planets", 0, 0, 0);
  initplanets(scn);
}

void loadscene_work() {
  try {
    load_suns();
  } catch (const failure& f) {
    log_error("INIT", "Error in load_suns: " + f.message);
  }
  // The engine starts with every scene: the options overlay may switch
  // terrain on in flight. Without a planet to refine its worker only idles.
  InitTerrain("textures\\");
  render_splash("Loading Bases and vessels", 0, 0, 0);
  if (server_mode)
    net_start({use_udp, server_key, server_address, server_port, server_max_clients, server_handshake_timeout});
  loading_flag = 0;
}

void prepare_frame(nevoscene& scn) {
  set_frame_flag(aux_info ? 1 : 0);
  camview& cam = scn.cam;
  cam.pos = sim_cam_pos();
  cam.target_pos = sim_obj_pos(sim_cam_target());
  cam.dir = sim_cam_dir();
  cam.rot = sim_cam_rot();
  cam.rot_ref = &cam.rot;

  // The second camera looks back (Retro) or down (Landing).
  mat3 r = cam.rot;
  vec3 v = cam.dir;
  if (camera2_side == 0) {
    m3_roty(r, std::numbers::pi);
    vroty(v, std::numbers::pi);
  } else {
    m3_rotx(r, -std::numbers::pi / 2);
    vrotx(v, -std::numbers::pi / 2);
  }
  scn.cam_saved[1] = cam;
  scn.cam_saved[1].angles = m3_euler(r);
  scn.cam_saved[1].dir = v;
  scn.cam_saved[0] = cam;
  scn.cam_saved[0].angles = m3_euler(cam.rot);
  cam = scn.cam_saved[0];

  scn.fov = sim_cam_aperture();
  double half_angle = 0;
  int views = 1;
  switch (scn.projection) {
    case 2: half_angle = std::numbers::pi / 4, views = 2; break;
    case 3: half_angle = std::numbers::pi / 6, views = 3; break;
    case 4: half_angle = std::numbers::pi / 3, views = 3; break;
  }
  if (half_angle > 0) {
    // Each view spans 2 A across its own width, so that the views, turned
    // 2 A apart, meet edge to edge; each keeps its own shape (round stays
    // round), which fixes the height it spans.
    double d = (scn.width / (2.0 * views)) / std::tan(half_angle);
    scn.fov = std::atan((scn.height / 2.0) / d);
  }
  scn.vc_mode = sim_cockpit_mode() == 3 ? 1 : 0;
  update_planets(scn);
  sync_objects(scn);
  nevoreupdatevals(scn);
}

std::int32_t draw_views(nevoscene& scn) {
  prim_count = 0;
  if (scn.camera2 && camera2_tex) {
    scn.target_tex = camera2_tex;
    scn.cam = scn.cam_saved[1];
    renderscn(scn);
  }
  scn.target_tex = 0;
  scn.cam = scn.cam_saved[0];

  const double third = 2 * std::numbers::pi / 3;
  const camview main_cam = scn.cam;
  auto view = [&](int index) {
    scn.view_index = index;
    renderscn(scn);
  };
  switch (scn.projection) {
    case 4:
      view(0);
      turn(scn.cam, third);
      view(1);
      turn(scn.cam, third);
      view(2);
      scn.cam = main_cam;
      break;
    case 2:
      turn(scn.cam, -std::numbers::pi / 4);
      view(0);
      turn(scn.cam, std::numbers::pi / 2);
      view(1);
      scn.cam = main_cam;
      break;
    case 3:
      turn(scn.cam, -std::numbers::pi / 3);
      view(0);
      turn(scn.cam, std::numbers::pi / 3);
      view(1);
      turn(scn.cam, std::numbers::pi / 3);
      view(2);
      scn.cam = main_cam;
      break;
    default:
      renderscn(scn);
  }
  // The copy points at its own rotation again.
  scn.cam.rot_ref = &scn.cam.rot;
  return prim_count;
}

std::int32_t render_work(std::uint32_t value) {
  nevoscene& scn = scene;
  if (server_mode && render_mutex) {
    stream_rate_update();
    if (send_timer > 0 && timer_us(send_timer) > 10000) {
      cam_capture();
      timer_start(send_timer);
    }
    // The stream server's threads read the scene while the render thread sleeps.
    mutex_release(render_mutex);
    std::this_thread::sleep_for(std::chrono::milliseconds(15));
    mutex_wait(render_mutex);
  }
  last_render_arg = value;
  try {
    prepare_frame(scn);
  } catch (const failure&) {
    log_error("RNDR", "Error in NEVORender");
  }
  try {
    return draw_views(scn);
  } catch (const failure&) {
    log_error("RNDR", "Error in NEVORender");
    return 0;
  }
}

void out2D_work() {
  render_own_info(scene);
  glFlush();
  glwin_present(glwin_main);
}

}  // namespace nevo
