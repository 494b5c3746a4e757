// Writes the library's built-in 8x16 glyph table (src/platform/font8x16.inc)
// from a Linux console font.
//
// Source font: console-setup's Uni2-VGA16.psf.gz (Debian package
// console-setup-linux, /usr/share/consolefonts). Its glyphs come from
// u_vga16.bdf by Dmitry Bolkhovityanov, published under an MIT-style licence
// whose notice is repeated in the generated file. The font carries a Unicode
// table; every Windows-1251 code is mapped to Unicode with the table below and
// the glyph that the font gives for that character is taken. Codes that name
// no printable character (the C0 controls, DEL and 0x98) stay blank.
//
// Usage: nevo-fontgen FONT.psf[.gz] OUT.inc
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

// Unicode characters of Windows-1251 codes 0x80..0xFF; 0 = no character.
constexpr std::uint16_t cp1251_upper[128] = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021,  // 80
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F,  // 88
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90
    0x0000, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F,  // 98
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7,  // A0
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,  // A8
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7,  // B0
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,  // B8
    // C0..FF: the Russian alphabet, capitals U+0410..U+042F then small letters.
};

std::uint16_t cp1251_to_unicode(int code) {
  if (code < 0x20 || code == 0x7F) return 0;
  if (code < 0x80) return static_cast<std::uint16_t>(code);
  if (code >= 0xC0) return static_cast<std::uint16_t>(0x0410 + (code - 0xC0));
  return cp1251_upper[code - 0x80];
}

struct psf_font {
  int height = 0;
  int bytes_per_row = 0;
  std::vector<std::vector<std::uint8_t>> glyphs;  // height * bytes_per_row each
  std::map<std::uint32_t, int> by_char;           // first glyph for a character
};

bool read_all(const char* name, std::vector<std::uint8_t>& out) {
  gzFile f = gzopen(name, "rb");  // also reads uncompressed files
  if (!f) return false;
  std::uint8_t buf[65536];
  int n;
  while ((n = gzread(f, buf, sizeof buf)) > 0) out.insert(out.end(), buf, buf + n);
  gzclose(f);
  return n == 0;
}

std::uint32_t le32(const std::vector<std::uint8_t>& d, std::size_t at) {
  return d[at] | d[at + 1] << 8 | d[at + 2] << 16 | static_cast<std::uint32_t>(d[at + 3]) << 24;
}

// Decodes one UTF-8 character of a PSF2 table; false at a malformed byte.
bool utf8_next(const std::vector<std::uint8_t>& d, std::size_t& p, std::size_t end, std::uint32_t& cp) {
  std::uint8_t b = d[p++];
  int extra = b < 0x80 ? 0 : (b & 0xE0) == 0xC0 ? 1 : (b & 0xF0) == 0xE0 ? 2 : (b & 0xF8) == 0xF0 ? 3 : -1;
  if (extra < 0) return false;
  cp = extra == 0 ? b : b & (0x3F >> extra);
  for (int i = 0; i < extra; ++i) {
    if (p >= end || (d[p] & 0xC0) != 0x80) return false;
    cp = cp << 6 | (d[p++] & 0x3F);
  }
  return true;
}

std::string load_psf(const char* name, psf_font& font) {
  std::vector<std::uint8_t> d;
  if (!read_all(name, d)) return "cannot read the font file";
  std::size_t glyph_at = 0, count = 0, size = 0, width = 8;
  bool has_table = false, psf2 = false;
  if (d.size() >= 4 && d[0] == 0x36 && d[1] == 0x04) {
    count = (d[2] & 1) ? 512 : 256;
    has_table = (d[2] & 2) != 0;
    size = d[3];
    font.height = d[3];
    glyph_at = 4;
  } else if (d.size() >= 32 && le32(d, 0) == 0x864AB572u) {
    psf2 = true;
    glyph_at = le32(d, 8);
    has_table = (le32(d, 12) & 1) != 0;
    count = le32(d, 16);
    size = le32(d, 20);
    font.height = static_cast<int>(le32(d, 24));
    width = le32(d, 28);
  } else {
    return "not a PSF font";
  }
  if (width != 8 || font.height != 16) return "the font is not 8 x 16";
  font.bytes_per_row = 1;
  if (size != 16 || glyph_at + count * size > d.size()) return "truncated glyph data";
  for (std::size_t i = 0; i < count; ++i)
    font.glyphs.emplace_back(d.begin() + static_cast<long>(glyph_at + i * size),
                             d.begin() + static_cast<long>(glyph_at + (i + 1) * size));
  if (!has_table) return "the font has no Unicode table";
  std::size_t p = glyph_at + count * size;
  for (std::size_t g = 0; g < count && p < d.size(); ++g) {
    bool in_sequence = false;  // multi-character sequences name no single character
    while (p < d.size()) {
      std::uint32_t cp;
      if (psf2) {
        if (d[p] == 0xFF) { ++p; break; }
        if (d[p] == 0xFE) { ++p; in_sequence = true; continue; }
        if (!utf8_next(d, p, d.size(), cp)) return "bad UTF-8 in the Unicode table";
      } else {
        if (p + 1 >= d.size()) return "truncated Unicode table";
        cp = d[p] | d[p + 1] << 8;
        p += 2;
        if (cp == 0xFFFF) break;
        if (cp == 0xFFFE) { in_sequence = true; continue; }
      }
      if (!in_sequence) font.by_char.emplace(cp, static_cast<int>(g));
    }
  }
  return {};
}

const char* licence_notice =
    "// Glyph shapes from u_vga16.bdf, Copyright (c) 2000, 2001 by Dmitry Bolkhovityanov.\n"
    "// All Rights Reserved.\n"
    "//\n"
    "// Permission is hereby granted, free of charge, to any person obtaining a copy\n"
    "// of this software and associated documentation files (the \"Software\"), to deal\n"
    "// in the Software without restriction, including without limitation the rights\n"
    "// to use, copy, modify, merge, publish, distribute, sublicense, and/or sell\n"
    "// copies of the Software, and to permit persons to whom the Software is\n"
    "// furnished to do so, subject to the following conditions:\n"
    "//\n"
    "// The above copyright notice and this permission notice shall be included in\n"
    "// all copies or substantial portions of the Software.\n"
    "//\n"
    "// THE SOFTWARE IS PROVIDED \"AS IS\", WITHOUT WARRANTY OF ANY KIND, EXPRESS OR\n"
    "// IMPLIED, INCLUDING BUT NOT LIMITED TO THE WARRANTIES OF MERCHANTABILITY,\n"
    "// FITNESS FOR A PARTICULAR PURPOSE AND NONINFRINGEMENT. IN NO EVENT SHALL THE\n"
    "// XFREE86 PROJECT BE LIABLE FOR ANY CLAIM, DAMAGES OR OTHER LIABILITY, WHETHER\n"
    "// IN AN ACTION OF CONTRACT, TORT OR OTHERWISE, ARISING FROM, OUT OF OR IN\n"
    "// CONNECTION WITH THE SOFTWARE OR THE USE OR OTHER DEALINGS IN THE SOFTWARE.\n"
    "//\n"
    "// Except as contained in this notice, the name of Dmitry Bolkhovityanov shall\n"
    "// not be used in advertising or otherwise to promote the sale, use or other\n"
    "// dealings in this Software without prior written authorization from\n"
    "// Dmitry Bolkhovityanov.\n";

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: nevo-fontgen FONT.psf[.gz] OUT.inc\n");
    return 2;
  }
  psf_font font;
  std::string err = load_psf(argv[1], font);
  if (!err.empty()) {
    std::fprintf(stderr, "nevo-fontgen: %s: %s\n", argv[1], err.c_str());
    return 1;
  }
  std::string source = argv[1];
  source = source.substr(source.find_last_of('/') + 1);

  std::string out;
  out += "// Generated by tools/fontgen (nevo-fontgen) from the console font " + source + ".\n";
  out += "// Do not edit: rebuild with the target fontgen_update.\n//\n";
  out += licence_notice;
  out += "\n// 256 glyphs in Windows-1251 order, 16 rows each, top row first;\n"
         "// bit 7 of a row is its leftmost pixel.\n"
         "constexpr std::uint8_t font8x16_rows[256 * 16] = {\n";
  int missing = 0;
  for (int code = 0; code < 256; ++code) {
    std::uint16_t ch = cp1251_to_unicode(code);
    const std::vector<std::uint8_t>* g = nullptr;
    if (ch != 0) {
      auto it = font.by_char.find(ch);
      if (it != font.by_char.end()) g = &font.glyphs[static_cast<std::size_t>(it->second)];
      else ++missing;
    }
    char line[160];
    int n = std::snprintf(line, sizeof line, "    ");
    for (int r = 0; r < 16; ++r)
      n += std::snprintf(line + n, sizeof line - static_cast<std::size_t>(n), "0x%02X,", g ? (*g)[static_cast<std::size_t>(r)] : 0);
    std::snprintf(line + n, sizeof line - static_cast<std::size_t>(n), "  // 0x%02X U+%04X\n", code, ch);
    out += line;
  }
  out += "};\n\n// The Unicode character of each Windows-1251 code (0 = none).\n"
         "constexpr std::uint16_t cp1251_unicode[256] = {\n";
  for (int code = 0; code < 256; code += 8) {
    char line[128];
    int n = std::snprintf(line, sizeof line, "   ");
    for (int i = 0; i < 8; ++i)
      n += std::snprintf(line + n, sizeof line - static_cast<std::size_t>(n), " 0x%04X,", cp1251_to_unicode(code + i));
    std::snprintf(line + n, sizeof line - static_cast<std::size_t>(n), "\n");
    out += line;
  }
  out += "};\n";
  if (missing) {
    std::fprintf(stderr, "nevo-fontgen: %d characters have no glyph in %s\n", missing, argv[1]);
    return 1;
  }
  std::ofstream f(argv[2], std::ios::binary);
  f << out;
  if (!f) {
    std::fprintf(stderr, "nevo-fontgen: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
