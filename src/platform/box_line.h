// The one-line form of a message box, shared by both window systems: what an
// unattended run prints instead of showing the box, and what it records.
#pragma once

#include <string>

namespace nevo::platform {

// "[caption] text", line breaks flattened to spaces.
std::string box_line(const std::string& text, const std::string& caption);
// Appends the line to the file (created when missing); written at once, since
// the process may end right after the box (the fatal stop).
void box_record(const std::string& file, const std::string& line);

}  // namespace nevo::platform
