// nevo-tool image: what the engine's image loaders make of a file.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>


#include "assets/bmp.h"
#include "assets/dds.h"
#include "assets/dxtc.h"
#include "assets/grplib.h"
#include "assets/jpg.h"
#include "assets/png.h"
#include "command.h"
#include "png_writer.h"

namespace {

using bytes = std::vector<std::uint8_t>;

// Returns 1 so that a caller can report and leave in one statement; run keeps 2 for its usage
// text.
int fail(const std::string& why) {
  std::fprintf(stderr, "nevo-tool image: %s\n", why.c_str());
  return 1;
}


// Reads the lowest byte first: 0x31545844 gives 44, 58, 54, 31, which is "DXT1". Unprintable bytes
// become '?', so the result has four characters whatever the code.
std::string fourcc_text(std::uint32_t f) {
  std::string s;
  for (int i = 0; i < 4; ++i) {
    const char c = static_cast<char>((f >> (8 * i)) & 0xFF);
    s += (c >= 32 && c < 127) ? c : '?';
  }
  return s;
}

// The mipmap levels a header announces (flag 0x20000, count at byte 28), the top level included.
std::uint32_t dds_levels(const bytes& file, std::size_t header) {
  // Builds a little-endian number byte by byte, whatever the host's byte order. It checks no
  // bounds: the caller must know that the header lies within the file, as dds_walk does.
  auto u32 = [&](std::size_t at) {
    return std::uint32_t{file[header + at]} | std::uint32_t{file[header + at + 1]} << 8 |
           std::uint32_t{file[header + at + 2]} << 16 | std::uint32_t{file[header + at + 3]} << 24;
  };
  return (u32(8) & 0x20000) && u32(28) > 1 ? u32(28) : 1;
}

// Bytes of the mipmap levels 1 .. levels - 1 that follow the top level; 0
// when their size cannot be known (a FourCC other than DXT1/3/5).
std::uint64_t dds_mip_bytes(const nevo::dds_info& info, std::uint32_t levels) {
  // For a 256x256 DXT1 image with 3 levels, level 1 is 128x128, or 32 * 32 blocks of 8 bytes =
  // 8192, and level 2 adds 16 * 16 * 8 = 2048, so the total is 10240.
  std::uint64_t total = 0;
  // The count comes from the file; stopping below 32 keeps the shifts within the width of a 32-bit
  // number.
  for (std::uint32_t l = 1; l < levels && l < 32; ++l) {
    // A side never shrinks below one texel: 256x4 at level 3 is 32x1, as 4 >> 3 would be 0.
    const std::uint64_t w = std::max<std::uint64_t>(1, info.width >> l);
    const std::uint64_t h = std::max<std::uint64_t>(1, info.height >> l);
    const int f = info.format;
    // Without flag 0x4 there is no FourCC and the size follows from the bits per pixel. Compressed
    // levels are counted in 4x4 blocks, rounded up, so a 2x2 level still takes a whole block.
    if (!(info.pf_flags & 0x4))
      total += w * h * (info.bit_count / 8);
    else if (f == nevo::dds_fmt_dxt1 || f == nevo::dds_fmt_dxt3 || f == nevo::dds_fmt_dxt5)
      total += ((w + 3) / 4) * ((h + 3) / 4) * (f == nevo::dds_fmt_dxt1 ? 8 : 16);
    else
      return 0;
  }
  return total;
}

// Walks the images of a DDS/.tex file, each with the mipmap levels its header
// announces; false when a header or its data is bad.
bool dds_walk(const bytes& file, std::vector<nevo::dds_info>& infos, std::vector<std::uint32_t>& levels) {
  // Start of the current header. infos and levels grow in step, and images found before a bad one
  // stay in them, which info_dds relies on to report a damaged file.
  std::size_t pos = 0;
  while (pos < file.size()) {
    nevo::dds_info info;
    // The length test must come first: it guarantees the 128 header bytes that the parser and
    // dds_levels read.
    if (file.size() - pos < 128 || !nevo::dds_parse_header(std::span(file).subspan(pos), info)) return false;
    std::uint32_t count = dds_levels(file, pos);
    std::uint64_t size = nevo::dds_payload_size(info);
    const std::uint64_t mips = dds_mip_bytes(info, count);
    // Levels whose size is unknown, or that the file does not hold whole, are left out.
    if (mips == 0 || file.size() - pos - 128 < size + mips)
      count = 1;
    else
      size += mips;
    // Checked before the image is recorded, so one with cut-off top-level data is not listed.
    if (file.size() - pos - 128 < size) return false;
    infos.push_back(info);
    levels.push_back(count);
    pos += 128 + static_cast<std::size_t>(size);
  }
  return true;
}

int info_dds(const bytes& file) {
  std::vector<nevo::dds_info> infos;
  std::vector<std::uint32_t> levels;
  // False with a non-empty list means good images followed by bad data; that is still reported,
  // with a note.
  const bool whole = dds_walk(file, infos, levels);
  if (infos.empty()) return fail("not a readable DDS file");
  const nevo::dds_info& i = infos.front();
  std::printf("format: DDS\nwidth: %u\nheight: %u\n", i.width, i.height);
  if (i.pf_flags & 0x4)
    std::printf("fourcc: %s (code %d)\nlinear size: %u\n", fourcc_text(i.fourcc).c_str(), i.format, i.linear_size);
  else
    std::printf("bits: %u\nmasks: %08X %08X %08X %08X%s\n", i.bit_count, i.mask[0], i.mask[1], i.mask[2], i.mask[3],
                (i.pf_flags & 0x1) ? " (alpha)" : "");
  std::printf("mipmap levels: %u%s\n", levels.front(), levels.front() > 1 ? " (the engine reads the first)" : "");
  std::printf("images: %zu%s\n", infos.size(), whole ? "" : " (then unreadable data)");
  return 0;
}

int info(const char* name) {
  bytes file;
  if (!nevo::read_image_file(name, file)) return fail(std::string("cannot read ") + name);
  // The kind of file is told from its contents, not its name. DDS is tested first and leaves for
  // its own report.
  if (file.size() >= 4 && !std::memcmp(file.data(), "DDS ", 4)) return info_dds(file);
  int w = 0, h = 0;
  if (nevo::png_probe_mem(file)) {
    // Decodes the picture in full, so damage behind an intact header is reported too.
    if (nevo::png_decode(file, false, true, 0, w, h).empty()) return fail("PNG not decodable");
    // In a PNG the 8-byte signature, the chunk's length and type and the two sizes fill bytes 0 to
    // 23, so depth and colour type are bytes 24 and 25 and interlace is byte 28.
    std::printf("format: PNG\nwidth: %d\nheight: %d\nbit depth: %u\ncolour type: %u\ninterlace: %u\n", w, h,
                file.size() > 28 ? file[24] : 0u, file.size() > 28 ? file[25] : 0u, file.size() > 28 ? file[28] : 0u);
    return 0;
  }
  if (nevo::jpg_probe_mem(file)) {
    if (nevo::jpg_decode(file, w, h).empty()) return fail("JPEG not decodable");
    std::printf("format: JPEG\nwidth: %d\nheight: %d\n", w, h);
    return 0;
  }
  // 54 bytes are the 14-byte file header and a 40-byte info header, which covers the bit count at
  // bytes 28 and 29.
  if (file.size() >= 54 && file[0] == 'B' && file[1] == 'M') {
    if (nevo::bmp_decode(file, false, true, 0, w, h).empty()) return fail("BMP not decodable");
    std::printf("format: BMP\nwidth: %d\nheight: %d\nbits: %u\n", w, h, unsigned(file[28] | file[29] << 8));
    return 0;
  }
  return fail("unknown image format");
}

bool write_pam(const char* name, const bytes& px, int w, int h) {
  std::FILE* f = std::fopen(name, "wb");
  if (!f) return false;
  std::fprintf(f, "P7\nWIDTH %d\nHEIGHT %d\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n", w, h);
  bool ok = std::fwrite(px.data(), 1, px.size(), f) == px.size();
  // fclose stands first so that the file is closed even after a short write; its result counts
  // because buffered data may fail only then.
  return std::fclose(f) == 0 && ok;
}


// Decodes blocks kept compressed, the way a caller without compressed-texture support would.
bool decode_kept(const nevo::dds_image& img, bytes& px) {
  if (!img.compressed) {
    px = img.data;
    return true;
  }
  // The decoders write into this buffer, so it must have its full size, four bytes per pixel,
  // beforehand.
  px.assign(static_cast<std::size_t>(img.width) * static_cast<std::size_t>(img.height) * 4, 0);
  bool alpha = false;
  switch (img.format) {
    case nevo::dds_fmt_dxt1: return nevo::dxt1_decode(img.data, px, img.width, img.height, alpha);
    case nevo::dds_fmt_dxt3: return nevo::dxt3_decode(img.data, px, img.width, img.height);
    case nevo::dds_fmt_dxt5: return nevo::dxt5_decode(img.data, px, img.width, img.height);
    default: return false;
  }
}

// Pixels of FILE as the engine loads them; index >= 0 picks one image of a multi-image DDS.
bool load(const char* name, int index, bool raw_dds, bytes& px, int& w, int& h, std::string& why) {
  // The plain case goes through the engine's general loader. --index and --raw-dds go through the
  // DDS loader instead, and a negative index counts as none given.
  if (index < 0 && !raw_dds) {
    if (!nevo::ldimg(name, w, h, px)) {
      why = std::string("cannot decode ") + name;
      return false;
    }
    return true;
  }
  std::vector<nevo::dds_image> images;
  // The result is not consulted: what decides is whether the wanted image is there and has data.
  nevo::dds_load_all(name, raw_dds, images);
  const std::size_t i = index < 0 ? 0 : static_cast<std::size_t>(index);
  if (i >= images.size() || images[i].data.empty()) {
    why = "no readable image " + std::to_string(i) + " in " + name;
    return false;
  }
  w = images[i].width;
  h = images[i].height;
  if (raw_dds) {
    if (!decode_kept(images[i], px)) {
      why = "cannot decode the kept blocks of image " + std::to_string(i);
      return false;
    }
    return true;
  }
  // images is local and ends here, so its pixels are moved out instead of copied.
  px = std::move(images[i].data);
  return true;
}

int run(int argc, char** argv) {
  // Comes before the subcommands so that the formats are registered by the time load asks for a
  // picture.
  nevo::register_image_formats();
  if (argc >= 2 && !std::strcmp(argv[0], "info")) return info(argv[1]);
  if (argc >= 3 && (!std::strcmp(argv[0], "decode") || !std::strcmp(argv[0], "to-png"))) {
    // Only "decode" and "to-png" get here, so the first letter tells them apart.
    const bool to_png = argv[0][0] == 't';
    int index = -1;
    bool raw_dds = false;
    for (int a = 3; a < argc; ++a) {
      if (!std::strcmp(argv[a], "--index") && a + 1 < argc) index = std::atoi(argv[++a]);
      else if (!std::strcmp(argv[a], "--raw-dds")) raw_dds = true;
      else return fail(std::string("unknown option ") + argv[a]);
    }
    bytes px;
    int w = 0, h = 0;
    std::string why;
    if (!load(argv[1], index, raw_dds, px, w, h, why)) return fail(why);
    if (!(to_png ? host::png_write_rgba(argv[2], w, h, px) : write_pam(argv[2], px, w, h)))
      return fail(std::string("cannot write ") + argv[2]);
    return 0;
  }
  std::fprintf(stderr, "usage: nevo-tool image info FILE | decode FILE OUT.pam [--index N] [--raw-dds] | to-png IN OUT.png\n");
  return 2;
}

}  // namespace

NEVO_TOOL_COMMAND("image",
                  "  image info FILE                 format, size, FourCC or masks, image count\n"
                  "  image decode FILE OUT.pam [--index N] [--raw-dds]\n"
                  "                                  RGBA as the engine loads it (P7 RGB_ALPHA); --index: image N\n"
                  "                                  of a multi-image .dds/.tex; --raw-dds: keep the DXT blocks and\n"
                  "                                  decode them afterwards, as a caller without compressed textures does\n"
                  "  image to-png IN OUT.png         the same pixels as an RGBA PNG for viewing",
                  run);
