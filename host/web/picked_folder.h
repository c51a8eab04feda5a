// The private folder under the temporary folder where a browser's picked and dropped files are
// kept while the server runs.
#pragma once

#include <string>

namespace ruvex {

// Makes a new private folder for picked files; empty with `failure` set when it cannot be made.
std::string makePickedFolder(std::string& failure);

}  // namespace ruvex
