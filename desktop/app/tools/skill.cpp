/*
 * Puts one fixed document into a folder under the user's home, takes it away again and reports
 * whether it is there. Installing and removing both check the name first, then the home folder,
 * and touch the disk after that. Both answer through list_skill_infos, which looks at the disk
 * again, so the reply shows what is really there. The one thing kept in memory is the converted
 * document text.
 */
#include "tools/skill.hpp"

#include <cstdlib>
#include <string>

#include "store/durable_file.hpp"

namespace tovra::desktop {

// The document's text as kept in the source tree (line feeds only);
// generated at build time.
std::string_view skill_document_source();

namespace {

constexpr std::string_view kSkillFile = "SKILL.md";

// The caller's name is compared and never becomes part of a path; skill_dir builds the folder from
// kSkillName.
Status check_name(std::string_view name) {
  if (name != kSkillName) return fail("unknown skill");
  return {};
}

}  // namespace

std::string_view skill_document() {
  // Built once, on the first call, and unchanged afterwards, so the returned view stays valid
  // while the program runs.
  static const std::string document = [] {
    std::string out;
    for (char c : skill_document_source()) {
      // "a\nb\n" becomes "a\r\nb\r\n". The source must hold no CR of its own, or a line would end
      // in "\r\r\n".
      if (c == '\n') out += '\r';
      out += c;
    }
    return out;
  }();
  return document;
}

std::optional<std::filesystem::path> home_folder() {
  const char* home = std::getenv("HOME");
  if (home == nullptr || *home == '\0') return std::nullopt;
  return std::filesystem::path(home);
}

std::optional<std::filesystem::path> skill_dir(const std::optional<std::filesystem::path>& home) {
  if (!home) return std::nullopt;
  return *home / ".claude" / "skills" / kSkillName;
}

json::Value list_skill_infos(const std::optional<std::filesystem::path>& home) {
  const auto folder = skill_dir(home);
  std::error_code ignored;
  json::Value info = json::Value::object();
  info["name"] = kSkillName;
  info["title"] = "Tovra Email";
  info["description"] =
      "Lets Claude read, search, triage, and send email from your saved Tovra Email accounts \u2014 using each "
      "account's own signature, and without ever seeing a password.";
  // The test of folder comes first because the dereference needs it; without a home folder this is
  // false and the path is empty. An entry of that name is enough: its contents are not compared,
  // and a dangling link counts.
  info["installed"] =
      folder && std::filesystem::exists(std::filesystem::symlink_status(*folder / kSkillFile, ignored));
  info["path"] = folder ? folder->string() : std::string();
  return json::Value::array({info});
}

Result<std::string_view> read_skill(std::string_view name) {
  if (auto known = check_name(name); !known) return std::move(known).take_error();
  return skill_document();
}

Result<json::Value> install_skill(const std::optional<std::filesystem::path>& home, std::string_view name) {
  if (auto known = check_name(name); !known) return std::move(known).take_error();
  const auto folder = skill_dir(home);
  if (!folder) return fail("could not find your home directory");
  std::error_code error;
  // Folders that already exist are no error, so installing again simply replaces the document with
  // the current one.
  std::filesystem::create_directories(*folder, error);
  if (error) return fail("could not create " + folder->string() + ": " + error.message());
  // A new file renamed into place: a link standing at the name is replaced,
  // never written through.
  if (auto written = write_file_replacing(*folder / kSkillFile, skill_document()); !written) {
    return std::move(written).take_error();
  }
  return list_skill_infos(home);
}

Result<json::Value> uninstall_skill(const std::optional<std::filesystem::path>& home, std::string_view name) {
  if (auto known = check_name(name); !known) return std::move(known).take_error();
  const auto folder = skill_dir(home);
  if (!folder) return fail("could not find your home directory");
  // remove_all removes a symbolic link itself, never what it points to, both
  // for the folder and for anything inside it.
  std::error_code error;
  // Takes the whole folder, including any other files in it. A folder that is already gone is no
  // error, so removing twice succeeds.
  std::filesystem::remove_all(*folder, error);
  if (error) return fail("could not remove " + folder->string() + ": " + error.message());
  return list_skill_infos(home);
}

}  // namespace tovra::desktop
