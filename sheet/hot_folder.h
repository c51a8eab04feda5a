// Where a record's sheet files are, and copying them into the RIP's hot folder without ever
// replacing a file there.
#pragma once

#include <string>
#include <vector>

#include "disk/backend.h"
#include "engine/json.h"

namespace ruvex {

// The Order Sheets folder of a library.
std::string orderSheetsFolder(const std::string& library);

// The path in Order Sheets of a sheet file named in a record. Records may be edited by anyone, so
// only the last component counts and it must be a plain PNG name: not ending in ".png" (any case)
// or beginning with "." fails with "This record names a file that is not a gang sheet PNG."
std::string sheetPath(const std::string& library, const std::string& file);

// Copies source into folder under name; when a file of that name is there, under
// "{stem} (2).png", "{stem} (3).png" … instead. Returns the name used. Any failure but an
// ExistsError ends the copy with that failure.
std::string copyNeverReplacing(Backend& backend, const std::string& source, const std::string& folder,
                               const std::string& name);

// Copies every sheet of the record into the hot folder, in order; returns the names used there.
// Fails with "Set the RIP hot folder in Settings first." when hotFolder is empty, and with "The
// RIP hot folder {dir} is not there — is its drive connected? Nothing was sent." when it is gone.
std::vector<std::string> sendToHotFolder(Backend& backend, const std::string& library,
                                         const std::string& hotFolder, const Json& record);

// The record Order Sheets/{name}.json as stored (only the last component of name counts). Fails
// with "{name} is no longer in the Order Sheets folder." when it is gone.
Json loadRecordFile(Backend& backend, const std::string& library, const std::string& name);

}  // namespace ruvex
