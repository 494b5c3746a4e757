// Records of the terrain engine: the global configuration, one terrain planet
// with its height and colour sources and its quadtree of blocks, the base,
// crater and flat features read from configuration.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/maths.h"
#include "terrain/noise.h"
#include "terrain/polis.h"

namespace nevo {

// Engine-wide configuration, filled from gravik.cfg at terrain start-up.
struct typocfg {
  std::string heightmaps = "heightmaps";        // heightmap folder
  std::string textures = "textures";            // texture folder
  std::string configs = "config\\terrain";      // terrain configuration folder
  std::string basecfg = "config";               // base configuration folder (no key)
  std::int32_t maxpolycount = 128000;           // polygon budget
  std::int32_t textures_t = 50000;              // texture time budget, us
  std::int32_t balance_t = 1000;                // split/unite time budget, us
  std::int32_t main_t = 8000;                   // main-queue time budget, us
  std::int32_t pri_calt_t = 1000;               // priority time budget, us
  std::int32_t levlimit = 17;                   // level limit
  std::int32_t globalhmaplimit = 8;             // global heightmap level limit
  std::int32_t reflection = 0;                  // water rule 0..3
  std::int32_t texres = 65;                     // texture grid size N = 2^r + 1
  std::uint8_t worker_running = 1;              // 0 only when the worker thread cannot start
  std::int32_t texgen = 1;                      // texture order mode
  double rangefactor = 2.1;
};

// The one global configuration; written only by LdGlobCfg.
extern typocfg ocfg;

// A base or crater feature.
struct srbtyp {
  std::uint8_t active = 0;   // shapes the terrain
  std::uint8_t matched = 0;  // an entry of the crater file matched it
  std::string name;          // lower case, trimmed
  vec3 pos{};                // on the sphere of radius R
  double lat = 0, lon = 0;   // degrees, as read
  double size = 0;           // diameter in metres, at least 4000 from a base file
  double size_copy = 0;      // size as read from the base file
  double size2 = 0;          // size squared
  double depth = 0;
  std::int32_t mode = 0;     // bits 0-2 profile mode 0..3; bit 3 marks a flat level
};

// A flattened latitude/longitude rectangle (radians; longitude 0 at the -180 meridian).
struct flattyp {
  std::uint8_t active = 0;
  double lat0 = 0, lat1 = 0, lon0 = 0, lon1 = 0;
  std::string name;
};

struct roampl;

// The three planet procedures. Height: point on the sphere -> height above R,
// with the displaced position written to pos. Colour: point, block level and
// detail factor -> colour (red in the low byte). Cloud: point -> ARGB colour.
using height_proc = double (*)(roampl& pl, const vec3& p, vec3& pos);
using colour_proc = std::uint32_t (*)(roampl& pl, const vec3& p, int level, double detail);
using cloud_proc = std::uint32_t (*)(roampl& pl, const vec3& p);

// ---- height and colour sources ----

// A heightmap over a latitude/longitude rectangle (radians; longitude 0 at the
// -180 meridian). Row 0 is the northern edge.
struct hmaptyp {
  std::uint8_t active = 0;
  double lat0 = 0, lat1 = 0, lon0 = 0, lon1 = 0;
  double dlon = 0, dlat = 0;          // column and row spacing
  double scale = 0;                   // metres per sample unit
  std::int32_t w = 0, h = 0;
  std::int32_t mode = 0;              // local: 0 add, 1 multiply, 2 replace; global: 0 add, 3 mask
  // Row-major. A short .hei file leaves fewer than w*h samples; the missing ones read 0.
  std::vector<std::int16_t> samples;
  std::string name;
  std::int32_t source = 0;            // 0 BMP, 1 8-bit BMP, 2 .hei
  std::int32_t flags = 0;             // bit 0: a negative sample means water
};

// A colour map over a latitude/longitude rectangle; row 0 is the northern edge.
struct cmaptyp {
  std::uint8_t active = 0;
  double lat0 = 0, lat1 = 0, lon0 = 0, lon1 = 0;
  double dlon = 0, dlat = 0;
  std::int32_t w = 0, h = 0;
  std::int32_t mode = 0;              // 0 replace, 1 except key colours, 2 except black
  std::vector<std::uint32_t> pixels;  // w*h colours, red in the low byte
  std::string name;
  std::int32_t pass = 0;              // 0 first pass, 1 second pass
};

// One record of a surface tile index file (32 bytes on disk, little-endian).
struct tilerec {
  std::int32_t image = -1;            // image number in the tile file, -1 none
  std::int32_t unused[3] = {};
  std::int32_t child[4] = {};         // upper-left, upper-right, lower-left, lower-right; 0 none
};

// A cached 256 x 256 surface tile.
struct tilextyp {
  // Written once, under the planet lock, after the pixels; read without the
  // lock through an atomic reference, so the colour function never waits.
  std::uint8_t loaded = 0;
  std::vector<std::uint32_t> pixels;
};

// One latitude band of the planet texture; rows top (north) to bottom.
struct pltexband {
  std::int32_t w = 0, h = 0;
  std::int32_t row0 = 0;              // first row of the band in the whole texture
  std::vector<std::uint32_t> pixels;
};

// ---- the block quadtree ----

struct blocktyp;

// One vertex of a block grid; the layout the drawing hands to GL (stride 32).
struct blkvert {
  float x = 0, y = 0, z = 0;
  float nx = 0, ny = 0, nz = 0;
  float u = 0, v = 0;
};
static_assert(sizeof(blkvert) == 32);

constexpr int blk_verts = 81;                 // 9 x 9 grid
constexpr int blk_tris = 128;                 // 8 x 8 cells, two triangles each
constexpr int blk_indices = 3 * blk_tris;
// Skirts: each side's 9 border vertices again, lowered, after the grid's 81.
constexpr int skirt_verts = 4 * 9;
constexpr int skirt_tris = 4 * 8 * 2;
constexpr int skirt_indices = 3 * skirt_tris;

// Node of a priority queue bucket (a doubly linked list).
struct qnodetyp {
  blocktyp* block = nullptr;
  std::int32_t bucket = 0;
  qnodetyp* next = nullptr;
  qnodetyp* prev = nullptr;
};

// Node of the draw list or the block list; new nodes go to the head.
struct lnodetyp {
  blocktyp* block = nullptr;
  lnodetyp* prev = nullptr;
  lnodetyp* next = nullptr;
};

// A block texture: N x N texels computed row by row on the worker, uploaded
// as (N-1) x (N-1) on the render thread.
struct btextyp {
  std::uint8_t inuse = 0;             // holds the texture of a live block
  std::uint8_t glcreated = 0;         // the GL texture exists
  std::uint8_t complete = 0;          // all N x N texels are computed
  std::vector<std::uint32_t> texels;  // row-major, red in the low byte
  std::uint32_t glname = 0;
  std::int32_t detail = -1;           // GL name of the detail texture drawn with it, or -1
  vec3 centre{};                      // the block's centre copy
  vec3 rowstart{};                    // point of the next row to compute
  std::int32_t nextrow = 0;           // 0..N
  std::int32_t refs = 0;              // blocks using this texture
  std::int32_t level = 0;             // level of the owning block
};

// Queue numbers for En_Q and Del_Q.
constexpr int q_split = 0, q_unite = 1, q_tex = 2;
constexpr int q_buckets = 4000;

// One bucketed priority queue: 4000 buckets of doubly linked nodes and a top.
struct prioq {
  std::vector<qnodetyp*> head;        // q_buckets entries once the planet is set up
  std::vector<qnodetyp*> tail;
  std::array<std::uint64_t, (q_buckets + 63) / 64> used{};  // one bit per non-empty bucket
  qnodetyp* top = nullptr;
  std::int32_t count = 0;             // nodes in the queue
};

// A block of the quadtree: a 9 x 9 vertex patch of one cube face.
struct blocktyp {
  std::uint32_t magic = 0;            // magic_terrain_block while alive, 0 once freed
  std::uint8_t valid = 0;
  std::uint8_t finished = 0;          // linked, may be re-prioritised
  blocktyp* parent = nullptr;
  vec3 csphere{};                     // centre vertex (row 4, column 4) on the surface
  vec3 centre{};                      // centre of the patch on the cube
  vec3 u{};                           // the face's row axis
  blkvert drawn[blk_verts + skirt_verts];  // in the local drawing frame, the skirts after the grid
  blkvert verts[blk_verts];           // planet frame
  blkvert initial[blk_verts];         // planet frame as created, before edge matching
  std::uint8_t water[blk_verts] = {};
  std::uint16_t wateridx[blk_indices] = {};   // unused triangles (0, 0, 0)
  std::uint16_t landidx[blk_indices] = {};
  vec3 vcolstep{}, vrowstep{};
  double h = 0, sigma = 0;            // vertex spacing, scale 1 / 2^(level-1)
  vec3 tcolstep{}, trowstep{};
  double t = 0;                       // texel spacing
  double toffu = 0, toffv = 0;        // place of this block in the texture it uses
  blocktyp* child[4] = {};
  vec3 corner{};                      // grid corner: centre + R sigma (u - v)
  vec3 ccopy{};
  double size = 0;
  double detail = 0;                  // detail factor of the colour function
  std::int32_t level = 0;             // roots 1
  std::int32_t face = 0;
  std::int32_t sbucket = 0, ubucket = 0, tbucket = 0;
  std::int32_t quadrant = 0;          // child k has quadrant k - 1
  btextyp* owntex = nullptr;
  btextyp* usedtex = nullptr;         // own texture once complete, else an ancestor's
  qnodetyp* qnode[3] = {};            // split, unite, texture node; null when not queued
  lnodetyp* drnode = nullptr;         // draw-list node, null when not drawn
  lnodetyp* trnode = nullptr;         // block-list node
  blocktyp* neighbour[4] = {};        // sides 1..4: same-level block sharing the edge
  std::uint8_t haswater = 0;
  std::uint8_t allwater = 0;
  std::uint32_t id = 0;               // shown in messages
  // Storage of the queue and list nodes above (a block is in each at most once).
  qnodetyp qstore[3];
  lnodetyp drstore, trstore;
};

// Main-queue entry kinds.
constexpr int maq_create = 1, maq_link = 2, maq_show = 4, maq_unite = 5;
constexpr int maq_size = 40000;

// A deferred step of a split or a unite.
struct maqtyp {
  std::int32_t kind = 0;
  blocktyp* block = nullptr;          // the parent
  std::int32_t child = 0;             // 1..4 (create)
  vec3 centre{};                      // child centre (create)
  vec3 u{};                           // row axis (create)
  std::int32_t face = 0;
  std::int32_t level = 0;             // child level (create)
  std::int32_t quadrant = 0;          // child quadrant (create)
};

// One terrain planet: its configuration, its sources and its quadtree.
// Fields marked (lock) change only under the planet lock while the worker runs.
// One step of a planet's colour by height (key `heightcolour`): the colour
// of the ground at this height in metres, channels 0..255.
struct height_colour {
  double height = 0;
  vec3 rgb{};
};

struct roampl {
  std::uint8_t allocated = 0;
  std::uint8_t active = 0;
  std::uint8_t ready = 0;        // (lock) the first split of a level-3 block happened
  noirec noise{};                // planet noise record, seed = seed
  std::string name;
  double radius = 0;
  double altlimit = 0;
  std::uint8_t belowsphere = 0;
  std::uint8_t microtexture = 0;
  double specpow = 0;            // land shininess
  double ospecpow = 0;           // water shininess
  vec3 speccol{};                // land specular colour
  vec3 ospeccol{};               // water specular colour
  std::vector<height_colour> hcolours;  // colour by height, lowest first (none: the textures' colours)
  std::string function;          // terrain function source
  std::vector<codtyp> code;      // compiled terrain function
  std::int32_t levlimit = 0;
  std::int32_t reflection = 0;   // water rule 0..3
  double rangefactor = 0;
  double microtex_lev = 0;       // microtexture size
  double sbcrater = 0;           // feature depth
  std::int32_t glhmaplevel = 0;
  std::int32_t glhmapop = 0;
  std::int32_t glhmapflag = 0;
  std::int32_t seed = 0;
  std::int32_t deftex = 0;       // default planet texture number
  vec3 focus{};                  // (lock) written by the drawing calls
  vec3 wfocus{};                 // the worker's snapshot of focus
  double camalt = 0;             // camera above the terrain under it at the last drawing call (0 below it)
  double ref_colat = 0, ref_lon = 0;  // (lock) reference of the local drawing frame
  std::int64_t main_t = 0, pri_t = 0, balance_t = 0, textures_t = 0;  // budgets, us
  std::int64_t stat_total = 0, stat_main = 0, stat_pri = 0, stat_balance = 0;  // us
  std::int32_t tricount = 0;     // (lock) 128 per block in the draw list
  std::int32_t maxpolycount = 0; // triangle budget
  std::int32_t texres = 0;       // texture grid size N
  height_proc getheight = nullptr;
  colour_proc getcolour = nullptr;
  cloud_proc getcloud = nullptr;
  std::uint32_t cloudcol = 0;    // ARGB
  double cloudthr = 0;

  // The main queue: a ring of maq_size entries (allocated by RmPlInit).
  std::vector<maqtyp> maq;
  std::int32_t maq_read = 0, maq_write = 0, maq_count = 0;
  blocktyp* roots[6] = {};
  prioq queues[3];               // q_split, q_unite, q_tex
  lnodetyp* drawlist = nullptr;  // (lock) blocks drawn
  lnodetyp* blocklist = nullptr; // (lock) every block
  lnodetyp* pricursor = nullptr; // where the next priority walk starts
  std::int32_t blockcount = 0;
  std::uint32_t nextid = 0;
  // Block records; a freed block returns here (magic 0) until the tree is dropped.
  std::vector<std::unique_ptr<blocktyp>> blockpool;
  std::vector<blocktyp*> blockfree;

  std::vector<srbtyp> bases;     // bases and craters
  std::vector<cmaptyp> cmaps;
  std::vector<hmaptyp> hmaps;    // local heightmaps
  std::vector<flattyp> flats;
  hmaptyp ghmap;                 // global heightmap; active once loaded
  std::vector<tilerec> tileidx;  // surface tile index
  std::vector<tilextyp> tilecache;  // one slot per index record
  std::int32_t tilelevel = 0;    // 9 with a tile tree
  std::string tilefile;          // tile image file
  std::int32_t texgen = 0;       // texture order mode
  std::vector<std::unique_ptr<btextyp>> texpool;  // (lock)
  // GL names released while the worker ran; deleted by the render thread (lock).
  std::vector<std::uint32_t> gltrash;
  std::vector<pltexband> bands;  // planet texture
  std::int32_t texrows = 0;      // rows of the whole planet texture
  std::int32_t teximages = 0;    // images of the loaded .tex file, 0 when none
  std::string texfolder;
  std::string hmapfolder;

  roampl() = default;
  roampl(roampl&&) = default;
  roampl& operator=(roampl&&) = default;
  roampl(const roampl&) = delete;
  roampl& operator=(const roampl&) = delete;
  // Takes the planet away from the worker first when it refines it; frees no
  // GL texture (that is ClrPls's work, on the render thread).
  ~roampl();
};

// Fills a planet with the defaults: the global configuration's budgets, the
// function "1" compiled, an empty base list, inactive.
void SetPlDefaults(roampl& pl, const std::string& name, double radius);

// Planet set-up for planets without a terrain file; SetPlDefaults by default.
using plsetup_proc = void (*)(roampl& pl, const std::string& name, double radius);
extern plsetup_proc plsetup;

// The default cloud procedure: the cloud formula on the planet's noise record.
std::uint32_t defgetcloud(roampl& pl, const vec3& p);

}  // namespace nevo
