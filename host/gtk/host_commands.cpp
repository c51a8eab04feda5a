// The window's own commands: pickers, message dialogs and the diagnostic log.
#include "host/gtk/host_commands.h"

#include <array>
#include <exception>
#include <memory>

#include "disk/disk_text.h"
#include "engine/gang_error.h"
#include "host/web/diagnostic_log.h"

namespace ruvex {

namespace {

// Every command answers through a single Done callback. run() picks the handler by name; log_line
// answers before run() returns, while the pickers and message boxes only show a dialog and return
// to the main loop. Meanwhile the callback waits in a heap record passed as the data of the
// dialog's "response" signal. The response handler takes that record back, gets rid of the dialog
// and then calls done. Names listed here are what has() reports, so a new branch in run() needs
// its name here too.
constexpr std::array<std::string_view, 5> kNames = {"pick_folder", "pick_pngs", "alert", "confirm",
                                                    "log_line"};

// Dialog texts are cut here: a message box is not the place for megabytes of text.
constexpr size_t kDialogTextMax = 20000;

// Cuts on a UTF-8 character boundary by stepping back while the first dropped byte is a
// continuation byte. If a three-byte character fills bytes 19999 to 20001, cut moves from 20000 to
// 19999 and the whole character goes. The ellipsis is added on top of the limit.
std::string dialogText(std::string text) {
  if (text.size() <= kDialogTextMax) return text;
  size_t cut = kDialogTextMax;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  text.resize(cut);
  return text + "…";
}

// The state of one open native chooser, freed when it answers.
struct ChooserCall {
  HostCommands::Done done;
  // Also decides the shape of the answer: an array of paths, or one path or null.
  bool many = false;
  ScopedBackend* scope = nullptr;  // told of every path chosen
};

void onChooserResponse(GtkNativeDialog* dialog, gint response, gpointer data) {
  // Takes back the record released in showChooser(), so it is freed however this handler ends.
  std::unique_ptr<ChooserCall> call(static_cast<ChooserCall*>(data));
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  CommandAnswer answer;
  if (call->many) {
    // Starts as an empty array, so cancelling answers [] and not null.
    Json paths = Json::array();
    if (response == GTK_RESPONSE_ACCEPT) {
      GSList* files = gtk_file_chooser_get_filenames(chooser);
      for (GSList* f = files; f != nullptr; f = f->next) {
        // The grant gets the file name exactly as GTK gave it; only the page's copy goes through
        // nameOnWire().
        if (call->scope) call->scope->grantFile(static_cast<const char*>(f->data));
        paths.push_back(nameOnWire(static_cast<const char*>(f->data)));
        g_free(f->data);
      }
      // Frees just the list cells; the strings were freed one by one above, as the caller owns
      // both.
      g_slist_free(files);
    }
    answer = CommandAnswer::ofJson(std::move(paths));
  } else {
    Json path = nullptr;
    if (response == GTK_RESPONSE_ACCEPT) {
      if (gchar* name = gtk_file_chooser_get_filename(chooser)) {
        if (call->scope) call->scope->grantFolder(name, ScopedBackend::Keep::Always);
        path = nameOnWire(name);
        g_free(name);
      }
    }
    answer = CommandAnswer::ofJson(std::move(path));
  }
  // Drops the reference that gtk_file_chooser_native_new() gave to pickFolder() or pickPngs(); no
  // parent window owns a native chooser.
  g_object_unref(dialog);
  call->done(std::move(answer));
}

void showChooser(GtkFileChooserNative* chooser, std::unique_ptr<ChooserCall> call) {
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
  // From here the signal data is the record's only owner, and onChooserResponse() frees it.
  g_signal_connect(chooser, "response", G_CALLBACK(onChooserResponse), call.release());
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

struct MessageCall {
  HostCommands::Done done;
  bool question = false;
};

void onMessageResponse(GtkDialog* dialog, gint response, gpointer data) {
  std::unique_ptr<MessageCall> call(static_cast<MessageCall*>(data));
  gtk_widget_destroy(GTK_WIDGET(dialog));
  // Closing the box sends a response other than OK, so it counts as false, just like Cancel.
  call->done(call->question ? CommandAnswer::ofJson(response == GTK_RESPONSE_OK)
                            : CommandAnswer::ofJson(nullptr));
}

}  // namespace

HostCommands::HostCommands(GtkWindow* owner, std::string logPath)
    : owner_(owner), logPath_(std::move(logPath)) {}

bool HostCommands::has(std::string_view name) const {
  for (std::string_view n : kNames) {
    if (n == name) return true;
  }
  return false;
}

void HostCommands::run(std::string_view name, const CommandCall& call, Done done) {
  try {
    // Checked before any handler runs, since they read their arguments by name.
    if (!call.args.is_object())
      throw GangError("the arguments of " + std::string(name) + " must be an object");
    if (name == "pick_folder") return pickFolder(call, std::move(done));
    if (name == "pick_pngs") return pickPngs(std::move(done));
    if (name == "alert") return message(call, false, std::move(done));
    if (name == "confirm") return message(call, true, std::move(done));
    if (name == "log_line") return done(logLine(call));
    done(CommandAnswer::ofError("unknown command: " + std::string(name)));
  } catch (const std::exception& e) {
    done(CommandAnswer::ofError(failureText(e, name)));
  }
}

void HostCommands::pickFolder(const CommandCall& call, Done done) {
  const std::string title = call.named().optionalText("title");
  const std::string start = call.named().optionalText("start");
  GtkFileChooserNative* chooser =
      gtk_file_chooser_native_new(title.empty() ? "Choose a folder" : title.c_str(), owner_,
                                  GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, nullptr, nullptr);
  // Without a start folder, GTK chooses where the dialog opens.
  if (!start.empty()) gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), start.c_str());
  showChooser(chooser, std::make_unique<ChooserCall>(ChooserCall{std::move(done), false, scope_}));
}

void HostCommands::pickPngs(Done done) {
  GtkFileChooserNative* chooser =
      gtk_file_chooser_native_new("Add PNG designs", owner_, GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr);
  // Must go with many = true below, which makes the response handler read the whole selection.
  gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(chooser), TRUE);
  GtkFileFilter* filter = gtk_file_filter_new();
  gtk_file_filter_set_name(filter, "PNG images");
  // Both spellings are needed because the pattern match is case-sensitive.
  gtk_file_filter_add_pattern(filter, "*.png");
  gtk_file_filter_add_pattern(filter, "*.PNG");
  gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(chooser), filter);  // the chooser takes the filter
  showChooser(chooser, std::make_unique<ChooserCall>(ChooserCall{std::move(done), true, scope_}));
}

void HostCommands::message(const CommandCall& call, bool question, Done done) {
  const std::string text = dialogText(call.named().text("text"));
  // The text goes in through "%s" so that a percent sign from the page is shown, not read as a
  // format directive.
  GtkWidget* dialog = gtk_message_dialog_new(
      owner_, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
      question ? GTK_MESSAGE_QUESTION : GTK_MESSAGE_INFO, question ? GTK_BUTTONS_OK_CANCEL : GTK_BUTTONS_OK,
      "%s", text.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), "Ruvex");
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);  // Enter answers OK, as in a browser
  auto* pending = new MessageCall{std::move(done), question};
  g_signal_connect(dialog, "response", G_CALLBACK(onMessageResponse), pending);
  // Returns at once, without a nested main loop; the answer comes from onMessageResponse().
  gtk_widget_show(dialog);
}

CommandAnswer HostCommands::logLine(const CommandCall& call) {
  const std::string& text = call.named().text("text");
  // An empty string means the line was written; anything else is the error text for the page.
  const std::string failure = appendLogLine(logPath_, text);
  if (!failure.empty()) return CommandAnswer::ofError(failure);
  return CommandAnswer::ofJson(nullptr);
}

}  // namespace ruvex
