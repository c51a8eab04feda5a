// The library's commands through the command table.
#include "library/library_commands.h"

#include <gtest/gtest.h>

#include "engine/png_test_util.h"
#include "library/backend_fixture.h"

namespace ruvex {
namespace {

class LibraryCommands : public fixture::OnBothBackends {
 protected:
  // The base's set-up runs first, because backend() is asked for right after it. Registering here
  // gives each test its own table with the commands bound to the store under test.
  void SetUp() override {
    OnBothBackends::SetUp();
    addLibraryCommands(table, backend());
  }
  // Sends the arguments through the table by command name, so a refusal comes back as the answer's
  // error text for the tests to compare.
  CommandAnswer call(const std::string& name, Json args) {
    CommandCall c;
    c.args = std::move(args);
    return table.call(name, c);
  }
  CommandTable table;
};

TEST_P(LibraryCommands, png_header_reads_only_the_head_of_the_file) {
  // The image data lies past the first 65536 bytes; the header facts are read all the same.
  std::vector<uint8_t> text(70000, 'x');
  // The signature and IHDR take 33 bytes and the tEXt chunk 70012, so the pHYs starts at byte
  // 70045, beyond the 65536 that are read.
  put("in/big.png", testing::rgbaPng(3, 2,
                                     [](uint32_t, uint32_t) {
                                       return std::array<uint8_t, 4>{1, 1, 1, 1};
                                     },
                                     {{"tEXt", text}, {"pHYs", testing::phys(5906)}}));
  // A read of the whole file would turn 5906 pixels per metre into 150 dpi, so the null below
  // shows that only the head was used.
  CommandAnswer a = call("png_header", {{"path", at("in/big.png")}});
  ASSERT_FALSE(a.isError()) << a.error;
  EXPECT_EQ(a.json["w"], 3);
  EXPECT_EQ(a.json["dpi"], nullptr);  // the pHYs comes after the text and past the head
  // The bytes decide, not the .png ending: a GIF signature is refused.
  put("in/fake.png", {'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0});
  EXPECT_EQ(call("png_header", {{"path", at("in/fake.png")}}).error, "not a PNG file");
  EXPECT_TRUE(call("png_header", {{"path", at("in/none.png")}}).error.starts_with("Can't read "));
  EXPECT_EQ(call("png_header", Json::object()).error, "missing argument: path");
}

TEST_P(LibraryCommands, design_facts_checks_its_arguments_and_answers_the_facts) {
  put("Customers/Acme/a.png", testing::rgbaPng(2, 2, [](uint32_t, uint32_t) {
        return std::array<uint8_t, 4>{1, 1, 1, 255};
      }));
  // The size and modified values need not match the file: the signature and IHDR alone are longer
  // than 10 bytes, yet the call succeeds.
  Json args = {{"library", library()}, {"customer", "Acme"}, {"file", "a.png"},
               {"size", 10},           {"modified", 20},     {"old", {{"dpiSet", 300}}}};
  CommandAnswer a = call("design_facts", args);
  ASSERT_FALSE(a.isError()) << a.error;
  // The dpiSet given in old comes back among the new facts.
  EXPECT_EQ(a.json["dpiSet"], 300);
  // All pixels are opaque, so the trim box covers the whole 2 × 2 picture.
  EXPECT_EQ(a.json["trim"], Json::parse(R"({"x":0,"y":0,"w":2,"h":2})"));
  args["size"] = -1;
  EXPECT_EQ(call("design_facts", args).error, "argument size must be a whole number from 0");
  // The size is made valid again so that the file name is the only thing left to refuse.
  args["size"] = 10;
  args["file"] = "../a.png";
  EXPECT_EQ(call("design_facts", args).error, "\"../a.png\" is not a name inside the library");
  EXPECT_EQ(table.find("design_facts")->lane, Lane::Worker);
  EXPECT_EQ(table.find("png_header")->lane, Lane::Worker);
}

TEST_P(LibraryCommands, design_facts_batch_answers_in_the_order_asked_and_checks_every_request_first) {
  // Each file is named after its width, so the w in an answer tells which design it belongs to.
  for (uint32_t w : {2u, 3u, 4u}) {
    put("Customers/Acme/" + std::to_string(w) + ".png", testing::rgbaPng(w, 1, [](uint32_t, uint32_t) {
          return std::array<uint8_t, 4>{1, 1, 1, 255};
        }));
  }
  const auto design = [](const std::string& file) {
    return Json{{"file", file}, {"size", 1}, {"modified", 2}};
  };
  Json args = {{"library", library()},
               {"customer", "Acme"},
               {"designs", {design("4.png"), design("gone.png"), design("2.png"), design("3.png")}}};
  // Entry 2 is 2.png, the only design given an old; the others show that it may be left out.
  args["designs"][2]["old"] = {{"filler", true}};
  CommandAnswer a = call("design_facts_batch", args);
  ASSERT_FALSE(a.isError()) << a.error;
  ASSERT_EQ(a.json.size(), 4u);
  EXPECT_EQ(a.json[0]["w"], 4);
  // gone.png was never written. Its failure fills its own place in the list, and the designs after
  // it are still worked out.
  EXPECT_TRUE(a.json[1]["error"].get<std::string>().starts_with("Can't read "));
  EXPECT_EQ(a.json[2]["w"], 2);
  EXPECT_EQ(a.json[2]["filler"], true);
  EXPECT_EQ(a.json[3]["w"], 3);
  EXPECT_TRUE(backend().exists(at("Customers/Acme/.thumbs/3.png")));

  // The thumbnail from the good batch is removed, so that finding it again after the loop would
  // mean a refused batch had done some work. Each refused list below starts with a valid 3.png,
  // which would be written first if designs were worked out while still being checked. The 17
  // designs are one more than kMostFactsAtOnce.
  backend().deletePath(at("Customers/Acme/.thumbs/3.png"), library());
  struct Bad {
    Json designs;
    const char* error;
  } bad[] = {
      {Json{design("3.png"), design("../x.png")}, "\"../x.png\" is not a name inside the library"},
      {Json{design("3.png"), Json{{"file", "2.png"}}}, "missing argument: size"},
      {Json{design("3.png"), 7}, "argument designs must be a list of designs"},
      {Json("3.png"), "argument designs must be a list"},
      {Json(std::vector<Json>(17, design("3.png"))), "at most 16 designs at once"},
  };
  for (const Bad& b : bad) {
    // Only the designs change; library and customer stay valid, so each error comes from the list
    // itself.
    args["designs"] = b.designs;
    EXPECT_EQ(call("design_facts_batch", args).error, b.error) << b.designs.dump();
  }
  EXPECT_FALSE(backend().exists(at("Customers/Acme/.thumbs/3.png")))
      << "nothing is worked out for a refused batch";
  EXPECT_EQ(table.find("design_facts_batch")->lane, Lane::Worker);
}

// Runs every test above once on the disk store and once on the memory store.
INSTANTIATE_TEST_SUITE_P(Backends, LibraryCommands,
                         ::testing::Values(fixture::Store::Disk, fixture::Store::Memory), fixture::storeName);

}  // namespace
}  // namespace ruvex
