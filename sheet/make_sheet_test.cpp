// Making a sheet around a build the test controls: reading through the backend, the free name,
// the record and sheets written new-only, filler warnings and progress.
#include "sheet/make_sheet.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <future>
#include <map>
#include <thread>

#include "command/command_table.h"
#include "engine/gang_error.h"
#include "engine/test_env.h"
#include "library/backend_fixture.h"
#include "sheet/order_record.h"
#include "sheet/sheet_commands.h"

namespace ruvex {
namespace {

// 09:30:05.123 on 16 December 2026, UTC (the tests run with TZ=UTC).
constexpr long long kSavedAt = 1797413405123;

// A build that makes `sheets` sheets, each holding one copy of every design and a filler when
// one is given, and remembers what it was asked.
struct FakeBuild {
  // With one sheet the file is named without a part suffix; tests that want names such as
  // "Spring-2of3.png" set this to 3.
  size_t sheets = 1;
  std::vector<std::string> warnings;
  // The lists below are appended to and not cleared, so a builder used for two makes would hold
  // the lines of both. A test that looks at them a second time takes a fresh builder.
  std::vector<std::string> designKeys;
  std::vector<int64_t> qtys;
  std::vector<std::optional<double>> dpis;
  std::vector<std::string> fillerIds;
  BuildOptions options;
  bool streams = false;             // hands each sheet on as the engine does, once written
  std::optional<size_t> failAfter;  // fails once this many sheets are written

  BuildResult operator()(std::vector<DesignFile>& designs, const BuildOptions& opts) {
    options = opts;
    // The kept copy of the options drops the filler files; which ones were handed over is
    // remembered by id in fillerIds instead.
    options.fillers.reset();
    for (const DesignFile& d : designs) {
      designKeys.push_back(d.itemNumber);
      qtys.push_back(d.qty);
      dpis.push_back(d.dpi);
    }
    // A named object, because the reference below binds to it when no fillers are given and must
    // stay valid through both loops.
    const std::vector<FillerFile> noFillers;
    const std::vector<FillerFile>& fillers = opts.fillers ? *opts.fillers : noFillers;
    for (const FillerFile& f : fillers) fillerIds.push_back(f.id);
    opts.onStep("Fitting 1 transfers…");
    BuildResult out;
    // When streaming, the sheet count is announced before the first sheet, and each sheet then
    // follows through onSheet. Otherwise the maker sees the sheets only in the returned result.
    if (streams) opts.onArranged(sheets);
    for (size_t s = 0; s < sheets; ++s) {
      // With sheets = 3 and failAfter = 2, sheets 0 and 1 are finished (and handed on when
      // streaming) and the throw comes in place of the third.
      if (failAfter && s == *failAfter) throw GangError("The compressor failed.");
      WrittenSheet o;
      // The inches and pixels agree at 300 pixels per inch: 22 × 300 = 6600 and 10 × 300 = 3000.
      o.widthIn = 22;
      o.lengthIn = 10;
      o.widthPx = 6600;
      o.heightPx = 3000;
      int64_t x = 75;
      for (const DesignFile& d : designs) {
        o.pieces.push_back({d.itemNumber, x, 75, 300, 300, false, false});
        // The step is the piece width of 300 plus a gap of 75, so two designs start at x = 75 and
        // 450, and a filler after them at 825.
        x += 375;
      }
      for (const FillerFile& f : fillers) o.pieces.push_back({f.id, x, 75, 100, 100, true, true});
      // The first byte is the sheet's index as a digit, so a test can tell which sheet ended up in
      // which file: the second of three begins with '1'. This holds for up to ten sheets.
      o.blob = {static_cast<uint8_t>('0' + s), 'P', 'N'};
      // Has to come before the move into the result, which would leave the callback an emptied
      // sheet.
      if (streams) opts.onSheet(s, o);
      out.sheets.push_back(std::move(o));
    }
    out.warnings = warnings;
    return out;
  }
};

// Sets up one library with two customers' designs, and gives each test the arguments, the make
// call and the sorted listing it needs. The tests run once on each kind of store.
class MakeSheet : public fixture::OnBothBackends {
 protected:
  void SetUp() override {
    OnBothBackends::SetUp();
    // The expected stamp names spell out 09:30:05, which is what kSavedAt reads as in UTC.
    testing::useUtcAsLocalTime();
    // The test's build never decodes a design, so a single byte is enough of a file.
    put("Customers/Acme/logo.png", {'L'});
    put("Customers/Bob/cat.png", {'C'});
  }

  // Keys in extra replace whole top-level values and are not merged: passing "settings" with two
  // entries drops widthIn, lengthIn and the rest of the defaults given here.
  Json args(const std::string& name, Json extra = Json::object()) {
    Json a = {{"library", library()},
              {"lines",
               Json::array(
                   {Json{{"customer", "Acme"}, {"file", "logo.png"}, {"qty", 3}, {"info", {{"dpiSet", 150}}}},
                    Json{{"customer", "Bob"}, {"file", "cat.png"}, {"qty", 1}, {"info", nullptr}}})},
              {"fillers", Json::array()},
              {"settings", {{"widthIn", 22}, {"lengthIn", 0}, {"layoutMode", "rows"}, {"fillGaps", false}}},
              {"name", name}};
    for (auto it = extra.begin(); it != extra.end(); ++it) a[it.key()] = it.value();
    return a;
  }

  Json make(FakeBuild& build, const Json& a) {
    // std::ref keeps the test's own builder in use. Passed by value, it would be copied into the
    // std::function and the lists the test checks afterwards would stay empty. The fixed clock
    // makes stamp names predictable.
    SheetMaker maker(backend(), std::ref(build), [] { return kSavedAt; });
    return maker.make(a);
  }

  std::vector<std::string> orderSheets() {
    std::vector<std::string> names;
    for (const DirEntry& e : backend().listDir(at("Order Sheets"))) names.push_back(e.name);
    // Sorted so that the expected lists do not depend on the order in which a store lists its
    // files.
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST_P(MakeSheet, saves_record_and_sheet_under_the_stamp_name) {
  FakeBuild build;
  Json out = make(build, args(""));
  EXPECT_EQ(orderSheets(), (std::vector<std::string>{"GS-20261216-093005.json", "GS-20261216-093005.png"}));
  const Json& r = out["record"];
  EXPECT_EQ(r["name"], "GS-20261216-093005");
  EXPECT_EQ(r["created"], "2026-12-16T09:30:05.123Z");
  EXPECT_EQ(r["layoutMode"], "rows");
  // The arguments carry no "turn"; the record derives it from the layout mode, and rows gives
  // false.
  EXPECT_EQ(r["settings"]["turn"], false);
  EXPECT_EQ(
      r["items"],
      Json::parse(
          R"([{"customer":"Acme","file":"logo.png","qty":3},{"customer":"Bob","file":"cat.png","qty":1}])"));
  EXPECT_EQ(r["sheets"][0]["file"], "GS-20261216-093005.png");
  EXPECT_EQ(r["sheets"][0]["pieces"][1]["customer"], "Bob");
  // The saved text has to match the returned record byte for byte, written with an indent of one
  // space, not merely parse to the same values.
  EXPECT_EQ(*backend().readText(at("Order Sheets/GS-20261216-093005.json")), jsonText(r, 1));
  EXPECT_EQ(backend().readBytes(at("Order Sheets/GS-20261216-093005.png")),
            (std::vector<uint8_t>{'0', 'P', 'N'}));
  // What the build was handed: the design keys, quantities and set DPIs, in line order.
  EXPECT_EQ(build.designKeys, (std::vector<std::string>{"Acme / logo.png", "Bob / cat.png"}));
  EXPECT_EQ(build.qtys, (std::vector<int64_t>{3, 1}));
  // The first line's info sets dpiSet to 150; the second has null info, which reaches the build as
  // no DPI at all rather than as zero.
  EXPECT_EQ(build.dpis, (std::vector<std::optional<double>>{150, std::nullopt}));
  EXPECT_EQ(build.options.layout, LayoutMode::Rows);
  EXPECT_TRUE(build.options.dropBytes);
  // A lengthIn of 0 in the settings means no limit, so the build gets no maximum length.
  EXPECT_FALSE(build.options.maxLengthIn);

  // A name made only of characters that cleaning removes gives the stamp name too.
  FakeBuild again;
  // The clock is fixed, so this make arrives at the same stamp as the first one, finds its files
  // in the folder and moves on to "-2".
  EXPECT_EQ(make(again, args(" ..//:: "))["record"]["name"], "GS-20261216-093005-2");
}

TEST_P(MakeSheet, takes_the_next_free_name_for_the_record_and_all_its_sheets) {
  // The record alone is enough to take a name; there is no sheet file beside it.
  put("Order Sheets/Spring order.json", {'{', '}'});
  FakeBuild one;
  EXPECT_EQ(make(one, args("Spring order"))["record"]["name"], "Spring order-2");

  // There is no Spring.json here. A lone sheet file blocks the name, because a three-sheet
  // "Spring" would need Spring-2of3.png. The whole save therefore moves to "Spring-2", whose third
  // sheet is Spring-2-3of3.png.
  put("Order Sheets/spring-2OF3.png", {1});  // compared in lower case
  FakeBuild three;
  three.sheets = 3;
  Json r = make(three, args(" Spring "))["record"];
  EXPECT_EQ(r["name"], "Spring-2");
  EXPECT_EQ(r["sheets"][2]["file"], "Spring-2-3of3.png");
  for (const char* f : {"Spring-2.json", "Spring-2-1of3.png", "Spring-2-2of3.png", "Spring-2-3of3.png"}) {
    EXPECT_TRUE(backend().exists(at(std::string("Order Sheets/") + f))) << f;
  }
  EXPECT_EQ(backend().readBytes(at("Order Sheets/Spring-2-2of3.png")), (std::vector<uint8_t>{'1', 'P', 'N'}));
}

// Hands every operation to another backend; tests override the ones they need to go wrong.
class ForwardingBackend : public Backend {
 public:
  explicit ForwardingBackend(Backend& inner) : inner_(inner) {}
  bool real() const override { return inner_.real(); }
  AppPaths paths() override { return inner_.paths(); }
  std::vector<DirEntry> listDir(const std::string& p) override { return inner_.listDir(p); }
  void makeDir(const std::string& p) override { inner_.makeDir(p); }
  bool exists(const std::string& p) override { return inner_.exists(p); }
  std::vector<uint8_t> readBytes(const std::string& p) override { return inner_.readBytes(p); }
  std::vector<uint8_t> readHead(const std::string& p, uint64_t n) override { return inner_.readHead(p, n); }
  std::optional<std::string> readText(const std::string& p) override { return inner_.readText(p); }
  void writeText(const std::string& p, std::string_view t, WriteMode m) override {
    inner_.writeText(p, t, m);
  }
  void writeBytes(const std::string& p, std::span<const uint8_t> b, WriteMode m) override {
    inner_.writeBytes(p, b, m);
  }
  void copyFile(const std::string& f, const std::string& t) override { inner_.copyFile(f, t); }
  void renamePath(const std::string& f, const std::string& t) override { inner_.renamePath(f, t); }
  void deletePath(const std::string& p, const std::string& l) override { inner_.deletePath(p, l); }
  void discardOrderSheetFile(const std::string& p, const std::string& l) override {
    inner_.discardOrderSheetFile(p, l);
  }
  VersionedText readTextVersioned(const std::string& p) override { return inner_.readTextVersioned(p); }
  bool replaceTextIf(const std::string& p, std::string_view t, const std::string& v) override {
    return inner_.replaceTextIf(p, t, v);
  }
  void open(const std::string& p) override { inner_.open(p); }
  void reveal(const std::string& p) override { inner_.reveal(p); }

 protected:
  // Not owned: the wrapped backend must outlive this one. Derived classes call it directly to do
  // the real operation without passing through their own override again.
  Backend& inner_;
};

// Checks, before and after every write of a save, what a power cut at that moment would leave:
// every record in Order Sheets lists only sheet files that are there whole.
class PowerCutBackend : public ForwardingBackend {
 public:
  PowerCutBackend(Backend& inner, std::string folder)
      : ForwardingBackend(inner), folder_(std::move(folder)) {}
  void writeText(const std::string& p, std::string_view t, WriteMode m) override {
    check();
    inner_.writeText(p, t, m);
    check();
  }
  void writeBytes(const std::string& p, std::span<const uint8_t> b, WriteMode m) override {
    check();
    inner_.writeBytes(p, b, m);
    // Noted only after the write has returned, so a size in the map stands for a file that was
    // written in full.
    sizes_[p] = b.size();
    check();
  }
  // Replacing a record's text can turn an empty sheet list into a full one, so it is checked on
  // both sides just like the plain writes. The answer goes back unchanged, since the caller
  // depends on it.
  bool replaceTextIf(const std::string& p, std::string_view t, const std::string& v) override {
    check();
    bool done = inner_.replaceTextIf(p, t, v);
    check();
    return done;
  }
  int moments = 0;
  int unfinished = 0;  // moments at which a record listing no sheets stood

 private:
  // The ASSERT macros need a function returning void and leave only this function. A failure is
  // recorded while the save being watched carries on.
  void check() {
    ++moments;
    for (const DirEntry& e : inner_.listDir(folder_)) {
      if (!e.name.ends_with(".json")) continue;
      Json record = Json::parse(*inner_.readText(folder_ + "/" + e.name));
      if (record["sheets"].empty()) ++unfinished;
      for (const Json& sheet : record["sheets"]) {
        const std::string path = folder_ + "/" + sheet["file"].get<std::string>();
        ASSERT_TRUE(inner_.exists(path)) << e.name << " lists " << path << " before it is there";
        // The lookup works because folder, slash and file name give the same path the write was
        // made with. A path never written through this backend gets size 0 here, so a non-empty
        // file from elsewhere would fail the check.
        ASSERT_EQ(inner_.readBytes(path).size(), sizes_[path]) << path << " is not whole";
      }
    }
  }
  std::string folder_;
  // Kept across saves: while the second save runs, the first one's record is still in the folder
  // and its sheets are checked again.
  std::map<std::string, size_t> sizes_;
};

TEST_P(MakeSheet, at_no_moment_of_a_save_does_a_record_list_a_sheet_that_is_not_whole_on_disk) {
  PowerCutBackend watched(backend(), at("Order Sheets"));
  // Covers both ways sheets reach the maker: held until the build returns, and handed on one by
  // one while it runs.
  for (bool streams : {false, true}) {
    // Reset for each round, so the second cannot pass on what the first one counted.
    watched.unfinished = 0;
    FakeBuild three;
    three.sheets = 3;
    three.streams = streams;
    SheetMaker maker(watched, std::ref(three), [] { return kSavedAt; });
    Json r = maker.make(args(streams ? "Streamed" : "Held"))["record"];
    EXPECT_EQ(r["sheets"].size(), 3u);
    // Without this the checks could pass for a save that writes its record last and so never
    // claims the name beforehand.
    EXPECT_GT(watched.unfinished, 0) << "the name is claimed with a record listing no sheets first";
    EXPECT_EQ(Json::parse(*backend().readText(at("Order Sheets/" + r["name"].get<std::string>() + ".json"))),
              r);
  }
  // Sheets handed on as they are written are let go at once, and a build failing half-way takes back
  // its claim and the sheets already saved.
  FakeBuild failing;
  failing.sheets = 3;
  failing.streams = true;
  // Two of the three sheets have been handed on when the build throws, so there is something to
  // take back besides the record.
  failing.failAfter = 2;
  SheetMaker maker(backend(), std::ref(failing), [] { return kSavedAt; });
  // Stays empty if nothing is thrown, and the comparison below then fails, so no separate failure
  // is needed in the try block.
  std::string failure;
  try {
    maker.make(args("Broken"));
  } catch (const GangError& e) {
    failure = e.what();
  }
  EXPECT_EQ(failure,
            "The compressor failed.\nBroken was not saved: its record and the sheets already written were "
            "removed from Order Sheets.");
  for (const std::string& name : orderSheets()) EXPECT_FALSE(name.starts_with("Broken")) << name;
}

// Another computer writes the record's name between the listing and the claim.
class RacingBackend : public ForwardingBackend {
 public:
  RacingBackend(Backend& inner, std::string stolen) : ForwardingBackend(inner), stolen_(std::move(stolen)) {}
  void writeText(const std::string& p, std::string_view t, WriteMode m) override {
    // Strikes once: after the first attempt the file exists and the condition is false. The
    // maker's own write then goes ahead against a name that is already taken, which is how it
    // learns of the clash.
    if (p == stolen_ && !inner_.exists(p)) inner_.writeText(p, "{\"name\":\"theirs\"}", WriteMode::NewOnly);
    inner_.writeText(p, t, m);
  }

 private:
  std::string stolen_;
};

TEST_P(MakeSheet, a_name_taken_at_the_claim_moves_on_and_leaves_the_other_record_alone) {
  RacingBackend racing(backend(), at("Order Sheets/Spring.json"));
  FakeBuild build;
  SheetMaker maker(racing, std::ref(build), [] { return kSavedAt; });
  Json r = maker.make(args("Spring"))["record"];
  EXPECT_EQ(r["name"], "Spring-2");
  EXPECT_EQ(*backend().readText(at("Order Sheets/Spring.json")), "{\"name\":\"theirs\"}");
  // No Spring.png in the list: the lost name left no sheet file behind, only the other computer's
  // record.
  EXPECT_EQ(orderSheets(), (std::vector<std::string>{"Spring-2.json", "Spring-2.png", "Spring.json"}));
}

// A sheet file that cannot be written: the disk is full, or another file of that name turned up
// after the listing; removing what the save wrote may fail too.
class FailingSheetBackend : public ForwardingBackend {
 public:
  // DiskFull throws before anything is written. NameTurnsUp first puts a stranger's file at the
  // path and then lets the save's own write run into it.
  enum class Fault { DiskFull, NameTurnsUp };
  FailingSheetBackend(Backend& inner, std::string failing, Fault fault, std::string undeletable = "")
      : ForwardingBackend(inner),
        failing_(std::move(failing)),
        fault_(fault),
        undeletable_(std::move(undeletable)) {}
  void writeBytes(const std::string& p, std::span<const uint8_t> b, WriteMode m) override {
    if (p == failing_ && fault_ == Fault::DiskFull) {
      throw GangError("Can't write " + p + ": No space left on device (os error 28)");
    }
    // Reached for the failing path only with NameTurnsUp, since DiskFull has already thrown. The
    // error the maker sees is then the store's own "is already there".
    if (p == failing_)
      inner_.writeBytes(p, std::vector<uint8_t>{'T', 'H', 'E', 'I', 'R', 'S'}, WriteMode::NewOnly);
    inner_.writeBytes(p, b, m);
  }
  void discardOrderSheetFile(const std::string& p, const std::string& l) override {
    // Refuses just this one path, so the test can see that the other files of the save are still
    // removed.
    if (p == undeletable_) throw GangError("Can't remove " + p + ": Permission denied (os error 13)");
    inner_.discardOrderSheetFile(p, l);
  }

 private:
  std::string failing_;
  Fault fault_;
  std::string undeletable_;
};

TEST_P(MakeSheet, a_sheet_that_cannot_be_written_takes_back_what_the_save_wrote_and_nothing_else) {
  using Fault = FailingSheetBackend::Fault;
  // A file the save has nothing to do with; it must survive each case with its content unchanged.
  put("Order Sheets/Other.png", {'O'});
  // undeletable is relative to the library and empty when every removal may succeed. left is what
  // the folder must hold afterwards, in sorted order to match orderSheets().
  struct Case {
    Fault fault;
    const char* undeletable;
    std::string message;
    std::vector<std::string> left;
  };
  // The middle sheet of three: by then the record and the first sheet are written, so there is
  // something to take back.
  const std::string failing = at("Order Sheets/Spring-2of3.png");
  const std::vector<Case> cases = {
      {Fault::DiskFull,
       "",
       "Can't write " + failing +
           ": No space left on device (os error 28)\nSpring was not saved: its record and the sheets already "
           "written were removed from Order Sheets.",
       {"Other.png"}},
      // The other computer's file stays; only this save's own files go.
      {Fault::NameTurnsUp,
       "",
       failing + " is already there" +
           "\nSpring was not saved: its record and the sheets already written were removed from Order "
           "Sheets.",
       {"Other.png", "Spring-2of3.png"}},
      {Fault::DiskFull,
       "Order Sheets/Spring-1of3.png",
       "Can't write " + failing +
           ": No space left on device (os error 28)\nThese files of the unfinished sheet Spring could not be "
           "removed from Order Sheets: Spring-1of3.png (Can't remove " +
           at("Order Sheets/Spring-1of3.png") +
           ": Permission denied (os error 13)). Delete them before printing.",
       {"Other.png", "Spring-1of3.png"}},
  };
  for (const Case& c : cases) {
    FailingSheetBackend failingBackend(backend(), failing, c.fault,
                                       c.undeletable[0] ? at(c.undeletable) : "");
    FakeBuild three;
    three.sheets = 3;
    SheetMaker maker(failingBackend, std::ref(three), [] { return kSavedAt; });
    try {
      maker.make(args("Spring"));
      ADD_FAILURE() << "no failure";
    } catch (const GangError& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
    EXPECT_EQ(orderSheets(), c.left);
    EXPECT_EQ(backend().readBytes(at("Order Sheets/Other.png")), std::vector<uint8_t>{'O'});
    // Clears what the case left so the next one starts with Other.png alone. It goes through the
    // plain backend, which does not refuse the undeletable file.
    for (const std::string& f : c.left) {
      if (f != "Other.png") backend().discardOrderSheetFile(at("Order Sheets/" + f), library());
    }
  }
  // The save is the one to take back; the record is written once more under the same name.
  FakeBuild again;
  EXPECT_EQ(make(again, args("Spring"))["record"]["name"], "Spring");
}

TEST_P(MakeSheet, a_filler_that_cannot_be_read_is_left_out_with_its_warning) {
  put("Customers/Shop/star.png", {'S'});
  Json usable = {{"filler", true}, {"dpi", 300}, {"w", 100}, {"h", 100}, {"shopFiller", true}};
  // One filler of each kind: star.png is usable, deleted.png is marked usable but has no file, and
  // unmarked.png lacks the filler mark. The last is passed over without a warning, as the expected
  // list shows.
  Json fillers = Json::array(
      {Json{{"customer", "Shop"}, {"file", "star.png"}, {"info", usable}},
       Json{{"customer", "Shop"}, {"file", "deleted.png"}, {"info", usable}},
       Json{{"customer", "Shop"}, {"file", "unmarked.png"}, {"info", {{"dpi", 300}, {"w", 5}, {"h", 5}}}}});
  FakeBuild build;
  build.warnings = {
      "Acme / logo.png is 120 DPI at this size, under 150. It may print blurry. Ruvex does not add detail."};
  Json out =
      make(build,
           args("Fill", {{"fillers", fillers}, {"settings", {{"layoutMode", "tight"}, {"fillGaps", true}}}}));
  EXPECT_EQ(build.fillerIds, std::vector<std::string>{"Shop / star.png"});
  // The maker's own filler warnings come before those the build returns.
  EXPECT_EQ(out["warnings"],
            Json::array({"Shop / deleted.png could not be read, so it was not used as a filler.",
                         build.warnings[0]}));
  const Json& sheet = out["record"]["sheets"][0];
  EXPECT_EQ(sheet["fillerCount"], 1);
  EXPECT_EQ(sheet["fillers"], Json::parse(R"([{"name":"Shop / star.png","count":1}])"));
  EXPECT_EQ(out["record"]["fillerCount"], 1);

  // With gap filling off no filler file is even read.
  FakeBuild off;
  // The same list, deleted.png included, now gives no warning, which shows that nobody tried to
  // read it. Gap filling is off in the default arguments.
  Json quiet = make(off, args("NoFill", {{"fillers", fillers}}));
  EXPECT_TRUE(off.fillerIds.empty());
  EXPECT_EQ(quiet["warnings"], Json::array());
}

TEST_P(MakeSheet, a_design_that_cannot_be_read_ends_it_before_anything_is_written) {
  FakeBuild build;
  Json a = args("Spring");
  // The second line is the missing one, so the failure comes when the first design has already
  // been read.
  a["lines"][1]["file"] = "gone.png";
  SheetMaker maker(backend(), std::ref(build), [] { return kSavedAt; });
  try {
    maker.make(a);
    ADD_FAILURE() << "no failure";
  } catch (const GangError& e) {
    EXPECT_TRUE(std::string(e.what()).starts_with("Can't read ")) << e.what();
  }
  // An empty list means the build was never called, not that it was called and failed.
  EXPECT_TRUE(build.designKeys.empty());
  EXPECT_TRUE(backend().listDir(at("Order Sheets")).empty());
  // A failed make must leave the maker idle again, with the step text cleared.
  EXPECT_EQ(maker.progress(), Json::parse(R"({"building":false,"step":""})"));
  // A build that cannot be made writes nothing either.
  SheetMaker failing(backend(), [](std::vector<DesignFile>&, const BuildOptions&) -> BuildResult {
    throw GangError("a.png: not a PNG file\nb.png has no DPI");
  });
  EXPECT_THROW(failing.make(args("Spring")), GangError);
  EXPECT_TRUE(backend().listDir(at("Order Sheets")).empty());
  // Nothing on the sheet: nothing is made.
  EXPECT_THROW(maker.make(args("Spring", {{"lines", Json::array()}})), GangError);
}

TEST_P(MakeSheet, progress_is_readable_while_it_runs_and_a_second_make_starts_nothing) {
  // entered tells the test that the build is running; release keeps it there until the test has
  // looked at the progress and tried a second make.
  std::promise<void> entered, release;
  std::shared_future<void> go = release.get_future().share();
  auto blocking = [&](std::vector<DesignFile>& designs, const BuildOptions& options) {
    // Set before entered is signalled, so the text is in place by the time the test asks for it.
    options.onStep("Writing sheet 1 of 1…");
    // A promise can be fulfilled once. Should a second build ever start, this line would throw.
    entered.set_value();
    go.wait();
    FakeBuild plain;
    return plain(designs, options);
  };
  CommandTable table;
  addSheetCommands(table, backend(), blocking, [] { return kSavedAt; });
  CommandCall make;
  make.args = args("Spring");
  // The async policy is needed: a deferred call would not run until first.get(), and the wait on
  // entered would never end.
  auto first = std::async(std::launch::async, [&] { return table.call("make_sheet", make); });
  entered.get_future().wait();

  CommandAnswer step = table.call("make_step", CommandCall{});
  // EXPECT and not ASSERT while the build is held: leaving the test here would destroy first,
  // whose destructor waits for a build that nobody releases.
  EXPECT_EQ(step.json, Json::parse(R"({"building":true,"step":"Writing sheet 1 of 1…"})"));
  // Runs on the test's own thread, so it has to be refused at once. If it waited for the first
  // make, release would never be set.
  CommandAnswer second = table.call("make_sheet", make);
  EXPECT_EQ(second.error, "A sheet is already being made.");

  release.set_value();
  CommandAnswer done = first.get();
  ASSERT_FALSE(done.isError()) << done.error;
  EXPECT_EQ(done.json["record"]["name"], "Spring");
  EXPECT_EQ(table.call("make_step", CommandCall{}).json["building"], false);
  EXPECT_EQ(orderSheets(), (std::vector<std::string>{"Spring.json", "Spring.png"}));
}

INSTANTIATE_TEST_SUITE_P(Backends, MakeSheet, ::testing::Values(fixture::Store::Disk, fixture::Store::Memory),
                         fixture::storeName);

TEST(BuildOptions, come_from_the_shop_settings_with_its_defaults) {
  // The odd values probe the rules: "diagonal" is no known layout and falls back to tight,
  // stripDust 0 is not false and so stays on, and fillerMax 2.9 is cut down to 2. edgeIn, gapIn
  // and minDpi are absent and show the defaults.
  BuildOptions o = buildOptionsOf(ShopSettings::from(Json{{"widthIn", 24},
                                                          {"lengthIn", 60},
                                                          {"layoutMode", "diagonal"},
                                                          {"stripDust", 0},
                                                          {"fillGaps", false},
                                                          {"fillerMax", 2.9},
                                                          {"trim", false}}));
  EXPECT_EQ(o.widthIn, 24);
  EXPECT_EQ(o.edgeIn, 0.25);
  EXPECT_EQ(o.gapIn, 0.25);
  EXPECT_FALSE(o.trim);
  EXPECT_EQ(o.minDpi, 150);
  EXPECT_TRUE(o.padToLength);
  EXPECT_EQ(o.layout, LayoutMode::Tight);
  EXPECT_FALSE(o.fillGaps);
  EXPECT_EQ(o.fillerMax, 2);
  EXPECT_FALSE(o.drawCuts);
  EXPECT_FALSE(o.drawLabels);
  EXPECT_EQ(o.maxLengthIn, 60);
  EXPECT_TRUE(o.stripDust);
  EXPECT_TRUE(o.dropBytes);
  EXPECT_FALSE(o.fillers);
  EXPECT_FALSE(buildOptionsOf(ShopSettings::from(Json{{"stripDust", false}})).stripDust);
  // The deeper search is on unless the shop turned it off.
  EXPECT_EQ(buildOptionsOf(ShopSettings::from(Json::object())).search, PackSearch::Deep);
  // Only a real false turns the deeper search off; the text "no" does not.
  EXPECT_EQ(buildOptionsOf(ShopSettings::from(Json{{"searchShorter", "no"}})).search, PackSearch::Deep);
  EXPECT_EQ(buildOptionsOf(ShopSettings::from(Json{{"searchShorter", false}})).search, PackSearch::Standard);
  // A negative maximum is raised to 0.
  EXPECT_EQ(buildOptionsOf(ShopSettings::from(Json{{"fillerMax", -5}})).fillerMax, 0);
  EXPECT_FALSE(buildOptionsOf(ShopSettings::from(Json{{"lengthIn", 0}})).maxLengthIn);
}

}  // namespace
}  // namespace ruvex
