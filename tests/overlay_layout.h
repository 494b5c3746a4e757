// Where the options overlay writes its texts in a W x H window (menu key F7,
// screenshot key V), for the tests that read them back from pictures.
#pragma once

#include <array>
#include <string>
#include <vector>

namespace testsupport {

struct overlay_text {
  std::string text;
  int x = 0, y = 0;  // top-left of the first glyph
};

// The 15 switch rows, top to bottom.
inline const std::array<const char*, 15> overlay_row_labels = {
    "F7-1 Second camera", "F7-2 Multilight",  "F7-3 VBO accel",    "F7-4 Draw sky",
    "F7-5 Terrain",       "F7-6 Air shade",   "F7-7 Shadows",      "F7-8 Multilight terrain",
    "F7-9 Raytraced air", "F7-~ Vsync",       "F7-U Advanced grp", "F7-A Stereo 3D",
    "F7-P EarthLight",    "F7-M Wireframe",   "F7-L Camera light"};
constexpr int overlay_shadows_row = 6;

// The open overlay's texts: "Features:", each row's label and state (states
// in row order; the shadows state is fitted to the right edge), the save and
// screenshot rows, and the Aux_Info and Camera-2 rows with their states. A
// label that runs on under its state column is given only as far as it
// stays clear of it ("F7-8 Multilight terra"): the rest is overdrawn.
inline std::vector<overlay_text> open_overlay_texts(int W, int H, const std::array<std::string, 15>& states,
                                                    const std::string& aux, const std::string& side) {
  const int T = H / 2 - 200;
  const int state_x = W - 35, label_x = W - 205;
  const std::size_t clear_chars = static_cast<std::size_t>(state_x - label_x) / 8;
  std::vector<overlay_text> out{{"Features:", W - 110 - 36, T + 10}};
  for (std::size_t i = 0; i < overlay_row_labels.size(); ++i) {
    const int y = T + 30 + 20 * static_cast<int>(i);
    out.push_back({std::string(overlay_row_labels[i]).substr(0, clear_chars), label_x, y});
    const std::string& s = states[i];
    const bool fitted = i == overlay_shadows_row;
    const int x = fitted ? W - (8 * static_cast<int>(s.size()) + 12) : state_x;
    // Where the label ran on, the state's letters past the label stand alone.
    const std::size_t label_end = static_cast<std::size_t>(label_x) + 8 * std::string(overlay_row_labels[i]).size();
    std::size_t skip = 0;
    while (skip < s.size() && static_cast<std::size_t>(x) + 8 * skip < label_end) ++skip;
    if (skip < s.size()) out.push_back({s.substr(skip), x + 8 * static_cast<int>(skip), y});
  }
  out.push_back({"F7-S Save scene to file", label_x, T + 330});
  out.push_back({"Ctrl+V Take screenshot", label_x, T + 350});
  out.push_back({"F7-I Aux info", label_x, H / 2 + 170});
  out.push_back({aux, state_x, H / 2 + 170});
  out.push_back({"F7-0 Camera-2 toggle", label_x, H / 2 + 190});
  out.push_back({side, state_x, H / 2 + 190});
  return out;
}

}  // namespace testsupport
