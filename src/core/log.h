// The log file and the error budget. Lines are written open-append-close, one
// at a time, so the file is never held open and a failed write is simply lost.
#pragma once

#include <string>
#include <string_view>

namespace nevo {

// File that receives the log lines: "thelog.log" until initint sets "nevo.log".
extern std::string log_file_name;
// Errors reported through log_error since load; the 21st ends the process.
extern int error_count;
// Set once the fatal stop's box has been closed; read by the unload path.
extern bool crash_flag;

// Append one line: date "-" time ":[" tag padded to 10 "]:" text, CR LF.
void log_line(std::string_view tag, std::string_view text);

// log_line, unless this process has written the same line before: for a
// file that several readers (the terrain's worker and its painting thread)
// meet, so that its fault is said once.
void log_line_once(std::string_view tag, std::string_view text);

// Append "Error: " + text under tag and count it; the 21st error is fatal.
void log_error(std::string_view tag, std::string_view text);

// Show the two-language error box from a thread of its own, raise crash_flag
// and end the process in an orderly way. The calling thread never runs on.
[[noreturn]] void fatal_stop(int code, const std::string& text);

// The text the fatal stop shows for a code (999 shows text itself).
std::string fatal_box_text(int code, const std::string& text);

}  // namespace nevo
