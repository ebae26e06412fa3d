#pragma once
// Names of received attachments: the name a part gets when it carries none,
// and the name under which a file may be saved. The name as the sender wrote
// it stays for display; only the saving commands use the safe one.

#include <cstdint>
#include <string>
#include <string_view>

namespace tovra {

// "attachment-{index + 1}.{text after the last / of mime}".
std::string fallback_attachment_name(std::uint32_t index, std::string_view mime);

// The last path component of raw_name (split at "/" and "\"), with control
// and text-direction characters removed, white space trimmed and leading dots
// stripped (so never "." or ".."), cut to 255 bytes keeping a short
// extension; empty when nothing is left. Used wherever a name from outside
// (an attachment, an archive entry) becomes a file name.
std::string safe_file_name(std::string_view raw_name);

// safe_file_name of raw_name; when nothing is left, the part's fallback name,
// without its extension when that would not pass the same rules.
std::string safe_attachment_file_name(std::string_view raw_name, std::uint32_t index, std::string_view mime);

}  // namespace tovra
