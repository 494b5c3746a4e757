// Baseline JPEG decoding from memory and through the file loaders.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "assets/grplib.h"
#include "assets/jpg.h"
#include "scratch_file.h"

// Probes and decodes the bytes in memory, then loads them again by file name, discarding every
// result.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  int w = 0, h = 0;
  nevo::jpg_probe_mem({data, size});
  nevo::jpg_decode({data, size}, w, h);
  // When the scratch copy cannot be written, the input has still had its in-memory run and ends
  // normally.
  if (fuzz::write_scratch(".jpg", data, size)) {
    const std::string& f = fuzz::scratch_file(".jpg");
    nevo::register_image_formats();
    std::vector<std::uint8_t> px;
    nevo::ldimg(f, w, h, px);
  }
  return 0;
}
