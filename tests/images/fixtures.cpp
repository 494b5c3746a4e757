/*
 * Builds image fixtures on demand by running a shell script in a folder keyed by the script's
 * hash, and turns reference decoders' output into RGBA rasters that tests compare with the
 * library's own. The first call to dir() or path() triggers the build, and later calls in the
 * process reuse the folder. Both reference decoders write a temporary netpbm file in that folder,
 * so one parser serves both. A tool that fails or a file that cannot be read throws
 * std::runtime_error. The end of the file also hooks image format registration into gtest, ahead
 * of the first test.
 */
#include "images/fixtures.h"

#include <gtest/gtest.h>

#include "assets/grplib.h"

#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>

namespace fixtures {

namespace fs = std::filesystem;

namespace {

// Every fixture, made by the encoders under test-time control. Each file's kind
// (bit depth, colour type, sampling) is checked by the tests that use it.
const char* const script = R"(set -e
C=/usr/bin/convert
$C -seed 7 -size 61x37 plasma:fractal -fill black -draw 'rectangle 2,2 9,6' -fill 'rgb(1,1,1)' -draw 'point 12,3' base.ppm
$C -size 61x37 gradient:white-black grad.png
$C base.ppm grad.png -alpha off -compose copy_opacity -composite PNG32:base_a.png
$C base_a.png -resize '64x48!' PNG32:base64_a.png
$C base64_a.png -channel A -threshold 50% +channel PNG32:base64_bin.png

$C -seed 3 -size 37x21 plasma:fractal -colorspace gray -threshold 50% -type bilevel -compress none BMP3:bmp1.bmp
$C base.ppm -colors 14 -type palette -compress none BMP3:bmp4.bmp
$C base.ppm -colors 200 -type palette -compress none BMP3:bmp8.bmp
$C base.ppm -type truecolor -compress none BMP3:bmp24.bmp
$C base_a.png -define bmp3:alpha=true -compress none BMP3:bmp32.bmp
$C base_a.png BMP:bmp32v5.bmp
$C base.ppm -colors 200 -type palette -compress rle BMP3:bmp8rle.bmp

$C grad.png -colorspace gray -threshold 50% -define png:bit-depth=1 -define png:color-type=0 g1.png
$C grad.png -colorspace gray -depth 2 -define png:bit-depth=2 -define png:color-type=0 g2.png
$C grad.png -colorspace gray -depth 4 -define png:bit-depth=4 -define png:color-type=0 g4.png
$C base.ppm -colorspace gray -define png:bit-depth=8 -define png:color-type=0 g8.png
$C base.ppm PNG24:rgb8.png
$C base_a.png PNG32:rgba8.png
$C base.ppm +dither -colors 2 -define png:exclude-chunks=bKGD -define png:color-type=3 p1.png
$C base.ppm +dither -colors 4 -define png:exclude-chunks=bKGD -define png:color-type=3 p2.png
$C base.ppm +dither -colors 16 -define png:exclude-chunks=bKGD -define png:color-type=3 p4.png
$C base.ppm +dither -colors 200 -define png:exclude-chunks=bKGD -define png:color-type=3 p8.png
$C -size 4x1 xc:black -fill 'rgb(10,20,30)' -draw 'point 1,0' -fill 'rgb(200,100,50)' -draw 'point 2,0' -fill white -draw 'point 3,0' -define png:exclude-chunks=bKGD -define png:bit-depth=8 -define png:color-type=3 p8small.png
$C base.ppm PNG48:rgb16.png
$C base.ppm -colorspace gray -alpha set -depth 8 -define png:color-type=4 ga8.png
$C base.ppm -interlace PNG PNG24:rgb8i.png

for s in 1x1 2x1 1x2 2x2; do cjpeg -quality 85 -sample $s base.ppm > j$s.jpg; done
cjpeg -quality 90 -sample 2x2 -restart 1 base.ppm > jrst_row.jpg
cjpeg -quality 90 -sample 2x1 -restart 3B base.ppm > jrst_3.jpg
cjpeg -quality 75 -sample 1x1 -restart 1B -optimize base.ppm > jrst_opt.jpg
cjpeg -quality 95 -sample 2x2 -optimize base.ppm > jopt.jpg
$C -size 61x37 xc:black -fill red -draw 'rectangle 0,0 6,36' -fill lime -draw 'rectangle 7,0 14,36' \
   -fill blue -draw 'rectangle 15,0 23,36' -fill yellow -draw 'rectangle 24,0 30,36' \
   -fill cyan -draw 'rectangle 31,0 39,36' -fill magenta -draw 'rectangle 40,0 47,36' \
   -fill white -draw 'rectangle 48,0 60,17' bars.ppm
for s in 1x1 2x2; do cjpeg -quality 100 -sample $s bars.ppm > jbars$s.jpg; done
cjpeg -progressive base.ppm > jprog.jpg
cjpeg -grayscale base.ppm > jgrey.jpg
cjpeg -arithmetic base.ppm > jarith.jpg

$C base_a.png -define dds:compression=dxt1 -define dds:mipmaps=0 im_dxt1.dds
$C base_a.png -define dds:compression=dxt5 -define dds:mipmaps=0 im_dxt5.dds
$C base_a.png -define dds:compression=none -define dds:mipmaps=0 im_rgba.dds
$C base.ppm -define dds:compression=none -define dds:mipmaps=0 im_rgb.dds
nvcompress -nomips -bc1 base64_a.png nv_bc1.dds > nv.log
nvcompress -nomips -alpha -bc1a base64_bin.png nv_bc1a.dds >> nv.log
nvcompress -nomips -alpha -bc2 base64_a.png nv_bc2.dds >> nv.log
nvcompress -nomips -alpha -bc3 base64_a.png nv_bc3.dds >> nv.log
)";

std::string binary_dir() { return NEVO_BINARY_DIR; }

// The folder name holds the script's hash, so editing the script leads to a fresh folder instead
// of stale files. The work happens in a folder private to this process and is renamed at the end,
// so other test processes never find a half-made set under the final name.
std::string make_dir() {
  const std::size_t tag = std::hash<std::string>{}(script);
  const fs::path final_dir = fs::path(binary_dir()) / "fixtures" / ("images-" + std::to_string(tag));
  // The marker is written last, after the script has succeeded, so its presence vouches for the
  // whole set.
  if (fs::exists(final_dir / "done")) return final_dir.string();
  fs::create_directories(final_dir.parent_path());
  const fs::path tmp = final_dir.string() + ".tmp" + std::to_string(::getpid());
  // Process ids recur, so an earlier run that died may have left a folder with this very name.
  fs::remove_all(tmp);
  fs::create_directories(tmp);
  {
    // The temporary stream closes at the semicolon, so the script is flushed to disk before the
    // shell reads it.
    std::ofstream(tmp / "make.sh") << script;
  }
  // The quotes keep a path with spaces whole; the build path must not itself contain a single
  // quote.
  const std::string cmd = "cd '" + tmp.string() + "' && sh make.sh > make.log 2>&1";
  // The script starts with set -e, so its first failing command ends it with a non-zero status.
  // The temporary folder is kept in that case, and the log goes into the exception text.
  if (std::system(cmd.c_str()) != 0) {
    std::ifstream log(tmp / "make.log");
    std::stringstream text;
    text << log.rdbuf();
    throw std::runtime_error("making the image fixtures failed (" + tmp.string() + "):\n" + text.str());
  }
  std::ofstream(tmp / "done") << "ok\n";
  std::error_code ec;
  // Renaming onto a folder that already has content fails, which is how the loser of a race finds
  // out. The error_code overload reports this without throwing, and the winner's folder is
  // returned.
  fs::rename(tmp, final_dir, ec);
  if (ec) fs::remove_all(tmp);  // another test process finished first
  return final_dir.string();
}

// A unique scratch name inside the fixture folder.
std::string scratch(const char* ext) {
  // The process id separates test processes and the atomic counter separates calls within one,
  // giving names such as ref-4242-0.pam.
  static std::atomic<int> counter{0};
  return path("ref-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + ext);
}

void run(const std::string& cmd) {
  if (std::system(cmd.c_str()) != 0) throw std::runtime_error("command failed: " + cmd);
}

// Next whitespace-separated token of a netpbm header.
std::string token(const bytes& d, std::size_t& pos) {
  while (pos < d.size() && std::isspace(d[pos])) ++pos;
  // Stays empty when the data has run out, which the PAM loop uses to detect a header without an
  // end.
  std::string t;
  while (pos < d.size() && !std::isspace(d[pos])) t += static_cast<char>(d[pos++]);
  // pos now rests on the whitespace that ended the token, not past it; the pixel offset below
  // depends on that.
  return t;
}

// Reads P6 (PPM) or P7 (PAM) of depth 1-4 into RGBA.
raster read_netpbm(const std::string& file) {
  const bytes d = read(file);
  std::size_t pos = 0;
  const std::string magic = token(d, pos);
  raster r;
  int depth = 3, maxval = 255;
  if (magic == "P6") {
    r.width = std::stoi(token(d, pos));
    r.height = std::stoi(token(d, pos));
    maxval = std::stoi(token(d, pos));
    // Exactly one whitespace byte separates the header from the pixels. Skipping more could
    // swallow a first sample of 32, which looks like a space.
    ++pos;
  } else if (magic == "P7") {
    // Unknown tokens, such as TUPLTYPE and its value, fall through the chain and are ignored.
    for (std::string t = token(d, pos); t != "ENDHDR"; t = token(d, pos)) {
      if (t == "WIDTH") r.width = std::stoi(token(d, pos));
      else if (t == "HEIGHT") r.height = std::stoi(token(d, pos));
      else if (t == "DEPTH") depth = std::stoi(token(d, pos));
      else if (t == "MAXVAL") maxval = std::stoi(token(d, pos));
      else if (t.empty()) throw std::runtime_error("bad PAM header in " + file);
    }
    ++pos;
  } else {
    throw std::runtime_error("not a PPM/PAM file: " + file);
  }
  // Above 255 a sample takes two bytes, while the loop below reads one.
  if (maxval > 255) throw std::runtime_error("16-bit reference output: " + file);
  const std::size_t n = static_cast<std::size_t>(r.width) * static_cast<std::size_t>(r.height);
  // Checked before any pixel is touched, since the loop indexes without bounds checks.
  if (d.size() < pos + n * static_cast<std::size_t>(depth)) throw std::runtime_error("short reference file " + file);
  r.px.resize(n * 4);
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint8_t* s = &d[pos + i * static_cast<std::size_t>(depth)];
    // Stretches 0..maxval to 0..255, rounding down: with maxval 15, 7 becomes 7 * 255 / 15 = 119.
    // With maxval 255 values pass unchanged.
    auto scale = [&](int v) { return static_cast<std::uint8_t>(v * 255 / maxval); };
    const bool grey = depth <= 2;
    r.px[4 * i] = scale(s[0]);
    r.px[4 * i + 1] = scale(grey ? s[0] : s[1]);
    r.px[4 * i + 2] = scale(grey ? s[0] : s[2]);
    // Alpha is the last sample at depth 2 and 4; depths 1 and 3 have none and become opaque.
    r.px[4 * i + 3] = depth == 2 ? scale(s[1]) : depth == 4 ? scale(s[3]) : 255;
  }
  return r;
}

}  // namespace

const std::string& dir() {
  // Initialised once, even with several threads calling. If make_dir throws, the static stays
  // uninitialised and the next call tries again.
  static const std::string d = make_dir();
  return d;
}

std::string path(const std::string& name) { return dir() + "/" + name; }

bytes read(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + file);
  return bytes(std::istreambuf_iterator<char>(in), {});
}

void write(const std::string& file, const bytes& data) {
  std::ofstream out(file, std::ios::binary);
  out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
  // A failed open is caught here too, because writing to an unopened stream leaves it in the
  // failed state.
  if (!out) throw std::runtime_error("cannot write " + file);
}

// Forcing 8-bit depth lets 16-bit sources through, which read_netpbm would otherwise refuse.
raster magick_rgba(const std::string& file) {
  const std::string out = scratch(".pam");
  run("/usr/bin/convert '" + file + "' -depth 8 PAM:'" + out + "'");
  raster r = read_netpbm(out);
  fs::remove(out);
  return r;
}

// The PPM output has no alpha, so the raster comes back opaque throughout.
raster djpeg_rgba(const std::string& file) {
  const std::string out = scratch(".ppm");
  run("djpeg -dct int -nosmooth -ppm -outfile '" + out + "' '" + file + "'");
  raster r = read_netpbm(out);
  fs::remove(out);
  return r;
}

difference compare_rgb(const bytes& a, const bytes& b) {
  difference d;
  if (a.size() != b.size() || a.empty()) {
    // One more than two bytes can differ, so a size mismatch or empty input fails any tolerance up
    // to 255. The mean stays 0 here, so callers must look at max as well.
    d.max = 256;
    return d;
  }
  std::uint64_t sum = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (i % 4 == 3) continue;
    const int e = std::abs(int(a[i]) - int(b[i]));
    sum += static_cast<std::uint64_t>(e);
    if (e > d.max) d.max = e;
  }
  // Three of four bytes count: for two pixels with a summed error of 3 the mean is 3 / 6 = 0.5.
  // Buffers must hold whole pixels, and at least one.
  d.mean = static_cast<double>(sum) / static_cast<double>(a.size() / 4 * 3);
  return d;
}

bytes dds_header(std::uint32_t width, std::uint32_t height, std::uint32_t linear_size, std::uint32_t pf_flags,
                 const char* fourcc, std::uint32_t bits, const std::uint32_t masks[4], std::uint32_t caps) {
  // The 4-byte magic plus the 124-byte header; fields not set below stay zero.
  bytes h(128, 0);
  auto put = [&](std::size_t at, std::uint32_t v) {
    // DDS fields are little-endian whatever the host: 0x1007 is stored as 07 10 00 00.
    for (int i = 0; i < 4; ++i) h[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
  };
  std::memcpy(h.data(), "DDS ", 4);
  put(4, 124);
  // Marks the caps, height, width and pixel format fields as present.
  put(8, 0x1007);
  put(12, height);
  put(16, width);
  put(20, linear_size);
  // The size of the nested pixel format block, which starts here.
  put(76, 32);
  put(80, pf_flags);
  // A null fourcc leaves the field zero, as for uncompressed formats; otherwise four characters
  // are read, with no terminator needed.
  if (fourcc) std::memcpy(&h[84], fourcc, 4);
  put(88, bits);
  for (int i = 0; i < 4; ++i) put(92 + 4 * i, masks ? masks[i] : 0);
  put(108, caps);
  return h;
}

std::string orbiter_dir() {
  const std::string d = std::string(NEVO_TESTDATA_DIR) + "/orbiter";
  // Tests for the textures subfolder, so an orbiter folder without it also counts as absent.
  return fs::exists(d + "/textures") ? d : std::string();
}

}  // namespace fixtures

namespace {

// The registry is filled once per test process, as the library does at load.
struct register_formats : ::testing::Environment {
  void SetUp() override { nevo::register_image_formats(); }
};
// Initialised before main, so the environment is known by the time the tests start. gtest takes
// ownership and deletes it; the variable exists only to make the call happen.
[[maybe_unused]] ::testing::Environment* const formats_env =
    ::testing::AddGlobalTestEnvironment(new register_formats);

}  // namespace
