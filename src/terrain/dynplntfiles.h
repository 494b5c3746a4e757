// Readers of the terrain configuration: gravik.cfg, the per-planet terrain
// files, the crater files and the surface-base folders.
#pragma once

#include <string>
#include <vector>

#include "terrain/dynplntbase.h"

namespace nevo {

// Resets `ocfg` to its defaults and reads gravik.cfg from the current directory.
void LdGlobCfg();

// Per-planet configuration from <configs>\<name>.cfg, or the planet set-up
// procedure when there is none; then the compile of the function and the bases.
// A function that does not compile fails through the language's handler.
void LdPlCfg(roampl& pl, const std::string& name, double radius);

// Appends the planet's surface bases, shaped by its crater file.
void LdBaseList(roampl& pl);

// Adds a flat rectangle given in degrees, in the first inactive slot or at the end.
void GetFlat(roampl& pl, double lat0, double lat1, double lon0, double lon1, const std::string& name);

// Names in a folder matching a wildcard pattern ("folder\*.*"; case-insensitive,
// '\' or '/' separators) whose attributes share a bit with the mask (1 read-only,
// 2 hidden, 16 folder, 32 file), without "." and "..", in the file system's order.
std::vector<std::string> ListDir(const std::string& pattern, int mask);

}  // namespace nevo
