// Writing a message's content to files the user chose: one attachment into a
// folder, or the whole message as a PDF.

#include "commands/chosen_path.hpp"
#include "commands/command_body.hpp"
#include "commands/message_arguments.hpp"
#include "common/utf8.hpp"
#include "engine/sync/load_message_body.hpp"
#include "message/pdf/pdf_view.hpp"
#include "message/render/attachment_file.hpp"
#include "store/log.hpp"
#include "store/new_file.hpp"

namespace tovra::desktop {
namespace {

// The attachment's name is reduced to one plain file name and the file is
// created new, so nothing outside the chosen folder is written and nothing
// in it is replaced. A message fetched for this is not kept in the cache.
Result<json::Value> save_attachment(CommandContext& call) {
  auto folder = chosen_path(call, "destDir", "the folder");
  if (!folder) return std::move(folder).take_error();
  auto account = account_argument(call);
  if (!account) return std::move(account).take_error();
  auto shown = shown_uid_argument(call, *account);
  if (!shown) return std::move(shown).take_error();
  auto raw = load_raw_message(*call.state, *account, *shown, KeepFetched::no);
  if (!raw) return std::move(raw).take_error();
  auto attachment = extract_attachment(*raw, static_cast<std::size_t>(call.args.integer("index")));
  if (!attachment) return std::move(attachment).take_error();
  auto written = write_new_file(call.state->config_dir, *folder, attachment->name, attachment->bytes);
  if (!written) return std::move(written).take_error();
  return json::Value(to_valid_utf8(written->string()));
}

// The message as the reading pane shows it with remote images as the
// settings say, printed by the shell's web engine.
Result<json::Value> export_pdf(CommandContext& call) {
  auto target = chosen_path(call, "path", "the PDF");
  if (!target) return std::move(target).take_error();
  PdfRenderer* renderer = call.app.shell.pdf_renderer();
  if (!renderer) return fail("could not build the PDF: this window has no PDF printer");
  auto account = account_argument(call);
  if (!account) return std::move(account).take_error();
  auto shown = shown_uid_argument(call, *account);
  if (!shown) return std::move(shown).take_error();
  auto view = load_message_body(*call.state, *account, *shown, false);
  if (!view) return std::move(view).take_error();
  auto written = render_pdf(call.state->config_dir, *view, account->name, *target, *renderer);
  if (!written) return std::move(written).take_error();
  append_log(call.state->config_dir, "Exported a message to " + written->string());
  return json::Value(to_valid_utf8(written->string()));
}

}  // namespace

void add_attachment_commands(CommandBodies& bodies) {
  bodies.emplace("save_attachment", save_attachment);
  bodies.emplace("export_pdf", export_pdf);
}

}  // namespace tovra::desktop
