/*
 * Reads an entry's raw message from the archive, then renders it under the saved display settings;
 * a failed read returns its error before any settings are loaded.
 */
#include "message/archive/archived_message.hpp"

#include "message/archive/archive_reader.hpp"
#include "message/render/render.hpp"
#include "store/account_store.hpp"

namespace tovra {

Result<MessageView> open_archived_message(const std::filesystem::path& config_dir,
                                          const std::filesystem::path& path, const std::string& file) {
  auto raw = read_archived_eml(path, file);
  if (!raw) return std::move(raw).take_error();
  const Settings settings = load_settings(config_dir);
  // Only two saved settings are copied over; other render options keep their defaults.
  RenderOptions options;
  options.load_remote_images = settings.load_remote_images;
  options.force_readable_colors = settings.force_readable_colors;
  return render_message(*raw, options);
}

}  // namespace tovra
