/*
 * Builds the table from command name to body by passing one map through each group's add function,
 * then hands out a const reference to it.
 */
#include "commands/command_body.hpp"

namespace tovra::desktop {

const CommandBodies& command_bodies() {
  // Runs on the first call only, even when threads race for it. Keys are string_views, so each
  // name must outlive the table.
  static const CommandBodies bodies = [] {
    CommandBodies all;
    add_inline_commands(all);
    add_window_commands(all);
    add_engine_commands(all);
    add_settings_commands(all);
    add_diagnostics_commands(all);
    add_calendar_commands(all);
    add_tool_commands(all);
    add_cleanup_commands(all);
    add_archive_commands(all);
    add_archive_browse_commands(all);
    add_compose_commands(all);
    add_send_commands(all);
    add_compose_window_commands(all);
    add_kept_composer_commands(all);
    add_mailbox_commands(all);
    add_message_commands(all);
    add_sender_commands(all);
    add_attachment_commands(all);
    add_account_commands(all);
    add_outbox_commands(all);
    add_contact_commands(all);
    add_remote_image_commands(all);
    return all;
  }();
  return bodies;
}

}  // namespace tovra::desktop
