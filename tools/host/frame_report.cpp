/*
 * Turns running clocks and counters into one record per frame, and the records into JSON text. A
 * frame_clock holds the readings of the last present; frame_presented subtracts them from new ones
 * and then stores the new ones. The clock must therefore be started before the first frame is
 * recorded.
 */
#include "frame_report.h"

#include <algorithm>
#include <cstdio>

namespace host {

namespace {

std::string fixed(double v, int decimals = 3) {
  char buf[48];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
  return buf;
}

// The member pointer lets one function serve each timing field.
std::string spread(const std::vector<frame_record>& frames, double frame_record::*field) {
  std::vector<double> v;
  for (const frame_record& f : frames) v.push_back(f.*field);
  return "{\"median\": " + fixed(quantile(v, 0.5)) + ", \"p95\": " + fixed(quantile(v, 0.95)) + "}";
}

}  // namespace

void frame_clock_start(frame_clock& c, void* profile_library) {
  std::string reason;
  // A profile that cannot start is only reported; the frames are still timed.
  c.profiled = profile_library && profile_start(profile_library, reason);
  if (profile_library && !c.profiled) std::fprintf(stderr, "nevo-host: no profile: %s\n", reason.c_str());
  frame_clock_restart(c);
}

frame_record frame_presented(frame_clock& c, int frame, int primitives, double render_ms) {
  // Read first and stored below as the next start, so the cost of the other readings falls into
  // the next frame and no time is lost between frames.
  const auto now = std::chrono::steady_clock::now();
  const double cpu = process_cpu_ms();
  const profile_counts samples = profile_read();
  // The values are positional and must follow the field order of frame_record.
  const frame_record r{frame,
                       primitives,
                       render_ms,
                       std::chrono::duration<double, std::milli>(now - c.start).count(),
                       cpu - c.cpu_start,
                       samples.samples - c.samples_start.samples,
                       samples.library_samples - c.samples_start.library_samples,
                       resident_kb()};
  c.start = now;
  c.cpu_start = cpu;
  c.samples_start = samples;
  return r;
}

void frame_clock_restart(frame_clock& c) {
  // All three readings are renewed together, so wall time, CPU time and samples keep covering the
  // same span.
  c.start = std::chrono::steady_clock::now();
  c.cpu_start = process_cpu_ms();
  c.samples_start = profile_read();
}

void frame_clock_stop(frame_clock& c) {
  if (c.profiled) profile_stop();
}

double quantile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  // For 10, 20, 40, 80 and p = 0.5, pos is 1.5 and i is 1, giving 20 + (40 - 20) * 0.5 = 30. At p
  // = 1 there is no next value to blend with, so the last one is returned.
  const double pos = std::clamp(p, 0.0, 1.0) * static_cast<double>(values.size() - 1);
  const auto i = static_cast<std::size_t>(pos);
  if (i + 1 >= values.size()) return values.back();
  return values[i] + (values[i + 1] - values[i]) * (pos - static_cast<double>(i));
}

std::string frames_json(const std::vector<frame_record>& frames, bool profiled) {
  std::string out = "[";
  for (std::size_t i = 0; i < frames.size(); ++i) {
    const frame_record& f = frames[i];
    char buf[256];
    std::snprintf(buf, sizeof buf,
                  "%s{\"frame\": %d, \"primitives\": %d, \"render_ms\": %.3f, \"frame_ms\": %.3f, \"cpu_ms\": %.3f, \"rss_kb\": %ld",
                  i ? ", " : "", f.frame, f.primitives, f.render_ms, f.frame_ms, f.cpu_ms, f.rss_kb);
    out += buf;
    // The object is still open here, so the sample counts can be added before the closing brace.
    if (profiled) {
      std::snprintf(buf, sizeof buf, ", \"cpu_samples\": %ld, \"library_samples\": %ld", f.cpu_samples,
                    f.library_samples);
      out += buf;
    }
    out += "}";
  }
  return out + "]";
}

std::string summary_json(const std::vector<frame_record>& frames, bool profiled) {
  double total_ms = 0;
  long samples = 0, library = 0;
  for (const frame_record& f : frames) {
    total_ms += f.frame_ms;
    samples += f.cpu_samples;
    library += f.library_samples;
  }
  // Taken from the total time, not averaged over per-frame rates: frames of 10 and 30 ms give 2000
  // / 40 = 50.
  const double fps = total_ms > 0 ? 1000.0 * static_cast<double>(frames.size()) / total_ms : 0;
  std::string out = "{\"frames\": " + std::to_string(frames.size()) + ", \"fps\": " + fixed(fps) +
                    ", \"frame_ms\": " + spread(frames, &frame_record::frame_ms) +
                    ", \"cpu_ms\": " + spread(frames, &frame_record::cpu_ms) +
                    ", \"render_ms\": " + spread(frames, &frame_record::render_ms);
  // The share comes from the summed samples, and is 0 when none were taken.
  if (profiled)
    out += ", \"library_cpu_share\": " +
           fixed(samples > 0 ? static_cast<double>(library) / static_cast<double>(samples) : 0, 4);
  return out + "}";
}

}  // namespace host
