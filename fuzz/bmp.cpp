// BMP decoding from memory and through the file loaders.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "assets/bmp.h"
#include "assets/grplib.h"
#include "scratch_file.h"

// Runs one input through the in-memory decoder, then through the probes and the loader on a
// scratch copy, discarding every result.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  int w = 0, h = 0;
  // A last byte of 0x01 passes true then false, 0x02 the reverse; the size test keeps empty input
  // from indexing before the buffer.
  const bool key = size > 0 && (data[size - 1] & 1);
  nevo::bmp_decode({data, size}, key, !key, 0x00FF00u, w, h);
  if (fuzz::write_scratch(".bmp", data, size)) {
    const std::string& f = fuzz::scratch_file(".bmp");
    nevo::register_image_formats();
    nevo::bmp_probe(f);
    nevo::bmp_probe_pal(f);
    std::vector<std::uint8_t> px;
    nevo::ldimg(f, w, h, px);
  }
  return 0;
}
