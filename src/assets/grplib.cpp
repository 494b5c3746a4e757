/*
 * Keeps a process-wide list of image formats and picks a decoder for a file by asking each entry's
 * detector in registration order. The first detector that accepts settles the choice for both
 * loading and fault reporting, so the two walk the list the same way. Registration has to come
 * first: with an empty list every file ends as "no image". The list has no lock of its own, so
 * entries must not be added while another thread loads.
 */
#include "assets/grplib.h"

#include <cstdio>
#include <fstream>
#include <limits>
#include <mutex>
#include <new>

#include "assets/bmp.h"
#include "assets/dds.h"
#include "assets/jpg.h"
#include "assets/png.h"
#include "base/asys.h"

namespace nevo {

namespace {

// Built on the first call, so registering from another file's static initialiser also works.
std::vector<imgfmt>& registry() {
  static std::vector<imgfmt> entries;
  return entries;
}

bool regular_file_at(const std::string& file) { return file_problem(file).empty(); }

}  // namespace

int regimgfmt(const imgfmt& entry) {
  registry().push_back(entry);
  // The third entry, index 2, gets handle 8.
  return static_cast<int>(registry().size() - 1) * 4;
}

const std::vector<imgfmt>& image_formats() { return registry(); }

void register_image_formats() {
  static std::once_flag once;
  std::call_once(once, [] {
    regimgfmt({.detect = dds_probe, .load = dds_ldimg});
    regimgfmt({.detect = bmp_probe, .detect_pal = bmp_probe_pal, .load = bmp_load});
    regimgfmt({.detect = jpg_probe, .load = jpg_ldimg, .detect_mem = jpg_probe_mem,
               .load_mem = jpg_ldimg_mem});
    regimgfmt({.detect = png_probe, .load = png_load, .detect_mem = png_probe_mem,
               .load_mem = png_decode});
  });
}

int ldimg(const std::string& file, int& width, int& height, std::vector<std::uint8_t>& pixels) {
  pixels.clear();
  width = height = 0;
  if (!regular_file_at(file)) return 0;
  for (const imgfmt& f : registry()) {
    if (!f.detect || !f.detect(file)) continue;
    // A recognised format without a loader ends the search; later entries are not tried.
    if (!f.load) return 0;
    pixels = f.load(file, true, true, 0x000000, width, height);
    // A loader may have set the size before failing, so it is zeroed again here.
    if (pixels.empty()) width = height = 0;
    return pixels.empty() ? 0 : 1;
  }
  return 0;
}

std::string ldimg_fault(const std::string& file) {
  const std::string problem = file_problem(file);
  if (problem == missing_file) return "not found";
  if (!problem.empty()) return "the file " + problem;
  for (const imgfmt& f : registry()) {
    if (!f.detect || !f.detect(file)) continue;
    // The function pointer identifies the DDS entry, whose reader reports a reason where the
    // generic loader only returns empty pixels.
    if (f.detect == dds_probe) {
      // DDS readers can say what is wrong with the image.
      std::vector<std::uint8_t> bytes;
      std::string why;
      if (!read_image_file(file, bytes, &why)) return "the file " + why;
      const dds_sequence seq = dds_read_sequence(bytes, false);
      if (seq.images.empty()) return "a DDS file whose image " + (seq.damaged ? seq.fault : "is missing");
      return {};
    }
    int w = 0, h = 0;
    if (f.load && !f.load(file, true, true, 0x000000, w, h).empty()) return {};
    return "an image that does not decode (damaged or cut short)";
  }
  return "no DDS, BMP, JPEG or PNG image";
}

void alpha_smooth(std::span<std::uint8_t> pixels, int width, int height) {
  if (width < 3 || height < 3) return;
  const std::size_t w = static_cast<std::size_t>(width), h = static_cast<std::size_t>(height);
  // Dividing the buffer size avoids the overflow that width * height * 4 could hit.
  if (pixels.size() / 4 / w < h) return;
  // The means read this copy, since pixels already rewritten would otherwise feed into their
  // neighbours.
  std::vector<std::uint8_t> alpha(w * h);
  for (std::size_t i = 0; i < w * h; ++i) alpha[i] = pixels[i * 4 + 3];
  for (std::size_t y = 1; y + 1 < h; ++y) {
    for (std::size_t x = 1; x + 1 < w; ++x) {
      unsigned sum = 0;
      for (std::size_t yy = y - 1; yy <= y + 1; ++yy)
        for (std::size_t xx = x - 1; xx <= x + 1; ++xx) sum += alpha[yy * w + xx];
      // Adding 4 rounds to nearest: a sum of 4 gives 0, 5 gives 1, and the largest, 2295, gives
      // 255.
      pixels[(y * w + x) * 4 + 3] = static_cast<std::uint8_t>((sum + 4) / 9);
    }
  }
}

bool read_image_file(const std::string& file, std::vector<std::uint8_t>& bytes, std::string* why) {
  return read_whole_file(file, bytes, why);
}

bool image_size_ok(std::int64_t width, std::int64_t height) {
  if (width <= 0 || height <= 0) return false;
  // With each side at most 2^24 the product stays within 2^48 and cannot wrap; 16384 x 16384 is
  // exactly the limit and passes.
  if (width > (std::int64_t{1} << 24) || height > (std::int64_t{1} << 24)) return false;
  return static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) <= max_image_pixels;
}

}  // namespace nevo
