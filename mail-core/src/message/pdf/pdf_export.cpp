/*
 * Turns a message into a PDF file on disk in a fixed order: work out the path, create its folders,
 * open the destination, build the HTML page, have the renderer lay it out, then write the bytes.
 * The first step that fails returns its error and the later ones do not run, so a refused
 * destination costs no rendering. The export time is read once, when the page is built.
 */
#include "message/pdf/pdf_export.hpp"

#include <chrono>

#include "common/english_time.hpp"
#include "common/text.hpp"
#include "common/civil_time.hpp"
#include "store/chosen_destination.hpp"
#include "store/durable_file.hpp"
#include "message/subject_name.hpp"
#include "message/pdf/pdf_page.hpp"

namespace tovra {
namespace fs = std::filesystem;

namespace {

// Falls back to UTC when there is no local time, and to "undated" when neither exists, so the file
// name always has a first part.
std::string local_date_part(std::int64_t date) {
  if (!is_datable(date)) return "undated";
  auto local = local_time(date);
  if (!local) local = utc_time(date);
  if (!local) return "undated";
  return format_english(*local, "%Y-%m-%d");
}

std::int64_t now_seconds() {
  using namespace std::chrono;
  return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

}  // namespace

std::string pdf_file_name(std::int64_t date, std::string_view subject) {
  const std::string date_part = local_date_part(date);
  const std::string subject_part = subject_name_part(subject, ' ');
  if (subject_part.empty()) return date_part + ".pdf";
  return date_part + " " + subject_part + ".pdf";
}

fs::path pdf_output_path(std::int64_t date, std::string_view subject, const fs::path& target) {
  std::error_code ec;
  // With an error_code the check does not throw: a target that cannot be examined counts as no
  // folder and is taken as the file path itself.
  fs::path path = fs::is_directory(target, ec) ? target / pdf_file_name(date, subject) : target;
  // A path without a file name (a folder that does not exist yet, written with
  // a final slash) is left for the write to refuse.
  if (!path.has_filename()) return path;
  std::string extension = path.extension().string();
  // extension() includes the dot: ".PDF" becomes "PDF" and the path is kept, while "report.txt"
  // turns into "report.pdf".
  if (!extension.empty()) extension.erase(0, 1);
  if (ascii_lower(extension) != "pdf") path.replace_extension("pdf");
  return path;
}

Result<fs::path> render_pdf(const fs::path& config_dir, const PdfMessage& message, std::string_view account_label,
                            const fs::path& target, PdfRenderer& renderer) {
  const fs::path path = pdf_output_path(message.date, message.subject, target);
  if (auto made = create_parent_folders(path); !made) return std::move(made).take_error();
  auto destination = ChosenDestination::open(config_dir, path);
  if (!destination) return std::move(destination).take_error();

  const std::string page = build_pdf_page(message, account_label, now_seconds());
  auto pdf = renderer.render(page, PdfPageSetup{});
  if (!pdf) return fail_again(pdf, "could not build the PDF: " + pdf.error());

  if (auto written = destination->replace_with(*pdf); !written) return std::move(written).take_error();
  return path;
}

}  // namespace tovra
