// The order-sheet record and the JSON text it is saved as.
#include "sheet/order_record.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>

namespace ruvex {

// Cuts at the first separator, so "Acme / a / b.png" gives "Acme" and "a / b.png". A key without
// one comes back whole as the file, with an empty customer.
std::pair<std::string, std::string> splitKey(const std::string& key) {
  size_t cut = key.find(" / ");
  if (cut == std::string::npos) return {"", key};
  return {key.substr(0, cut), key.substr(cut + 3)};
}

// Nothing is escaped, so splitKey gets the same two parts back only while the customer does not
// itself contain " / ".
std::string keyOf(const std::string& customer, const std::string& file) {
  return customer + " / " + file;
}

double roundHalfUp(double n) {
  // Halves go towards positive infinity: 2.5 gives 3 and -2.5 gives -2, where std::round would
  // give -3.
  return std::floor(n + 0.5);
}

namespace {

// A setting as stored, or the shop default when the settings do not carry it.
Json settingOr(const Json& settings, const char* key, Json fallback) {
  if (settings.is_object()) {
    auto it = settings.find(key);
    // A stored null counts as missing. Any other value is returned as it is, whatever its type.
    if (it != settings.end() && !it->is_null()) return *it;
  }
  return fallback;
}

Json sheetEntry(const WrittenSheet& s) {
  int64_t transfers = 0, fillerCount = 0;
  double area = 0;
  std::vector<std::string> fillerOrder;
  std::map<std::string, int64_t> fillerCounts;
  Json pieces = Json::array();
  for (const WrittenPiece& p : s.pieces) {
    // Counted before the filler check, so fillers add to the fill percentage too. The cast comes
    // before the multiplication so that large pieces cannot overflow an integer.
    area += static_cast<double>(p.w) * p.h;
    if (p.filler) {
      ++fillerCount;
      // The count is 0 the first time an id is seen, which puts it in the list once. The list
      // keeps the order of first appearance; the map alone would give alphabetical order.
      if (fillerCounts[p.itemNumber]++ == 0) fillerOrder.push_back(p.itemNumber);
      continue;
    }
    ++transfers;
    auto [customer, file] = splitKey(p.itemNumber);
    pieces.push_back(Json{{"customer", customer},
                          {"file", file},
                          {"x", p.x},
                          {"y", p.y},
                          {"w", p.w},
                          {"h", p.h},
                          {"turned", p.turned}});
  }
  Json fillers = Json::array();
  for (const std::string& id : fillerOrder)
    fillers.push_back(Json{{"name", id}, {"count", fillerCounts[id]}});
  double sheetArea = static_cast<double>(s.widthPx) * static_cast<double>(s.heightPx);
  // Two 300 × 300 pieces on a 6600 × 3000 sheet cover 180000 of 19800000 pixels, 0.9 percent,
  // stored as 1. A sheet without area gives 0 instead of dividing by zero.
  double fill = sheetArea > 0 ? roundHalfUp(area / sheetArea * 100) : 0;
  // The larger of the two sizes, so a sheet whose blob is empty still counts with its fileBytes.
  const uint64_t bytes = std::max<uint64_t>(s.blob.size(), s.fileBytes);
  // Rounded to one decimal: 1572864 bytes give 1.5.
  double mb = roundHalfUp(static_cast<double>(bytes) / 1048576.0 * 10) / 10;
  return Json{{"file", ""},
              {"widthIn", s.widthIn},
              {"lengthIn", s.lengthIn},
              {"transfers", transfers},
              {"fillerCount", fillerCount},
              {"fillers", fillers},
              {"fill", fill},
              {"mb", mb},
              {"pieces", pieces}};
}

}  // namespace

// Leaves the record's name and every sheet's file empty; setRecordName must fill them in before
// the record can point at its files.
Json orderRecord(const RecordInputs& in) {
  const Json& st = in.settings;
  Json settings = Json::object();
  settings["widthIn"] = settingOr(st, "widthIn", 22);
  settings["lengthIn"] = settingOr(st, "lengthIn", 0);
  settings["padToLength"] = settingOr(st, "padToLength", true);
  settings["edgeIn"] = settingOr(st, "edgeIn", 0.25);
  settings["gapIn"] = settingOr(st, "gapIn", 0.25);
  settings["trim"] = settingOr(st, "trim", true);
  settings["turn"] = gangModeTurns_(in.layoutMode);
  // Only a stored false turns it off. Null, 0 or a missing key leave it on, which settingOr would
  // not do for a 0.
  settings["stripDust"] = !(st.is_object() && st.contains("stripDust") && st["stripDust"] == false);
  settings["layoutMode"] = std::string(layoutModeName(in.layoutMode));
  settings["fillGaps"] = in.fillGaps;

  Json items = Json::array();
  for (const MadeLine& l : in.items)
    items.push_back(Json{{"customer", l.customer}, {"file", l.file}, {"qty", l.qty}});

  Json sheets = Json::array();
  int64_t fillerCount = 0;
  for (const WrittenSheet& s : in.sheets) {
    sheets.push_back(sheetEntry(s));
    fillerCount += sheets.back()["fillerCount"].get<int64_t>();
  }

  Json r = Json::object();
  r["name"] = "";
  r["created"] = in.created;
  r["dpi"] = in.dpi;
  r["depth"] = in.depth;
  r["layoutMode"] = std::string(layoutModeName(in.layoutMode));
  r["fillGaps"] = in.fillGaps;
  r["fillerCount"] = fillerCount;
  r["settings"] = std::move(settings);
  r["items"] = std::move(items);
  r["sheets"] = std::move(sheets);
  return r;
}

void setRecordName(Json& record, const std::string& name) {
  record["name"] = name;
  Json& sheets = record["sheets"];
  size_t n = sheets.size();
  // Overwrites every file name, so it can be called again with another name when the first turns
  // out to be taken.
  for (size_t k = 0; k < n; ++k) sheets[k]["file"] = sheetFileName(name, k, n);
}

std::string sheetFileName(const std::string& name, size_t k, size_t n) {
  // k counts from 0: k = 1 of n = 3 gives "Spring-2of3.png", and a single sheet is plain
  // "Spring.png".
  return n == 1 ? name + ".png" : name + "-" + std::to_string(k + 1) + "of" + std::to_string(n) + ".png";
}

namespace {

// A number as the page's number-to-text rule writes it: the shortest digits that read back to the
// same value, in fixed notation from 1e-6 up to below 1e21 and with an exponent outside that.
std::string numberText(double v) {
  // JSON has no text for infinity or NaN.
  if (!std::isfinite(v)) return "null";
  // Also catches negative zero, which loses its sign.
  if (v == 0) return "0";
  char buf[64];
  // Without a precision, to_chars gives the shortest digits that read back exactly: 0.25 becomes
  // "2.5e-01".
  auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  std::string sci(buf, res.ptr);
  std::string sign;
  if (sci[0] == '-') {
    sign = "-";
    sci.erase(0, 1);
  }
  size_t epos = sci.find('e');
  std::string mant = sci.substr(0, epos);
  int exp10 = std::stoi(sci.substr(epos + 1));
  std::string digits;
  for (char c : mant) {
    if (c != '.') digits += c;
  }
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  int k = static_cast<int>(digits.size());
  // n is where the decimal point falls, counted from the start of the digits: 12.5 has digits
  // "125" and n = 2, and 0.05 has "5" and n = -1.
  int n = exp10 + 1;
  std::string out;
  if (k <= n && n <= 21) {
    // Whole numbers: 1500 has digits "15" and n = 4, so two zeros are added and no ".0".
    out = digits + std::string(static_cast<size_t>(n - k), '0');
  } else if (0 < n && n <= 21) {
    out = digits.substr(0, static_cast<size_t>(n)) + "." + digits.substr(static_cast<size_t>(n));
  } else if (-6 < n && n <= 0) {
    out = "0." + std::string(static_cast<size_t>(-n), '0') + digits;
  } else {
    // 1e21 has n = 22 and becomes "1e+21"; 1.5e-7 has n = -6 and becomes "1.5e-7", without the
    // padding zero of to_chars.
    int e = n - 1;
    out = digits.substr(0, 1);
    if (k > 1) out += "." + digits.substr(1);
    out += e < 0 ? "e-" : "e+";
    out += std::to_string(e < 0 ? -e : e);
  }
  return sign + out;
}

void write(const Json& v, int indent, int level, std::string& out) {
  auto newline = [&](int lv) {
    if (indent <= 0) return;
    out += '\n';
    out.append(static_cast<size_t>(indent * lv), ' ');
  };
  switch (v.type()) {
    case Json::value_t::object: {
      if (v.empty()) {
        out += "{}";
        return;
      }
      out += '{';
      bool first = true;
      for (auto it = v.begin(); it != v.end(); ++it) {
        if (!first) out += ',';
        first = false;
        newline(level + 1);
        // Dumping the key as a JSON string does the quoting and escaping; the replace handler
        // swaps invalid UTF-8 for a replacement character where the default would throw.
        out += Json(it.key()).dump(-1, ' ', false, Json::error_handler_t::replace);
        out += indent > 0 ? ": " : ":";
        write(it.value(), indent, level + 1, out);
      }
      newline(level);
      out += '}';
      return;
    }
    case Json::value_t::array: {
      if (v.empty()) {
        out += "[]";
        return;
      }
      out += '[';
      bool first = true;
      for (const Json& e : v) {
        if (!first) out += ',';
        first = false;
        newline(level + 1);
        write(e, indent, level + 1, out);
      }
      newline(level);
      out += ']';
      return;
    }
    // Only floating-point values need numberText; integers go through dump below. A stored 22.0 is
    // written as 22 and reads back as an integer.
    case Json::value_t::number_float:
      out += numberText(v.get<double>());
      return;
    case Json::value_t::discarded:
      out += "null";
      return;
    default:
      out += v.dump(-1, ' ', false, Json::error_handler_t::replace);
      return;
  }
}

}  // namespace

std::string jsonText(const Json& value, int indent) {
  std::string out;
  // An indent of 0 or less puts everything on one line. No newline is added at the end.
  write(value, indent, 0, out);
  return out;
}

}  // namespace ruvex
