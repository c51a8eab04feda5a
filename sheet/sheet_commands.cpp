// The sheet workflow's commands.
#include "sheet/sheet_commands.h"

#include <memory>

#include "engine/gang_error.h"
#include "sheet/hot_folder.h"
#include "sheet/plan.h"
#include "sheet/unfinished_saves.h"

namespace ruvex {

void addSheetCommands(CommandTable& table, Backend& backend, Builder builder, Clock clock) {
  // make_sheet and make_step share this one maker, which is how a progress call sees the build
  // under way. Their handlers hold it by shared_ptr, so it lives on after this function returns.
  auto maker = std::make_shared<SheetMaker>(backend, std::move(builder), clock);
  table.add("plan_sheet", Command{Lane::Worker, Input::JsonArgs, [](const CommandCall& call) {
                                    return CommandAnswer::ofJson(planSheet(call.args));
                                  }});
  table.add("make_sheet", Command{Lane::Worker, Input::JsonArgs, [maker](const CommandCall& call) {
                                    return CommandAnswer::ofJson(maker->make(call.args));
                                  }});
  // This may run on one worker while make_sheet is busy on another, so progress() must not wait
  // for make() to end.
  table.add("make_step", Command{Lane::Worker, Input::JsonArgs, [maker](const CommandCall&) {
                                   return CommandAnswer::ofJson(maker->progress());
                                 }});
  // The backend is captured by reference here and in the hot folder command, so it must outlive
  // the table. The clock is a copy.
  table.add("discard_unfinished_save",
            Command{Lane::Worker, Input::JsonArgs, [&backend, clock](const CommandCall& call) {
                      const CommandArgs args = call.named();
                      discardUnfinishedSave(backend, args.text("library"), args.text("name"),
                                            static_cast<uint64_t>(clock()));
                      return CommandAnswer::ofJson(nullptr);
                    }});
  table.add("send_to_hot_folder",
            Command{Lane::Worker, Input::JsonArgs, [&backend](const CommandCall& call) {
                      const CommandArgs args = call.named();
                      const std::string& library = args.text("library");
                      const std::string hotFolder = args.optionalText("hotFolder");
                      const Json& record = args.json("record");
                      // A string is taken as a record's name and loaded from the library; any
                      // other value is used as the record itself, with no disk read here.
                      Json loaded = record.is_string()
                                        ? loadRecordFile(backend, library, record.get<std::string>())
                                        : record;
                      return CommandAnswer::ofJson(
                          Json{{"copied", sendToHotFolder(backend, library, hotFolder, loaded)}});
                    }});
}

void addSheetCommands(CommandTable& table, Backend& backend) {
  // Passing a builder picks the longer overload, so this does not call itself, and the clock falls
  // back to systemMillis.
  addSheetCommands(table, backend, gangBuild_);
}

}  // namespace ruvex
