// The archive browser's commands: an archive's index, one archived message
// for the reading pane, that message saved as a message file or as a PDF, and
// a written file shown in the file manager. None of them contacts a server or
// changes an archive; each opens the archive afresh.

#include <filesystem>

#include "commands/chosen_path.hpp"
#include "commands/command_body.hpp"
#include "common/utf8.hpp"
#include "message/archive/archive_index_json.hpp"
#include "message/archive/archive_reader.hpp"
#include "message/archive/archived_message.hpp"
#include "message/pdf/pdf_view.hpp"
#include "message/render/attachment_names.hpp"
#include "reveal_target.hpp"
#include "store/chosen_destination.hpp"
#include "store/durable_file.hpp"
#include "store/log.hpp"
#include "store/new_file.hpp"

namespace tovra::desktop {
namespace {

namespace fs = std::filesystem;

// The name a message file gets when the destination is a folder and nothing
// usable is left of its entry name.
constexpr const char* kFallbackMessageName = "message.eml";

constexpr std::string_view kArchive = "the archive";

Result<json::Value> open_archive(CommandContext& call) {
  auto archive = chosen_path(call, "path", kArchive);
  if (!archive) return std::move(archive).take_error();
  auto index = read_archive_index(*archive);
  if (!index) return std::move(index).take_error();
  return serialize_index(*index);
}

Result<json::Value> read_archived(CommandContext& call) {
  auto archive = chosen_path(call, "path", kArchive);
  if (!archive) return std::move(archive).take_error();
  auto view = open_archived_message(call.state->config_dir, *archive, call.args.text("file"));
  if (!view) return std::move(view).take_error();
  return serialize_message_view(std::move(*view));
}

// The entry name never becomes a path: a destination that is a folder gets
// the entry's plain base name as a new file beside what is there; any other
// destination is the file the user chose, replaced whole or not at all.
Result<fs::path> write_message_file(const fs::path& config_dir, const fs::path& dest, const std::string& file,
                                    const std::string& bytes) {
  std::error_code error;
  if (fs::is_directory(dest, error)) {
    std::string name = safe_file_name(file);
    return write_new_file(config_dir, dest, name.empty() ? kFallbackMessageName : name, bytes);
  }
  if (Status folder = create_parent_folders(dest); !folder) return std::move(folder).take_error();
  if (Status written = write_chosen_file(config_dir, dest, bytes); !written) return std::move(written).take_error();
  return dest;
}

Result<json::Value> export_archived(CommandContext& call) {
  auto archive = chosen_path(call, "path", kArchive);
  if (!archive) return std::move(archive).take_error();
  auto dest = chosen_path(call, "dest", "the message file");
  if (!dest) return std::move(dest).take_error();
  const std::string file = call.args.text("file");
  auto bytes = read_archived_eml(*archive, file);
  if (!bytes) return std::move(bytes).take_error();
  auto written = write_message_file(call.state->config_dir, *dest, file, *bytes);
  if (!written) return std::move(written).take_error();
  return json::Value(to_valid_utf8(written->string()));
}

// Printed by the shell's web engine like a live message; the main thread
// runs the print itself, so the reply comes once the file is written.
Result<json::Value> export_archived_pdf(CommandContext& call) {
  auto archive = chosen_path(call, "archivePath", kArchive);
  if (!archive) return std::move(archive).take_error();
  auto target = chosen_path(call, "path", "the PDF");
  if (!target) return std::move(target).take_error();
  auto view = open_archived_message(call.state->config_dir, *archive, call.args.text("file"));
  if (!view) return std::move(view).take_error();
  PdfRenderer* renderer = call.app.shell.pdf_renderer();
  if (!renderer) return fail("could not build the PDF: this window has no PDF printer");
  // The account line is a nicety: an index that cannot be read leaves it empty.
  auto index = read_archive_index(*archive);
  const std::string account = index ? index->account : std::string();
  auto written = render_pdf(call.state->config_dir, *view, account, *target, *renderer);
  if (!written) return std::move(written).take_error();
  append_log(call.state->config_dir, "Exported an archived message to " + written->string());
  return json::Value(to_valid_utf8(written->string()));
}

Result<json::Value> reveal_file(CommandContext& call) {
  auto target = file_to_reveal(call.args.text("path"));
  if (!target) return std::move(target).take_error();
  if (Status shown = call.app.shell.reveal_path(*target); !shown) return std::move(shown).take_error();
  return json::Value(nullptr);
}

}  // namespace

void add_archive_browse_commands(CommandBodies& bodies) {
  bodies.emplace("open_archive", open_archive);
  bodies.emplace("read_archived", read_archived);
  bodies.emplace("export_archived", export_archived);
  bodies.emplace("export_archived_pdf", export_archived_pdf);
  bodies.emplace("reveal_file", reveal_file);
}

}  // namespace tovra::desktop
