#pragma once
// The one assistant skill the desktop program carries: a document that
// teaches an assistant to drive tovramail, written into the assistant's
// skills folder under the user's home folder on request.

#include <filesystem>
#include <optional>
#include <string_view>

#include "common/json.hpp"
#include "common/result.hpp"

namespace tovra::desktop {

inline constexpr std::string_view kSkillName = "tovra-email";

// The skill document as it is written out: UTF-8, every line ended by CR LF.
std::string_view skill_document();

// $HOME, unless it is unset or empty.
std::optional<std::filesystem::path> home_folder();

// home/.claude/skills/tovra-email; none without a home folder.
std::optional<std::filesystem::path> skill_dir(const std::optional<std::filesystem::path>& home);

// The list of known skills (one), looked at afresh: name, title,
// description, installed, path.
json::Value list_skill_infos(const std::optional<std::filesystem::path>& home);

// Each refuses any other name with "unknown skill" and, without a home
// folder, with "could not find your home directory"; then answers the list.
Result<std::string_view> read_skill(std::string_view name);
Result<json::Value> install_skill(const std::optional<std::filesystem::path>& home, std::string_view name);
Result<json::Value> uninstall_skill(const std::optional<std::filesystem::path>& home, std::string_view name);

}  // namespace tovra::desktop
