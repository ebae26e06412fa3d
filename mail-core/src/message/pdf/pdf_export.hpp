#pragma once
// Saving a message as a PDF document: choosing the file name, building the
// page, having a renderer lay it out, and writing the file.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "message/pdf/pdf_message.hpp"

namespace tovra {

// A4 in points with 42-point margins on every side.
struct PdfPageSetup {
  double width_pt = 595.28;
  double height_pt = 841.89;
  double margin_pt = 42.0;
};

// Turns an HTML page into PDF bytes. The desktop program provides one on its
// web engine's print operation; tests provide their own.
class PdfRenderer {
 public:
  virtual ~PdfRenderer() = default;
  // The PDF bytes, or the renderer's description of what went wrong.
  virtual Result<std::string> render(std::string_view html, const PdfPageSetup& page) = 0;
};

// The file name for an export into a folder: "{date} {subject}.pdf", or
// "{date}.pdf" when nothing of the subject is left. The date is local,
// "%Y-%m-%d", or "undated"; the subject keeps only letters, digits and "-"
// with single blanks between words, at most 60 characters. The name is always
// one plain file name: no separators, dots or control characters from the
// subject reach it.
std::string pdf_file_name(std::int64_t date, std::string_view subject);

// Where the export goes: into `target` under pdf_file_name when it is an
// existing folder, else `target` itself; the extension made "pdf" unless it is
// already "pdf" in any letter case. Only computes the path.
std::filesystem::path pdf_output_path(std::int64_t date, std::string_view subject,
                                      const std::filesystem::path& target);

// Builds, converts and writes; returns the path written. The path is checked
// before anything is built: it must name a regular file or nothing yet, and
// none of the own files of config_dir (ChosenDestination). Errors: the
// system's text alone when the folder cannot be created, "could not build the
// PDF: {}", "could not write {path}: {}". An existing file is replaced only by
// a whole new one.
Result<std::filesystem::path> render_pdf(const std::filesystem::path& config_dir, const PdfMessage& message,
                                         std::string_view account_label, const std::filesystem::path& target,
                                         PdfRenderer& renderer);

}  // namespace tovra
