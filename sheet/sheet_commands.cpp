// The sheet workflow's commands.
#include "sheet/sheet_commands.h"

#include <memory>

#include "engine/gang_error.h"
#include "sheet/hot_folder.h"
#include "sheet/plan.h"

namespace ruvex {

void addSheetCommands(CommandTable& table, Backend& backend, Builder builder, Clock clock) {
  auto maker = std::make_shared<SheetMaker>(backend, std::move(builder), std::move(clock));
  table.add("plan_sheet", Command{Lane::Worker, Input::JsonArgs, [](const CommandCall& call) {
                                    return CommandAnswer::ofJson(planSheet(call.args));
                                  }});
  table.add("make_sheet", Command{Lane::Worker, Input::JsonArgs, [maker](const CommandCall& call) {
                                    return CommandAnswer::ofJson(maker->make(call.args));
                                  }});
  table.add("make_step", Command{Lane::Worker, Input::JsonArgs, [maker](const CommandCall&) {
                                   return CommandAnswer::ofJson(maker->progress());
                                 }});
  table.add("send_to_hot_folder",
            Command{Lane::Worker, Input::JsonArgs, [&backend](const CommandCall& call) {
                      const std::string& library = stringArg(call, "library");
                      auto hot = call.args.find("hotFolder");
                      std::string hotFolder =
                          hot != call.args.end() && hot->is_string() ? hot->get<std::string>() : "";
                      const Json& record = jsonArg(call, "record");
                      Json loaded = record.is_string()
                                        ? loadRecordFile(backend, library, record.get<std::string>())
                                        : record;
                      return CommandAnswer::ofJson(
                          Json{{"copied", sendToHotFolder(backend, library, hotFolder, loaded)}});
                    }});
}

void addSheetCommands(CommandTable& table, Backend& backend) {
  addSheetCommands(table, backend, gangBuild_);
}

}  // namespace ruvex
