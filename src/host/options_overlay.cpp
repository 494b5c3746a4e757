#include "host/options_overlay.h"

#include <string_view>

#include "base/asys.h"
#include "base/maths.h"
#include "core/log.h"
#include "gl/glgr.h"
#include "gl/opengl1x.h"
#include "gl/splash.h"
#include "host/nevcbase.h"
#include "host/nevcvar.h"
#include "platform/gl_context.h"
#include "scene/nevoutil.h"

namespace nevo {

options_overlay overlay;
const char* const scene_dump_file_name = "scn.nevoscn";

namespace {

const rgba32 grey = rgba_pack(200, 200, 200, 255);
const rgba32 red = rgba_pack(255, 0, 0, 255);
const rgba32 white = rgba_pack(255, 255, 255, 255);

// Glyph advance of the built-in font: the shadows state is right-aligned with it.
constexpr int glyph_advance = 8;

const char* on_off(bool on) { return on ? "On " : "Off"; }

void text_at(std::string_view text, double y, double x) { draw_text(text, grey, 0, y, x, 1); }

const char* shadows_state(const nevoscene& scn) {
  if (!scn.shadows_on) return "Off";
  switch (scn.shadows_mode) {
    case 0: return "Off";
    case 1: return "VLow";
    case 2: return "Low";
    case 3: return "Medium";
    case 4: return "High";
    case 5: return "Mapped";
    default: return "ERR";
  }
}

// The warnings show only during the first seconds of the overlay timer.
bool warnings_shown() { return overlay.timer > 0 && overlay.elapsed_us(overlay.timer) < overlay_warning_us; }

// Once, the first time the overlay is drawn with Aux_Info on. No free slot
// leaves it at 0: no timer, no warnings.
void start_overlay_timer() {
  if (overlay.timer >= 0) return;
  overlay.timer = timer_alloc();
  if (overlay.timer > 0) timer_start(overlay.timer);
}

void draw_vbo_warning(const nevoscene& scn, double W) {
  if (!warnings_shown()) return;
  if (!vboav)
    centred_line("VBO not available. Running unaccelerated.", grey, 70, W / 2);
  else if (!usevbo)
    centred_line("VBO off. Running unaccelerated. (" + scn.menu_key_label + "-3 toggle)", grey, 70, W / 2);
}

void draw_feature_box(const nevoscene& scn, double W, double H) {
  const double T = H / 2 - 200;
  draw_round_box(4, rgba_pack(0, 0, 0, 128), grey, 420, 200, T, W - 210);
  centred_line("Features:", grey, T + 10, W - 110);

  // The shadows state is a mode name of varying length, fitted against the right edge.
  struct row {
    const char* label;
    std::string_view state;
    bool fitted = false;
  };
  const row rows[] = {
      {"-1 Second camera", on_off(scn.camera2)},
      {"-2 Multilight", on_off(scn.multilight)},
      {"-3 VBO accel", on_off(usevbo)},
      {"-4 Draw sky", on_off(scn.draw_sky)},
      {"-5 Terrain", on_off(scn.terrain)},
      {"-6 Air shade", on_off(scn.adv_atmosphere)},
      {"-7 Shadows", shadows_state(scn), true},
      {"-8 Multilight terrain", on_off(scn.multilight_terrain)},
      {"-9 Raytraced air", on_off(scn.raytraced_atm)},
      {"-~ Vsync", on_off(gvsync)},
      {"-U Advanced grp", on_off(scn.adv_graphics)},
      {"-A Stereo 3D", on_off(scn.stereo)},
      {"-P EarthLight", on_off(scn.planet_light)},
      {"-M Wireframe", on_off(scn.wireframe)},
      {"-L Camera light", on_off(scn.camera_light)},
  };
  double y = T + 30;
  for (const row& r : rows) {
    text_at(scn.menu_key_label + r.label, y, W - 205);
    text_at(r.state, y, r.fitted ? W - (glyph_advance * static_cast<double>(r.state.size()) + 12) : W - 35);
    y += 20;
  }
  text_at(scn.menu_key_label + "-S Save scene to file", y, W - 205);
  text_at("Ctrl+" + scn.shot_key_label + " Take screenshot", y + 20, W - 205);
}

void draw_inset(const nevoscene& scn) {
  const double x = camera2_inset_x, y = camera2_inset_y, n = scn.camera2_size;
  if (aux_info) centred_line("Camera view (F7-1 toggle):", red, y - 20, x + scn.camera2_size / 2);
  draw_round_box(4, rgba_pack(0, 0, 0, 255), rgba_pack(0, 255, 0, 255), n + 8, n + 8, y, x);
  // The texture holds the picture bottom row first, as it was copied from the window.
  if (!camera2_tex) return;
  // The copy took the window's alpha along too. Where the window has an
  // alpha channel (as Windows' pixel formats usually give) it holds what the
  // frame's blending left there, not how much of the picture covers the
  // screen: the picture is shown opaque.
  const bool blending = glIsEnabled(GL_BLEND);
  glDisable(GL_BLEND);
  draw_tex_quad(camera2_tex, true, white, n, n, y + 4, x + 4);
  if (blending) glEnable(GL_BLEND);
}

void toggle(std::uint8_t& v) { v = v ? 0 : 1; }

// The work of one key while the overlay is open.
void act_on_key(nevoscene& scn, int key) {
  switch (key) {
    case 27: break;
    case '1': toggle(scn.camera2); break;
    case '2':
      toggle(scn.multilight);
      overlay.rebuild(scn);
      break;
    case '3': usevbo = !usevbo; break;
    case '4': toggle(scn.draw_sky); break;
    case '5': toggle(scn.terrain); break;
    case '6':
      toggle(scn.adv_atmosphere);
      scn.raytraced_atm = 0;
      overlay.rebuild(scn);
      break;
    case '7':
      ++scn.shadows_mode;
      if (scn.shadows_mode > 4 && scn.shadows_on) overlay.rebuild(scn);
      if (scn.shadows_mode > 5) scn.shadows_mode = 0;
      break;
    case '8':
      toggle(scn.multilight_terrain);
      overlay.rebuild(scn);
      break;
    case '9':
      toggle(scn.raytraced_atm);
      scn.adv_atmosphere = 0;
      overlay.rebuild(scn);
      break;
    case '0': camera2_side = 1 - camera2_side; break;
    case 'A': toggle(scn.stereo); break;
    case 'I': aux_info = !aux_info; break;
    case 'L': toggle(scn.camera_light); break;
    case 'M': toggle(scn.wireframe); break;
    case 'P': toggle(scn.planet_light); break;
    case 'S': save_scene(scn, scene_dump_file_name); break;
    case 'U':
      toggle(scn.adv_graphics);
      overlay.rebuild(scn);
      break;
    case 192:  // the ~ key
      gvsync = !gvsync;
      overlay.vsync(gvsync);
      break;
    default: break;
  }
}

}  // namespace

void draw_options(nevoscene& scn) {
  const double W = scn.width, H = scn.height;
  begin_2d();
  if (aux_info) {
    start_overlay_timer();
    draw_vbo_warning(scn, W);
  }
  if (scn.menu_open) draw_feature_box(scn, W, H);
  if (scn.camera2) draw_inset(scn);
  if (warnings_shown() && !gl_fbo_sup && gdi_emulation)
    centred_line("GDI emulation impossible. Legacy MFDs & panels will not work.", grey, 90, W / 2);
  if (scn.menu_open) {
    text_at("F7-I Aux info", H / 2 + 170, W - 205);
    text_at(on_off(aux_info), H / 2 + 170, W - 35);
    text_at("F7-0 Camera-2 toggle", H / 2 + 190, W - 205);
    text_at(camera2_side == 1 ? "L" : "R ", H / 2 + 190, W - 35);
  } else if (aux_info) {
    centred_line("F7 for options", grey, H / 2 - 190, W - 110);
  }
  glEnable(GL_DEPTH_TEST);
  glEnable(GL_LIGHTING);
}

bool handle_key(nevoscene& scn, int key, int modifiers) {
  bool consumed = false;
  if (!scn.menu_open) {
    // The key that opens the overlay is the overlay's: handed on as well, the
    // simulator would act on it a second time.
    if (key == scn.menu_key && modifiers == 0) {
      scn.menu_open = 1;
      consumed = true;
    } else if (key == scn.shot_key && modifiers == 2) {
      overlay.screenshot(glwin_main);
    }
  } else {
    // Closed first: a key whose work fails still closes the overlay.
    scn.menu_open = 0;
    consumed = true;
    act_on_key(scn, key);
  }
  check_raytraced_tables(scn);
  return consumed;
}

void check_raytraced_tables(nevoscene& scn) {
  if (scn.raytraced_atm && !file_exists("textures\\inscatter.bin")) {
    scn.raytraced_atm = 0;
    scn.raytraced_now = 0;
    log_line("RNDR", "Warning: Raytraced haze requested, but no tables found. Run skyforge.exe.");
  }
}

}  // namespace nevo
