#pragma once
// One received attachment as a file to save: the name it may be saved under
// and its decoded bytes.

#include <cstddef>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace tovra {

struct AttachmentFile {
  std::string name;   // safe_attachment_file_name: one plain file name
  std::string bytes;  // transfer encoding removed; an attached message as written
};

// The attachment at `index` of the message's attachment list, numbered as
// the opened message lists them. Errors: "could not read the message",
// "no such attachment".
Result<AttachmentFile> extract_attachment(std::string_view raw, std::size_t index);

}  // namespace tovra
