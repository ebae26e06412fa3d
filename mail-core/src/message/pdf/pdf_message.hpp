#pragma once
// What a PDF export shows of an opened message. The caller fills it from the
// rendered message: subject, from, to, cc, date, the safe html, the text and
// the attachments.

#include <cstdint>
#include <string>
#include <vector>

#include "message/contact.hpp"

namespace tovra {

struct PdfAttachment {
  std::string name;
  std::uint64_t size = 0;  // decoded bytes
  bool is_inline = false;  // shown inside the body: not listed
};

struct PdfMessage {
  std::string subject;
  MessageContact from;
  std::vector<MessageContact> to;
  std::vector<MessageContact> cc;
  std::int64_t date = 0;  // Unix seconds
  std::string html;       // already sanitised; inserted as it is
  std::string text;       // used when html is blank
  std::vector<PdfAttachment> attachments;
};

}  // namespace tovra
