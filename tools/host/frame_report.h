// What nevo-host measures of each frame, and the report.json text of it.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "host_os.h"

namespace host {

struct frame_record {
  int frame = 0;
  int primitives = 0;
  double render_ms = 0;  // the render entry point alone: the time to submit the frame's GL work
  double frame_ms = 0;   // wall time from the previous frame's present to this one's
  double cpu_ms = 0;     // CPU time of the whole process (GL driver threads too) over the same span
  long cpu_samples = 0, library_samples = 0;  // profile samples over the span (with --profile)
  long rss_kb = 0;       // the host's resident memory after the frame
};

// The clock of the frame loop: a frame runs from one present to the next.
struct frame_clock {
  std::chrono::steady_clock::time_point start;
  double cpu_start = 0;
  profile_counts samples_start;
  bool profiled = false;  // the process is being sampled
};

// Starts the first frame; with a library, samples the process for its share
// (a line on standard error when this build cannot).
void frame_clock_start(frame_clock& c, void* profile_library);
// The record of the frame just presented; the next frame starts now.
frame_record frame_presented(frame_clock& c, int frame, int primitives, double render_ms);
// The next frame starts now instead: the time since belongs to no frame.
void frame_clock_restart(frame_clock& c);
// Ends the sampling.
void frame_clock_stop(frame_clock& c);

// The report's "frames" list: one object per frame.
std::string frames_json(const std::vector<frame_record>& frames, bool profiled);

// The report's "summary" object: frames per second, median and 95th
// percentile of frame_ms, cpu_ms and render_ms, and with a profile the
// library's share of the process CPU.
std::string summary_json(const std::vector<frame_record>& frames, bool profiled);

// The p-quantile (0..1) of the values, interpolated between ranks; 0 for none.
double quantile(std::vector<double> values, double p);

}  // namespace host
