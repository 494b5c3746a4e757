// The only door to the operating system outside src/platform/. Each function
// is implemented once for Windows (win32/) and once for Linux with X11 (x11/).
#pragma once

#include <cstdint>
#include <string>

namespace nevo::platform {

// Message boxes. On Windows a real modal box (returns when closed); on X11
// the text goes to standard error as one line and the call returns at once.
// A run that nobody watches sets NEVO_UNATTENDED in the environment: then no
// box is shown on Windows either, the line goes to standard error as on X11.
// NEVO_BOX_RECORD may name a file that every box's line is appended to as
// well ("[caption] text", line breaks flattened).
enum class box_style { info, error_topmost };
void message_box(const std::string& text, const std::string& caption, box_style style);

// Full path of the running executable.
std::string executable_path();

// Local wall-clock time, to the millisecond.
struct local_time {
  int year, month, day, hour, minute, second, millisecond;
};
local_time now_local();

// The current date and time as the user's regional settings write them
// (short date, long time).
std::string local_date_text();
std::string local_time_text();

// Ends the process in an orderly way: the library's unload code runs.
[[noreturn]] void exit_process(int code);
// Ends the process at once: no unload code, no exit handlers, no other thread
// runs on.
[[noreturn]] void exit_process_now(int code);

// Threads of the library at unload. The unload path of a Windows library runs
// under the loader lock, which a thread needs in order to end: joining one
// there never returns, so such a thread is let go once it has left the
// library's code. At the end of the process (the system has already stopped
// every other thread there) nothing is waited for.
bool unload_may_join_threads();
// The unload happens because the process ends (the unload notification says
// so through threads_ended_by_exit, platform/thread.h).
bool process_ending();

// Windows-like file-name resolution: '\' and '/' both separate, and every
// component matches case-insensitively. Returns the path of the existing
// file or folder, or the name with '/' separators when nothing matches.
std::string resolve_path(const std::string& name);

// The video controller as the operating system describes it. Properties are
// those of Win32_VideoController (Name, Description, AdapterCompatibility,
// AdapterRAM, VideoModeDescription, VideoProcessor, DriverVersion); empty or
// 0 when unavailable.
std::string video_controller_string(const std::string& property);
std::uint32_t video_controller_int(const std::string& property);

}  // namespace nevo::platform
