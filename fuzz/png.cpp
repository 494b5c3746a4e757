// PNG decoding from memory and through the file loaders.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "assets/grplib.h"
#include "assets/png.h"
#include "scratch_file.h"

// Probes and decodes the bytes in memory, then loads a scratch copy by name, discarding every
// result.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  int w = 0, h = 0;
  // The two flags are always opposite; a file ending in the standard IEND checksum, last byte
  // 0x82, gets false then true.
  const bool key = size > 0 && (data[size - 1] & 1);
  nevo::png_probe_mem({data, size});
  nevo::png_decode({data, size}, key, !key, 0x0000FFu, w, h);
  if (fuzz::write_scratch(".png", data, size)) {
    const std::string& f = fuzz::scratch_file(".png");
    nevo::register_image_formats();
    std::vector<std::uint8_t> px;
    nevo::ldimg(f, w, h, px);
  }
  return 0;
}
