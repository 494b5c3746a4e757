// Mesh file reading speed: rdmsh on a synthetic mesh of about one million
// triangles, against a plain baseline that only reads the file, splits it into
// lines and fields and converts every field with strtod. Prints the ratio.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "assets/grph.h"

namespace {

namespace fs = std::filesystem;

constexpr int groups = 16;
// Also the bound for the random indices in write_mesh; 16 x 31250 gives 500,000 vertices in all.
constexpr int verts_per_group = 31250;
constexpr int tris_per_group = 62500;  // 16 x 62500 = 1,000,000 triangles

// Holds the path for the benchmark functions, which take no arguments of their own. main sets it
// before anything reads it.
std::string& mesh_path() {
  static std::string path;
  return path;
}

// The size is taken at the first call and kept, so the mesh must be completely written by then.
// main makes that call when it prints the mesh's figures.
std::uintmax_t mesh_bytes() {
  static const std::uintmax_t n = fs::file_size(mesh_path());
  return n;
}

// Vertex lines as exporters write them: position, normal, texture coordinates.
void write_mesh(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) {
    std::perror(path.c_str());
    std::exit(1);
  }
  // The fixed seed makes the generated numbers repeat from run to run.
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> pos(-50, 50), unit(-1, 1), uv(0, 1);
  std::uniform_int_distribution<int> index(0, verts_per_group - 1);
  std::fprintf(f, "MSHX1\nGROUPS %d\n", groups);
  for (int g = 0; g < groups; ++g) {
    // Material numbers alternate between 1 and 2, matching the two materials written at the end of
    // the file.
    std::fprintf(f, "MATERIAL %d\nTEXTURE 0\nGEOM %d %d\n", g % 2 + 1, verts_per_group, tris_per_group);
    for (int v = 0; v < verts_per_group; ++v)
      std::fprintf(f, "%.4f %.4f %.4f %.4f %.4f %.4f %.4f %.4f\n", pos(rng), pos(rng), pos(rng), unit(rng),
                   unit(rng), unit(rng), uv(rng), uv(rng));
    // Each index is drawn separately within the group's vertex range, so a triangle may name the
    // same vertex twice.
    for (int t = 0; t < tris_per_group; ++t) std::fprintf(f, "%d %d %d\n", index(rng), index(rng), index(rng));
  }
  std::fprintf(f, "MATERIALS 2\nA\nB\nMATERIAL A\n1 1 1 1\n1 1 1 1\n0 0 0 1\n0 0 0 1\n");
  std::fprintf(f, "MATERIAL B\n0.5 0.5 0.5 1\n0.5 0.5 0.5 1\n1 1 1 1 20\n0 0 0 1\nTEXTURES 0\n");
  std::fclose(f);
}

// Returns an empty string when the file cannot be opened.
std::string read_all(const std::string& path) {
  std::string out;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return out;
  char buf[1 << 16];
  for (std::size_t got; (got = std::fread(buf, 1, sizeof buf, f)) > 0;) out.append(buf, got);
  std::fclose(f);
  return out;
}

// rdmsh is given the path, so each iteration includes opening and reading the file, as the
// baseline does. The mesh is new each time and its destruction is timed too.
void BM_rdmsh(benchmark::State& state) {
  for (auto _ : state) {
    nevo::typmsh m;
    if (nevo::rdmsh(m, mesh_path(), "") != 1) state.SkipWithError("rdmsh failed");
    benchmark::DoNotOptimize(m.grps.data());
  }
  // This produces the bytes_per_second counter that ratio_reporter collects.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * mesh_bytes()));
}
// The minimum time becomes part of the reported name, which is why main matches names by prefix.
BENCHMARK(BM_rdmsh)->Unit(benchmark::kMillisecond)->MinTime(3);

// The floor any reader has to pay: lines, fields, strtod. It keeps nothing.
void BM_strtod_baseline(benchmark::State& state) {
  for (auto _ : state) {
    const std::string text = read_all(mesh_path());
    double sum = 0;
    const char* p = text.c_str();
    const char* end = p + text.size();
    while (p < end) {
      const char* nl = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
      // A last line without a newline ends at the end of the text.
      const char* stop = nl ? nl : end;
      while (p < stop) {
        while (p < stop && (*p == ' ' || *p == '\t')) ++p;
        if (p >= stop) break;
        char* after = nullptr;
        // Blanks are skipped first, so strtod starts on a field and does not run over the newline
        // into the next line.
        sum += std::strtod(p, &after);
        // When nothing was converted, after equals p, and the step of one keeps the loop moving.
        // In "GROUPS 16" the G yields nothing, p moves on to R, the loop below skips to the blank,
        // and 16 is converted next.
        p = after > p ? after : p + 1;
        while (p < stop && *p != ' ' && *p != '\t') ++p;  // rest of a non-numeric field
      }
      p = stop + 1;
    }
    // Using the sum keeps the compiler from removing the conversions.
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * mesh_bytes()));
}
BENCHMARK(BM_strtod_baseline)->Unit(benchmark::kMillisecond)->MinTime(3);

// Passes everything on to the console and remembers each run's throughput.
class ratio_reporter : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> rate;
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      const auto it = r.counters.find("bytes_per_second");
      // Aggregates are left out, so with repetitions the last one's rate stays in the map.
      if (it != r.counters.end() && r.run_type == Run::RT_Iteration) rate[r.benchmark_name()] = it->second.value;
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

int main(int argc, char** argv) {
  // The random suffix keeps runs at the same time out of each other's folder.
  const fs::path dir = fs::temp_directory_path() / ("nevo_bench_mesh_" + std::to_string(std::random_device{}()));
  fs::create_directories(dir);
  mesh_path() = (dir / "big.msh").string();
  write_mesh(mesh_path());
  std::printf("synthetic mesh: %d groups, %d vertices, %d triangles, %.1f MB\n", groups, groups * verts_per_group,
              groups * tris_per_group, static_cast<double>(mesh_bytes()) / 1e6);

  benchmark::Initialize(&argc, argv);
  ratio_reporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  double ours = 0, base = 0;
  // The names carry a suffix from MinTime, so only their beginnings are compared. A benchmark that
  // was filtered out leaves its rate at 0, and no ratio is printed.
  for (const auto& [name, r] : reporter.rate) {
    if (name.rfind("BM_rdmsh", 0) == 0) ours = r;
    if (name.rfind("BM_strtod_baseline", 0) == 0) base = r;
  }
  if (ours > 0 && base > 0)
    std::printf("rdmsh %.1f MB/s, strtod baseline %.1f MB/s, ratio %.2f (goal >= 0.80)\n", ours / 1e6, base / 1e6,
                ours / base);
  benchmark::Shutdown();
  fs::remove_all(dir);
  return 0;
}
