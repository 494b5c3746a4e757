// DDS headers, multi-image files and the DXT block decoders, from memory and from a file.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "assets/dds.h"
#include "assets/dxtc.h"
#include "assets/grplib.h"
#include "scratch_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> in(data, size);
  for (bool keep : {false, true}) {
    std::size_t pos = 0;
    nevo::dds_image img;
    while (pos < size && nevo::dds_read_mem(in, pos, keep, img)) {
    }
  }
  // The block decoders on their own, with a size taken from the input.
  if (size > 2) {
    const int w = data[0] % 67, h = data[1] % 67;
    std::vector<std::uint8_t> px(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4);
    bool alpha = false;
    nevo::dxt1_decode(in.subspan(2), px, w, h, alpha);
    nevo::dxt3_decode(in.subspan(2), px, w, h);
    nevo::dxt5_decode(in.subspan(2), px, w, h);
  }
  if (fuzz::write_scratch(".dds", data, size)) {
    const std::string& f = fuzz::scratch_file(".dds");
    nevo::register_image_formats();
    std::vector<nevo::dds_image> all;
    nevo::dds_load_all(f, false, all);
    std::vector<std::uint8_t> tile;
    nevo::dds_load_tile(f, 0, tile, true);
    nevo::dds_probe_compressed(f);
    int w = 0, h = 0;
    std::vector<std::uint8_t> px;
    nevo::ldimg(f, w, h, px);
  }
  return 0;
}
