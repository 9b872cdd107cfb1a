// The native file-open dialog: multiple selection, one named filter whose patterns match the
// extensions in any letter case, transient for the window.

#include <cctype>

#include "webview/app_impl.h"

namespace orvane::webview {

namespace {

// "wav" -> "*.[wW][aA][vV]"
std::string any_case_pattern(const std::string& extension) {
  // Each letter becomes a bracket pair of its lower and upper case, and other characters are
  // copied as they are, so "mp3" gives "*.[mM][pP]3".
  std::string pattern = "*.";
  for (unsigned char c : extension) {
    if (std::isalpha(c)) {
      pattern += '[';
      pattern += static_cast<char>(std::tolower(c));
      pattern += static_cast<char>(std::toupper(c));
      pattern += ']';
    } else {
      pattern += static_cast<char>(c);
    }
  }
  return pattern;
}

// Holds the dialog's reference and the caller's callback from the moment it is shown until its
// response, when on_response frees both.
struct DialogRun {
  GtkFileChooserNative* dialog;
  std::function<void(std::vector<std::string>)> done;
};

void on_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  auto* run = static_cast<DialogRun*>(data);
  std::vector<std::string> paths;
  // Any other response, such as a cancel or a closed dialog, reports an empty list.
  if (response == GTK_RESPONSE_ACCEPT) {
    GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
    for (GSList* item = files; item != nullptr; item = item->next) {
      paths.emplace_back(static_cast<char*>(item->data));
    }
    g_slist_free_full(files, g_free);
  }
  // The callback is moved out before the run is deleted and is called last, so it may open another
  // dialog with nothing of this one left.
  auto done = std::move(run->done);
  g_object_unref(run->dialog);
  delete run;
  done(std::move(paths));
}

}  // namespace

void App::choose_files(const FileDialogOptions& options,
                       std::function<void(std::vector<std::string>)> done) {
  GtkWindow* parent = impl_->window ? GTK_WINDOW(impl_->window) : nullptr;
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
      options.title.c_str(), parent, GTK_FILE_CHOOSER_ACTION_OPEN, "_Open", "_Cancel");
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_select_multiple(chooser, TRUE);
  // Limits the choice to local files, which the response reads back as file names.
  gtk_file_chooser_set_local_only(chooser, TRUE);
  if (!options.extensions.empty()) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, options.filter_name.c_str());
    for (const auto& extension : options.extensions) {
      gtk_file_filter_add_pattern(filter, any_case_pattern(extension).c_str());
    }
    gtk_file_chooser_add_filter(chooser, filter);  // takes the filter
  }
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  auto* run = new DialogRun{dialog, std::move(done)};
  g_signal_connect(dialog, "response", G_CALLBACK(on_response), run);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

}  // namespace orvane::webview
