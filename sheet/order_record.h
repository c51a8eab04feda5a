// The order-sheet record saved beside every gang sheet: its members, their order and its text.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "engine/json.h"
#include "engine/sheet_writer.h"
#include "engine/shop_rules.h"

namespace ruvex {

// One sheet line that was made.
struct MadeLine {
  std::string customer;
  std::string file;
  int64_t qty = 1;
};

struct RecordInputs {
  std::string created;  // ISO 8601 UTC with milliseconds
  int dpi = 300;
  int depth = 8;
  LayoutMode layoutMode = LayoutMode::Tight;
  bool fillGaps = false;
  Json settings = Json::object();  // the shop's settings the sheet was made with
  std::vector<MadeLine> items;
  std::span<const WrittenSheet> sheets;  // each sheet's pieces, sizes and PNG file
};

// The pair (customer, file) of a design key, split at the first " / "; a key without one is all
// file name with an empty customer.
std::pair<std::string, std::string> splitKey(const std::string& key);
std::string keyOf(const std::string& customer, const std::string& file);

// n rounded to the nearest whole number, halves upward.
double roundHalfUp(double n);

// The record with an empty name and empty sheet file names; claiming a name fills them in
// (setRecordName).
Json orderRecord(const RecordInputs& in);

// Sets the record's name and its sheets' file names for that name.
void setRecordName(Json& record, const std::string& name);
// The file name of sheet k (from 0) of n saved under `name`: "{name}.png" alone, else
// "{name}-{k+1}of{n}.png".
std::string sheetFileName(const std::string& name, size_t k, size_t n);

// The text of a JSON value as the page's JSON writer gives it with the given indentation per
// level (0: none at all): members in their order, whole numbers without a decimal point, other
// numbers in their shortest form. Records and facts files are written this way.
std::string jsonText(const Json& value, int indent);

}  // namespace ruvex
