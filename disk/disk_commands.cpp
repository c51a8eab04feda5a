// The disk commands: named JSON arguments in, a JSON value, raw bytes or one error text out, on
// whichever Backend the transport was given.
#include "disk/disk_commands.h"

#include <cmath>

#include "disk/disk_text.h"
#include "engine/ascii_text.h"

namespace ruvex {

namespace {

Json entryJson(const DirEntry& e) {
  return Json{{"name", e.name}, {"is_dir", e.isDir}, {"size", e.size}, {"modified", e.modified}};
}

Json pathsJson(const AppPaths& p) {
  return Json{{"config", p.config}, {"defaultLibrary", p.defaultLibrary}, {"sep", p.sep}};
}

// The target path of write_bytes from its "path" header.
std::string pathFromHeaders(const CommandCall& call) {
  auto it = call.headers.find("path");
  if (it == call.headers.end() || it->second.empty()) throw GangError("No path given");
  for (char c : it->second) {
    auto b = static_cast<unsigned char>(c);
    if (b != '\t' && (b < 0x20 || b > 0x7E)) throw GangError("No path given");
  }
  return decodePathHeader(it->second);
}

bool isJsonBody(const CommandCall& call) {
  auto it = call.headers.find("content-type");
  if (it == call.headers.end()) return false;
  std::string type = lowerCase(it->second.substr(0, it->second.find(';')));
  while (!type.empty() && (type.back() == ' ' || type.back() == '\t')) type.pop_back();
  return type == "application/json";
}

// Reads a JSON list of byte values without building a document of it, stopping as soon as the
// list is known to be too long.
class ByteListReader : public nlohmann::json_sax<Json> {
 public:
  enum class Verdict { Bytes, TooBig, NotBytes };

  Verdict verdict() const {
    if (tooBig_) return Verdict::TooBig;
    return (list_ && !bad_ && depth_ == 0) ? Verdict::Bytes : Verdict::NotBytes;
  }
  std::vector<uint8_t> take() { return std::move(bytes_); }

  bool null() override { return value(false, 0); }
  bool boolean(bool) override { return value(false, 0); }
  bool number_integer(number_integer_t v) override {
    return value(v >= 0 && v <= 255, static_cast<int>(v & 0xFF));
  }
  bool number_unsigned(number_unsigned_t v) override { return value(v <= 255, static_cast<int>(v & 0xFF)); }
  bool number_float(number_float_t v, const string_t&) override {
    bool whole = v >= 0 && v <= 255 && std::floor(v) == v;
    return value(whole, whole ? static_cast<int>(v) : 0);
  }
  bool string(string_t&) override { return value(false, 0); }
  bool binary(binary_t&) override { return value(false, 0); }
  bool start_object(std::size_t) override { return open(false); }
  bool key(string_t&) override { return true; }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(true); }
  bool end_array() override { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    bad_ = true;
    return false;
  }

 private:
  // A value directly inside the top-level list is one element; anything else spoils the body.
  bool value(bool isByte, int byte) {
    if (depth_ != 1 || !list_) {
      bad_ = true;
      return depth_ > 0;  // keep counting the list's length; a bare value ends the read
    }
    return element(isByte, byte);
  }
  bool element(bool isByte, int byte) {
    if (++count_ > kByteListLimit) {
      tooBig_ = true;
      return false;
    }
    if (!isByte) bad_ = true;
    if (!bad_) bytes_.push_back(static_cast<uint8_t>(byte));
    return true;
  }
  bool open(bool array) {
    if (depth_ == 0) {
      list_ = array;
      if (!array) bad_ = true;
    } else if (depth_ == 1 && list_ && !element(false, 0)) {
      return false;
    }
    ++depth_;
    return true;
  }
  bool close() {
    --depth_;
    return true;
  }

  bool list_ = false, bad_ = false, tooBig_ = false;
  int depth_ = 0;
  size_t count_ = 0;
  std::vector<uint8_t> bytes_;
};

std::vector<uint8_t> bytesFromJsonBody(const std::vector<uint8_t>& body) {
  ByteListReader reader;
  nlohmann::json_sax<Json>* sax = &reader;
  Json::sax_parse(body.begin(), body.end(), sax, nlohmann::detail::input_format_t::json, true, false);
  switch (reader.verdict()) {
    case ByteListReader::Verdict::Bytes:
      return reader.take();
    case ByteListReader::Verdict::TooBig:
      throw GangError("This file is too big to save this way. Please restart the app and try again.");
    case ByteListReader::Verdict::NotBytes:
      break;
  }
  throw GangError("Expected the file's bytes");
}

WriteMode modeOf(bool newOnly) {
  return newOnly ? WriteMode::NewOnly : WriteMode::Replace;
}

// The "new-only" header counts by its presence: a page asks for a write that may replace a file by
// leaving it out. It says "true" when present; any other value is a malformed call rather than a
// guess either way.
WriteMode modeFromHeaders(const CommandCall& call) {
  auto it = call.headers.find("new-only");
  if (it == call.headers.end()) return WriteMode::Replace;
  if (it->second != "true") throw GangError("the new-only header must say \"true\" when it is sent");
  return WriteMode::NewOnly;
}

}  // namespace

std::string decodePathHeader(std::string_view header) {
  std::string bytes;
  bytes.reserve(header.size());
  for (size_t i = 0; i < header.size();) {
    if (header[i] == '%' && i + 2 < header.size() && hexValue(header[i + 1]) >= 0 &&
        hexValue(header[i + 2]) >= 0) {
      bytes.push_back(static_cast<char>(hexValue(header[i + 1]) * 16 + hexValue(header[i + 2])));
      i += 3;
    } else {
      bytes.push_back(header[i]);
      i += 1;
    }
  }
  return lossyUtf8(bytes);
}

namespace {

// On the disk, a failure that names a file whose name is not UTF-8 names it as the listing does, so
// that the text is one the page can show and the name one it can act on.
std::function<CommandAnswer(const CommandCall&)> namingAsListed(
    std::function<CommandAnswer(const CommandCall&)> run) {
  return [run = std::move(run)](const CommandCall& call) {
    try {
      return run(call);
    } catch (const ExistsError& e) {
      throw ExistsError(nameOnWire(e.reason()));
    } catch (const GangError& e) {
      throw GangError(nameOnWire(e.what()));
    }
  };
}

}  // namespace

void addDiskCommands(CommandTable& table, Backend& backend) {
  auto add = [&](std::string name, std::function<CommandAnswer(const CommandCall&)> run,
                 Input input = Input::JsonArgs) {
    if (backend.real()) run = namingAsListed(std::move(run));
    table.add(std::move(name), Command{Lane::Disk, input, std::move(run)});
  };
  Backend* b = &backend;

  add("app_paths", [b](const CommandCall&) { return CommandAnswer::ofJson(pathsJson(b->paths())); });
  add("list_dir", [b](const CommandCall& c) {
    Json list = Json::array();
    for (const DirEntry& e : b->listDir(c.named().text("path"))) list.push_back(entryJson(e));
    return CommandAnswer::ofJson(std::move(list));
  });
  add("make_dir", [b](const CommandCall& c) {
    b->makeDir(c.named().text("path"));
    return CommandAnswer::ofJson(nullptr);
  });
  add("exists",
      [b](const CommandCall& c) { return CommandAnswer::ofJson(b->exists(c.named().text("path"))); });
  add("read_bytes",
      [b](const CommandCall& c) { return CommandAnswer::ofBytes(b->readBytes(c.named().text("path"))); });
  add("read_head", [b](const CommandCall& c) {
    const std::string& path = c.named().text("path");
    return CommandAnswer::ofBytes(b->readHead(path, c.named().length("len")));
  });
  add("read_text", [b](const CommandCall& c) {
    std::optional<std::string> text = b->readText(c.named().text("path"));
    return CommandAnswer::ofJson(text ? Json(*text) : Json(nullptr));
  });
  add("read_text_versioned", [b](const CommandCall& c) {
    VersionedText read = b->readTextVersioned(c.named().text("path"));
    return CommandAnswer::ofJson(
        Json{{"text", read.text ? Json(*read.text) : Json(nullptr)}, {"version", read.version}});
  });
  add("replace_text_if", [b](const CommandCall& c) {
    const std::string& path = c.named().text("path");
    const std::string& text = c.named().text("text");
    return CommandAnswer::ofJson(b->replaceTextIf(path, text, c.named().text("version")));
  });
  add("write_text", [b](const CommandCall& c) {
    const std::string& path = c.named().text("path");
    const std::string& text = c.named().text("text");
    b->writeText(path, text, modeOf(c.named().flag("newOnly", false)));
    return CommandAnswer::ofJson(nullptr);
  });
  // An upload goes into its part file as it arrives when the transport can hand it over so; the
  // command then only commits it, in its turn on the disk lane. A list of byte values is read
  // whole.
  Command writeBytes{Lane::Disk, Input::RawBytes, [b](const CommandCall& c) {
                       if (c.bodyWriter) {
                         c.bodyWriter->commit();
                         return CommandAnswer::ofJson(nullptr);
                       }
                       std::string path = pathFromHeaders(c);
                       WriteMode mode = modeFromHeaders(c);
                       if (isJsonBody(c)) {
                         b->writeBytes(path, bytesFromJsonBody(c.body), mode);
                       } else {
                         b->writeBytes(path, c.body, mode);
                       }
                       return CommandAnswer::ofJson(nullptr);
                     }};
  writeBytes.openBody = [b](const CommandCall& c) -> std::shared_ptr<PartWriter> {
    if (isJsonBody(c)) return nullptr;
    std::string path = pathFromHeaders(c);
    return b->beginWrite(path, modeFromHeaders(c));
  };
  table.add("write_bytes", std::move(writeBytes));
  add("copy_file", [b](const CommandCall& c) {
    b->copyFile(c.named().text("from"), c.named().text("to"));
    return CommandAnswer::ofJson(nullptr);
  });
  add("rename_path", [b](const CommandCall& c) {
    b->renamePath(c.named().text("from"), c.named().text("to"));
    return CommandAnswer::ofJson(nullptr);
  });
  add("delete_path", [b](const CommandCall& c) {
    b->deletePath(c.named().text("path"), c.named().text("library"));
    return CommandAnswer::ofJson(nullptr);
  });
  add("open_path", [b](const CommandCall& c) {
    b->open(c.named().text("path"));
    return CommandAnswer::ofJson(nullptr);
  });
  add("reveal_path", [b](const CommandCall& c) {
    b->reveal(c.named().text("path"));
    return CommandAnswer::ofJson(nullptr);
  });
}

}  // namespace ruvex
