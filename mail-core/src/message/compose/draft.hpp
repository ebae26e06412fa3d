#pragma once
// A message being composed.

#include <string>
#include <vector>

#include "message/contact.hpp"

namespace tovra {

struct DraftAttachment {
  std::string path;  // the file to read
  std::string name;  // file name to show; blank: derived from path
  std::string mime;  // content type; blank: derived from the name

  bool operator==(const DraftAttachment&) const = default;
};

struct Draft {
  std::string account_id;
  std::vector<MessageContact> to;
  std::vector<MessageContact> cc;
  std::vector<MessageContact> bcc;
  std::string subject;
  std::string body_html;
  std::string body_text;
  std::string in_reply_to;  // message id without angle brackets
  std::vector<std::string> references;
  std::string quoted_html;
  std::string quoted_text;
  std::vector<DraftAttachment> attachments;
  bool request_receipt = false;

  bool operator==(const Draft&) const = default;
};

}  // namespace tovra
