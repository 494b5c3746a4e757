/*
 * Draws two small instrument displays through a library's entry points and blits them to the
 * screen each frame. Configuring resets and reads the settings, starting fetches the entry points,
 * loads the card texture and makes the two surfaces, and the frame call redraws and blits them.
 * They have to run in that order, because they share the settings, function pointers and surface
 * handles kept at file scope. With the instruments off, starting and drawing return at once and
 * the null pointers are not called.
 */
#include "instruments.h"

#include <cstdint>
#include <filesystem>
#include <fstream>

#include "terrain/parser.h"

namespace host {

namespace {

namespace fs = std::filesystem;

struct settings {
  bool on = false;
  std::string texture = "nevo-host\\instrument_card.dds";
  int sketch_x = 24, sketch_y = 24;
  int gdi_x = 216, gdi_y = 24;
};

struct entry_points {
  nevo::fn_loadtex loadtex = nullptr;
  nevo::fn_maksrf maksrf = nullptr;
  nevo::fn_fillsr fillsr = nullptr;
  nevo::fn_blit blit = nullptr;
  nevo::fn_sketch sketch = nullptr;
  nevo::fn_getsdc getsdc = nullptr;
  nevo::fn_relsdc relsdc = nullptr;
};

settings cfg;
entry_points lib;
nevo::srf_handle card = nullptr;
nevo::srf_handle sketch_display = nullptr;
nevo::srf_handle gdi_display = nullptr;

// Host colours: 0x00BBGGRR.
constexpr std::uint32_t rgb(int r, int g, int b) {
  return static_cast<std::uint32_t>(r) | static_cast<std::uint32_t>(g) << 8 | static_cast<std::uint32_t>(b) << 16;
}
constexpr std::uint32_t magenta = rgb(255, 0, 255);
constexpr int font_id = 1;  // the host's only font: 8 x 16 cells

// The defaults let a command name just the arguments it uses. The last one, e, is pointer-sized
// because it carries a colour, a font number or the address of a point list.
std::int32_t sk(std::int32_t code, nevo::srf_handle s, int a = 0, int b = 0, int c = 0, int d = 0,
                const char* text = nullptr, std::intptr_t e = 0) {
  return lib.sketch(code, s, a, b, c, d, text, e);
}

void draw_sketch_display() {
  nevo::srf_handle s = sketch_display;
  lib.fillsr(s, 0, 0, 0, 0, rgb(0, 32, 64));
  sk(99, s);
  sk(11, s, 0, 0, 0, 0, nullptr, rgb(0, 255, 0));
  sk(3, s, 5, 10, 155, 10);
  sk(11, s, 0, 0, 0, 0, nullptr, rgb(255, 255, 255));
  sk(12, s, 0, 0, 0, 0, nullptr, rgb(255, 255, 0));
  sk(4, s, 10, 20, 50, 50);
  sk(11, s, 0, 0, 0, 0, nullptr, rgb(0, 255, 255));
  sk(5, s, 60, 20, 100, 50);
  // Three x, y pairs, so the command below is given the count 3, not 6.
  static const std::int32_t triangle[] = {110, 20, 150, 20, 130, 50};
  sk(11, s, 0, 0, 0, 0, nullptr, rgb(255, 128, 0));
  sk(12, s, 0, 0, 0, 0, nullptr, rgb(255, 128, 0));
  sk(6, s, 3, 0, 0, 0, nullptr, reinterpret_cast<std::intptr_t>(triangle));
  static const std::int32_t zigzag[] = {90, 116, 110, 108, 130, 116, 145, 108};
  sk(11, s, 0, 0, 0, 0, nullptr, rgb(200, 200, 200));
  sk(7, s, 4, 0, 0, 0, nullptr, reinterpret_cast<std::intptr_t>(zigzag));
  sk(8, s, 150, 100);
  sk(17, s, font_id, 0, 0, 0, nullptr, -16);
  sk(15, s, 0, 0, 0, 0, nullptr, rgb(255, 255, 255));
  sk(20, s, 0, 0);
  sk(0, s, 10, 94, 0, 0, "NEVO MFD", 8);
  sk(98, s);
  // The card in all three modes: whole, its green quarter, and scaled up.
  lib.blit(0, s, 10, 58, 0, 0, card, 0, 0, 0, 0, 0);
  // Source corner 16, 0 with size 16 x 16 is the top right quarter of the 32 x 32 test card.
  lib.blit(1, s, 50, 58, 0, 0, card, 16, 0, 16, 16, 0);
  lib.blit(2, s, 80, 58, 64, 48, card, 0, 0, 32, 32, 0);
}

}  // namespace

// Builds the file in memory: a 128-byte header, then 8 x 8 blocks of 8 bytes, 640 bytes in all.
std::string instrument_card_dds() {
  const int w = 32, h = 32;
  std::string f(128, '\0');
  // Writes the low byte first whatever the processor's own order: 0x1000 becomes 00 10 00 00.
  auto put32 = [&](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) f[at + static_cast<std::size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  f.replace(0, 4, "DDS ");
  put32(4, 124);
  put32(8, 0x1 | 0x2 | 0x4 | 0x1000 | 0x80000);
  put32(12, h);
  put32(16, w);
  put32(20, w / 4 * (h / 4) * 8);
  put32(76, 32);
  put32(80, 0x4);
  f.replace(84, 4, "DXT1");
  put32(108, 0x1000);
  // RGB 565 of each quarter: red, green / blue, magenta.
  const std::uint16_t quarter[4] = {0xF800, 0x07E0, 0x001F, 0xF81F};
  for (int by = 0; by < h / 4; ++by)
    for (int bx = 0; bx < w / 4; ++bx) {
      // Each quarter is 4 x 4 blocks; by = 5, bx = 2 gives index 2 + 0, blue.
      const std::uint16_t c = quarter[(by >= 4 ? 2 : 0) + (bx >= 4 ? 1 : 0)];
      // Both end colours are the same and the four index bytes are zero, so all 16 pixels take the
      // first colour and the block is solid.
      const char block[8] = {static_cast<char>(c & 0xFF), static_cast<char>(c >> 8), static_cast<char>(c & 0xFF),
                             static_cast<char>(c >> 8), 0, 0, 0, 0};
      f.append(block, 8);
    }
  return f;
}

void instruments_configure(const std::string& scenario_file) {
  // Starting from defaults keeps values of an earlier scenario from surviving when a key is
  // absent.
  cfg = settings{};
  for (const nevo::parserectyp& e : nevo::ReadCfg(scenario_file, true, '=')) {
    // Name and value are trimmed as copies, including the carriage return of Windows line ends;
    // the flag and the number pair are taken as ReadCfg parsed them.
    std::string key = e.name, value = e.value;
    while (!key.empty() && (key.back() == ' ' || key.back() == '\t')) key.pop_back();
    while (!key.empty() && (key.front() == ' ' || key.front() == '\t')) key.erase(key.begin());
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t' || value.back() == '\r')) value.pop_back();
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.erase(value.begin());
    if (key == "instruments") {
      cfg.on = e.flag;
    } else if (key == "instrument_texture") {
      cfg.texture = value;
    } else if (key == "instrument_sketch_pos") {
      cfg.sketch_x = static_cast<int>(e.pair[0]);
      cfg.sketch_y = static_cast<int>(e.pair[1]);
    } else if (key == "instrument_gdi_pos") {
      cfg.gdi_x = static_cast<int>(e.pair[0]);
      cfg.gdi_y = static_cast<int>(e.pair[1]);
    }
  }
}

void instruments_start(const nevo::cell_t* table, const std::string& root) {
  if (!cfg.on) return;
  lib.loadtex = reinterpret_cast<nevo::fn_loadtex>(table[nevo::slot_loadtex]);
  lib.maksrf = reinterpret_cast<nevo::fn_maksrf>(table[nevo::slot_maksrf]);
  lib.fillsr = reinterpret_cast<nevo::fn_fillsr>(table[nevo::slot_fillsr]);
  lib.blit = reinterpret_cast<nevo::fn_blit>(table[nevo::slot_blit]);
  lib.sketch = reinterpret_cast<nevo::fn_sketch>(table[nevo::slot_sketch]);
  lib.getsdc = reinterpret_cast<nevo::fn_getsdc>(table[nevo::slot_getsdc]);
  lib.relsdc = reinterpret_cast<nevo::fn_relsdc>(table[nevo::slot_relsdc]);

  // The simulator ships its textures; the host ships its test card the same way.
  std::string relative = cfg.texture;
  for (char& c : relative)
    if (c == '\\') c = '/';
  const fs::path file = fs::path(root) / "Textures" / relative;
  std::error_code ec;
  // An existing file is left as it is. The card has to be on disk before loadtex asks for it.
  if (!fs::exists(file, ec)) {
    fs::create_directories(file.parent_path(), ec);
    std::ofstream(file, std::ios::binary) << instrument_card_dds();
  }

  card = lib.loadtex(cfg.texture.c_str(), 0x8);
  sketch_display = lib.maksrf(sketch_display_w, sketch_display_h, nullptr, 0);
  gdi_display = lib.maksrf(gdi_display_w, gdi_display_h, nullptr, 1);
  // Magenta on the card is see-through in every blit.
  if (card) sk(13, card, 0, 0, 0, 0, nullptr, magenta);
}

void instruments_frame() {
  if (!cfg.on || !sketch_display || !gdi_display) return;
  if (card) draw_sketch_display();
  lib.fillsr(gdi_display, 0, 0, 0, 0, rgb(48, 48, 48));
  // Without a device context the display shows just its grey fill. The context is released before
  // the surface is blitted.
  if (void* dc = lib.getsdc(gdi_display)) {
    draw_gdi_display(dc);
    lib.relsdc(gdi_display, dc);
  }
  lib.blit(0, nullptr, cfg.sketch_x, cfg.sketch_y, 0, 0, sketch_display, 0, 0, 0, 0, 0);
  lib.blit(0, nullptr, cfg.gdi_x, cfg.gdi_y, 0, 0, gdi_display, 0, 0, 0, 0, 0);
}

}  // namespace host
