// The disk commands the page calls, by name, on any Backend: app_paths, list_dir, make_dir,
// exists, read_bytes, read_head, read_text, write_text, write_bytes, copy_file, rename_path,
// delete_path, open_path and reveal_path. Every one runs on Lane::Disk.
//
// write_bytes takes the file's bytes as the call's body with the headers "path" (percent-encoded
// UTF-8) and "new-only" (present means new-only; it must say "true"). A channel that
// cannot carry bytes sends the body as a JSON list of byte values with the header
// "content-type: application/json".
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "command/command_table.h"
#include "disk/backend.h"

namespace ruvex {

void addDiskCommands(CommandTable& table, Backend& backend);

// The most byte values a JSON-list body of write_bytes may hold.
inline constexpr size_t kByteListLimit = 8388608;

// Decodes the "path" header of write_bytes: each "%" followed by two hex digits becomes the byte
// they spell, everything else stays; the result is read as UTF-8 with bad sequences as U+FFFD.
std::string decodePathHeader(std::string_view header);

}  // namespace ruvex
