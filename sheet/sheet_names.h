// How saved sheets are named: cleaning a typed name, the time stamp, the sheet file names of a
// record, and the choice of a name that no file in Order Sheets is using yet.
#pragma once

#include <cstddef>
#include <ctime>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "engine/unicode_text.h"

namespace ruvex {

// The most characters (code points) a cleaned name keeps.
inline constexpr size_t kMaxNameCharacters = 120;

// A typed name made usable as a file or folder name on Windows and macOS: forbidden characters
// and control characters become spaces, white space is squeezed and trimmed, leading dots and the
// trailing run of dots and spaces go, reserved device names get " _", and the result keeps at most
// 120 characters, counted as code points (as the page counts them). An empty answer means no name
// was given.
std::string cleanName(std::string_view text);

// "YYYYMMDD-HHMMSS" of the moment in local time.
std::string stamp(std::time_t when);

// "2026-12-16T14:30:05.123Z": the moment in UTC with milliseconds (ms since 1970).
std::string isoUtc(long long msSince1970);

// The sheet files of a record named base with n sheets: base.png for one, else base-1ofN.png ….
std::vector<std::string> sheetFileNames(const std::string& base, size_t n);

// The text after the last "/" or "\" (the whole text when there is neither).
std::string baseName(std::string_view path);

// The free-name rule of saving a sheet. The candidate starts as the base; a candidate is free when
// neither its .json nor any of its sheet files is taken (lower-cased). Numbers go 2, 3, … and are
// never reused within one save, even when a number is found taken only at the claim.
class SheetNameClaim {
 public:
  SheetNameClaim(std::string base, size_t sheets, std::set<std::string> takenLower);

  // The next free candidate (the base the first time, when free).
  std::string next();
  // The claim of the candidate's record was refused because the file exists: mark it taken.
  void refused(const std::string& candidate);

 private:
  bool isFree(const std::string& candidate) const;

  std::string base_;
  size_t sheets_;
  std::set<std::string> taken_;
  std::string candidate_;
  int number_ = 1;  // the last number handed out; 1 means the base itself
};

}  // namespace ruvex
