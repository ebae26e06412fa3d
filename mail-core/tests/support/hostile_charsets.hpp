#pragma once
// Mail whose text is labelled with a character set and ends in bytes glibc's
// decoders answer wrongly: the shapes that once ended both programs, in every
// place a message carries text, and every set the C library lists with
// hostile tails.

#include <string>
#include <vector>

namespace tovra::testing {

struct HostileText {
  std::string name;     // for failure messages
  std::string charset;  // the label as written in the message
  std::string bytes;
};

// A lone shift-out under iso-2022-cn-ext, the unassigned pair A2 E8 under
// euc-kr, and a cut sequence under EUC-JISX0213.
const std::vector<HostileText>& program_ending_texts();

// Text in ISO-2022-CN, whose decoder the tests' crashing C library
// (support/crashing_iconv) makes end the program.
HostileText program_ending_stand_in();

// Lone shift and escape bytes, cut sequences and the bytes above.
const std::vector<std::string>& hostile_tails();

// The labels `iconv -l` lists.
std::vector<std::string> listed_charsets();

// A message with the text in every place: From, To, Cc and Reply-To names,
// Subject, plain bodies in quoted-printable and base64, an HTML body, both
// kinds of multipart, an attachment named by RFC 2047 and one by RFC 2231,
// and the headers and body of an attached message. The subject starts with
// `subject_word` in plain ASCII, for finding the row.
std::string message_in_every_place(const HostileText& text, const std::string& subject_word);

// One message that carries each text as a subject word, a plain part and an
// RFC 2231 attachment name, for many sets at once.
std::string message_of_many(const std::vector<HostileText>& texts, const std::string& subject_word);

}  // namespace tovra::testing
