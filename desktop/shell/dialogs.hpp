#pragma once
// The native dialogs: GTK message dialogs and file choosers, each answering
// once through its callback on the main thread (main thread only).

#include <gtk/gtk.h>

#include <functional>
#include <optional>
#include <string>

#include "shell.hpp"

namespace tovra::desktop {

void show_message_dialog(GtkWindow* parent, const MessageDialog& dialog, std::function<void(bool)> answered);
void show_file_chooser(GtkWindow* parent, const FileDialog& dialog,
                       std::function<void(std::optional<std::string>)> picked);

}  // namespace tovra::desktop
