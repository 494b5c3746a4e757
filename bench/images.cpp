// Image decoding speed against the reference libraries, in megapixels per
// second: DXT1/DXT5 against libsquish, JPEG against libjpeg-turbo (integer
// IDCT, RGBA out), PNG against libpng (RGBA out). The ratios are printed last.
#include <benchmark/benchmark.h>
#include <jpeglib.h>
#include <png.h>
#include <squish.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "assets/dds.h"
#include "assets/dxtc.h"
#include "assets/grplib.h"
#include "assets/jpg.h"
#include "assets/png.h"

namespace {

using bytes = std::vector<std::uint8_t>;

// The JPEG and PNG benchmarks both start from this image, so they are skipped when it cannot be
// read.
const std::string earth = "/usr/share/xplanet/images/earth.jpg";

// Failure shows only as an empty vector, because the result of read_image_file is dropped here.
// jpeg() tests for that before it starts timing.
bytes read_file(const std::string& name) {
  bytes b;
  nevo::read_image_file(name, b);
  return b;
}

// Kept blocks of a real texture, or nothing when the shared data is absent.
nevo::dds_image texture(const char* name) {
  nevo::dds_image img;
  // As in read_file, the caller learns of a failed load from empty data.
  nevo::dds_load(std::string(NEVO_TESTDATA_DIR) + "/orbiter/textures/" + name, true, img);
  return img;
}

// One iteration decodes one image, so the counter holds megapixels per iteration and the library
// scales it by iterations over time. A 2000 x 1000 image is 2 MP; at 10 ms per iteration that
// gives 200 MP/s. The reporter below looks the counter up by this exact name.
void set_rate(benchmark::State& state, int w, int h) {
  state.counters["MP/s"] = benchmark::Counter(w * double(h) / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

// Runs one decoder on one texture, with fmt 1 meaning DXT1 and any other value DXT5. The file is
// loaded and the pixel buffer allocated before the loop, so neither is timed.
void dxt(benchmark::State& state, const char* file, int fmt, bool ours) {
  const nevo::dds_image img = texture(file);
  if (img.data.empty()) {
    state.SkipWithError("shared test data missing");
    return;
  }
  // The cast comes first so that the whole product, four bytes per pixel, is computed in size_t
  // rather than int.
  bytes px(std::size_t(img.width) * img.height * 4);
  bool alpha = false;
  for (auto _ : state) {
    if (!ours) squish::DecompressImage(px.data(), img.width, img.height, img.data.data(), fmt == 1 ? squish::kDxt1 : squish::kDxt5);
    else if (fmt == 1) nevo::dxt1_decode(img.data, px, img.width, img.height, alpha);
    else nevo::dxt5_decode(img.data, px, img.width, img.height);
    benchmark::DoNotOptimize(px.data());
  }
  set_rate(state, img.width, img.height);
}

void BM_dxt1_nevo(benchmark::State& s) { dxt(s, "dgmk4_1.dds", 1, true); }
void BM_dxt1_squish(benchmark::State& s) { dxt(s, "dgmk4_1.dds", 1, false); }
void BM_dxt5_nevo(benchmark::State& s) { dxt(s, "dg_instr.dds", 5, true); }
void BM_dxt5_squish(benchmark::State& s) { dxt(s, "dg_instr.dds", 5, false); }

// The libjpeg calls must keep this order. The standard error manager ends the process on a fatal
// decoding error, so no error path is needed here.
bytes turbo_decode(const bytes& file, int& w, int& h) {
  jpeg_decompress_struct cinfo;
  jpeg_error_mgr err;
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, file.data(), static_cast<unsigned long>(file.size()));
  jpeg_read_header(&cinfo, TRUE);
  // Reading the header fills in default output settings, so the overrides go after it and before
  // jpeg_start_decompress, which fixes them.
  cinfo.out_color_space = JCS_EXT_RGBA;
  cinfo.dct_method = JDCT_ISLOW;
  jpeg_start_decompress(&cinfo);
  // The output dimensions are valid only once decompression has started.
  w = static_cast<int>(cinfo.output_width);
  h = static_cast<int>(cinfo.output_height);
  bytes px(std::size_t(w) * h * 4);
  // jpeg_read_scanlines advances output_scanline itself, which both places the next row and ends
  // the loop.
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = px.data() + std::size_t(cinfo.output_scanline) * w * 4;
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return px;
}

// The file is read once, outside the loop, so disk time is not measured. Each iteration makes a
// new pixel vector, and w and h come from the last decode, ready for set_rate.
void jpeg(benchmark::State& state, bool ours) {
  const bytes file = read_file(earth);
  if (file.empty()) {
    state.SkipWithError("earth.jpg missing (xplanet-images)");
    return;
  }
  int w = 0, h = 0;
  for (auto _ : state) {
    bytes px = ours ? nevo::jpg_decode(file, w, h) : turbo_decode(file, w, h);
    benchmark::DoNotOptimize(px.data());
  }
  set_rate(state, w, h);
}

void BM_jpeg_nevo(benchmark::State& s) { jpeg(s, true); }
void BM_jpeg_turbo(benchmark::State& s) { jpeg(s, false); }

// earth.jpg as an RGB PNG, written by libpng.
bytes earth_png() {
  // The static initialiser encodes the image once, so both PNG benchmarks decode the same bytes.
  // The pixels come from nevo::jpg_decode, and an empty result is kept as well.
  static bytes png = [] {
    int w = 0, h = 0;
    const bytes rgba = nevo::jpg_decode(read_file(earth), w, h);
    if (rgba.empty()) return bytes{};
    bytes rgb;
    // Copies three bytes of every four, dropping alpha: 8 bytes of RGBA for two pixels become 6 of
    // RGB.
    for (std::size_t i = 0; i < rgba.size(); i += 4) rgb.insert(rgb.end(), rgba.begin() + i, rgba.begin() + i + 3);
    png_image img{};
    img.version = PNG_IMAGE_VERSION;
    img.width = static_cast<png_uint_32>(w);
    img.height = static_cast<png_uint_32>(h);
    img.format = PNG_FORMAT_RGB;
    png_alloc_size_t size = 0;
    // With no buffer, libpng only reports the size needed; the second call does the writing, and
    // the vector is then cut to the size actually written.
    png_image_write_to_memory(&img, nullptr, &size, 0, rgb.data(), 0, nullptr);
    bytes out(size);
    if (!png_image_write_to_memory(&img, out.data(), &size, 0, rgb.data(), 0, nullptr)) return bytes{};
    out.resize(size);
    return out;
  }();
  return png;
}

void png(benchmark::State& state, bool ours) {
  const bytes file = earth_png();
  if (file.empty()) {
    state.SkipWithError("earth.jpg missing (xplanet-images)");
    return;
  }
  int w = 0, h = 0;
  for (auto _ : state) {
    if (ours) {
      bytes px = nevo::png_decode(file, false, true, 0, w, h);
      benchmark::DoNotOptimize(px.data());
    } else {
      png_image img{};
      img.version = PNG_IMAGE_VERSION;
      png_image_begin_read_from_memory(&img, file.data(), file.size());
      // The begin call sets the format to the file's own, so RGBA is requested after it, and
      // before PNG_IMAGE_SIZE, which depends on the format.
      img.format = PNG_FORMAT_RGBA;
      bytes px(PNG_IMAGE_SIZE(img));
      png_image_finish_read(&img, nullptr, px.data(), 0, nullptr);
      w = static_cast<int>(img.width);
      h = static_cast<int>(img.height);
      benchmark::DoNotOptimize(px.data());
    }
  }
  set_rate(state, w, h);
}

void BM_png_nevo(benchmark::State& s) { png(s, true); }
void BM_png_libpng(benchmark::State& s) { png(s, false); }

BENCHMARK(BM_dxt1_nevo);
BENCHMARK(BM_dxt1_squish);
BENCHMARK(BM_dxt5_nevo);
BENCHMARK(BM_dxt5_squish);
BENCHMARK(BM_jpeg_nevo);
BENCHMARK(BM_jpeg_turbo);
BENCHMARK(BM_png_nevo);
BENCHMARK(BM_png_libpng);

// Console output plus a closing table of our rate over the reference's (with
// --benchmark_repetitions, of the medians).
struct ratio_reporter : benchmark::ConsoleReporter {
  // Keyed by run name, which is the same for the repetitions of a benchmark and their median. The
  // median is reported after them and so replaces their values.
  std::map<std::string, double> rate;
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      if (r.run_type == Run::RT_Aggregate && r.aggregate_name != "median") continue;
      auto it = r.counters.find("MP/s");
      if (it != r.counters.end() && !r.error_occurred) rate[r.run_name.str()] = it->second.value;
    }
  }
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  ratio_reporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // These must equal the registered function names. The lookup is exact, which works because the
  // benchmarks are registered with no options that would add to the name.
  const std::pair<const char*, const char*> pairs[] = {{"BM_dxt1_nevo", "BM_dxt1_squish"},
                                                       {"BM_dxt5_nevo", "BM_dxt5_squish"},
                                                       {"BM_jpeg_nevo", "BM_jpeg_turbo"},
                                                       {"BM_png_nevo", "BM_png_libpng"}};
  std::printf("\n%-14s %12s %12s %8s\n", "decoder", "nevo MP/s", "ref MP/s", "ratio");
  for (const auto& [ours, ref] : pairs) {
    const auto a = reporter.rate.find(ours), b = reporter.rate.find(ref);
    // A filter or a skipped benchmark can leave a pair incomplete; such a pair gets no row, and a
    // zero reference rate is never divided by.
    if (a == reporter.rate.end() || b == reporter.rate.end() || b->second <= 0) continue;
    // The offset skips "BM_", so the first row is labelled dxt1_nevo.
    std::printf("%-14s %12.1f %12.1f %8.2f\n", ours + 3, a->second, b->second, a->second / b->second);
  }
  benchmark::Shutdown();
  return 0;
}
