/*
 * Shows modal GTK dialogs without blocking: each function builds its widget, attaches a handler
 * through on_response, shows it and returns, and the answer arrives later from the main loop. The
 * handler belongs to the signal connection. It destroys the dialog itself, which also ends the
 * connection and frees the handler with what it captured.
 */
#include "dialogs.hpp"

#include <filesystem>

namespace tovra::desktop {
namespace {

// Connects a callable with captures to a C signal. The callable moves to the heap because the
// caller's frame is gone by the time the user answers; the plain function given to GTK finds it
// again through the data pointer, and the closure's notify deletes it when the connection goes.
template <class F>
void on_response(GtkWidget* dialog, F handle) {
  auto* kept = new F(std::move(handle));
  g_signal_connect_data(dialog, "response",
                        G_CALLBACK(+[](GtkDialog* self, gint response, gpointer data) { (*static_cast<F*>(data))(self, response); }),
                        kept, [](gpointer data, GClosure*) { delete static_cast<F*>(data); }, GConnectFlags(0));
}

}  // namespace

void show_message_dialog(GtkWindow* parent, const MessageDialog& dialog, std::function<void(bool)> answered) {
  GtkMessageType type = dialog.kind == MessageDialog::Kind::error     ? GTK_MESSAGE_ERROR
                        : dialog.kind == MessageDialog::Kind::warning ? GTK_MESSAGE_WARNING
                                                                      : GTK_MESSAGE_INFO;
  GtkButtonsType buttons = dialog.buttons == MessageDialog::Buttons::ok_cancel ? GTK_BUTTONS_OK_CANCEL
                           : dialog.buttons == MessageDialog::Buttons::yes_no  ? GTK_BUTTONS_YES_NO
                                                                               : GTK_BUTTONS_OK;
  // The message is passed as an argument, not as the format, so a percent sign in it is shown as
  // written.
  GtkWidget* widget = gtk_message_dialog_new(parent, GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT), type, buttons,
                                             "%s", dialog.message.c_str());
  gtk_window_set_title(GTK_WINDOW(widget), dialog.title.c_str());
  on_response(widget, [answered = std::move(answered)](GtkDialog* self, gint response) {
    // Closing the dialog by its frame or with Escape arrives as another response code and so
    // counts as false, like Cancel or No.
    answered(response == GTK_RESPONSE_OK || response == GTK_RESPONSE_YES);
    gtk_widget_destroy(GTK_WIDGET(self));
  });
  gtk_widget_show(widget);
}

void show_file_chooser(GtkWindow* parent, const FileDialog& dialog,
                       std::function<void(std::optional<std::string>)> picked) {
  GtkFileChooserAction action = dialog.folders ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                : dialog.save  ? GTK_FILE_CHOOSER_ACTION_SAVE
                                               : GTK_FILE_CHOOSER_ACTION_OPEN;
  GtkWidget* widget = gtk_file_chooser_dialog_new(dialog.title.c_str(), parent, action, "_Cancel", GTK_RESPONSE_CANCEL,
                                                  dialog.save ? "_Save" : "_Open", GTK_RESPONSE_ACCEPT, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(widget);
  // Matters when saving: GTK itself asks before an existing file is chosen, so picked gets a name
  // the user has confirmed.
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  if (!dialog.default_path.empty()) {
    std::filesystem::path path(dialog.default_path);
    // A save path that is not an existing folder is split: /tmp/report.pdf opens /tmp with
    // report.pdf filled in, and report.pdf alone fills in just the name. An existing folder is
    // opened with no name suggested.
    if (dialog.save && !std::filesystem::is_directory(path)) {
      if (path.has_parent_path()) gtk_file_chooser_set_current_folder(chooser, path.parent_path().c_str());
      gtk_file_chooser_set_current_name(chooser, path.filename().c_str());
    } else {
      gtk_file_chooser_set_current_folder(chooser, path.c_str());
    }
  }
  on_response(widget, [picked = std::move(picked)](GtkDialog* self, gint response) {
    std::optional<std::string> chosen;
    if (response == GTK_RESPONSE_ACCEPT) {
      // The name is a fresh copy to be freed, or null when the choice has no local path; null
      // leaves chosen empty, the same answer as cancelling.
      if (char* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(self))) {
        chosen = name;
        g_free(name);
      }
    }
    // The name has to be read before this. The dialog is gone when picked runs, so the callback
    // can open another one; GObject holds the closure while it runs, which keeps picked alive past
    // the destroy.
    gtk_widget_destroy(GTK_WIDGET(self));
    picked(std::move(chosen));
  });
  gtk_widget_show(widget);
}

}  // namespace tovra::desktop
