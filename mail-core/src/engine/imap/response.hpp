#pragma once
// What an IMAP server says, as typed values: the parser makes these out of
// bytes and the session reads them; neither needs the other's details.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace tovra::imap {

enum class Condition { ok, no, bad, preauth, bye };

// A bracketed response code such as [UIDVALIDITY 3857529045] or [ALERT]:
// its name in upper case and the rest of the bracket as sent.
struct ResponseCode {
  std::string name;
  std::string argument;

  // The argument as a number, when it is one.
  std::optional<std::uint64_t> number() const;
};

// A status response: tagged (the reply that ends a command) or untagged
// ("* OK …", "* BYE …", the greeting).
struct StatusResponse {
  std::string tag;  // empty when untagged
  Condition condition = Condition::ok;
  std::optional<ResponseCode> code;
  std::string text;

  // The response text as a person reads it: "[CODE argument] text".
  std::string describe() const;
};

// "+ text": the server waits for the rest of a command.
struct Continuation {
  std::string text;
};

struct CapabilityData {
  std::vector<std::string> capabilities;  // as sent; compare case-insensitively
};

struct ListData {
  std::vector<std::string> attributes;   // "\HasNoChildren", "\Sent", …
  std::optional<std::string> delimiter;  // none when the server sent NIL
  std::string name;                      // the mailbox name exactly as sent
};

struct StatusData {
  std::string mailbox;
  std::optional<std::uint64_t> messages, recent, uid_next, uid_validity, unseen;
};

// "* 23 EXISTS", "* 5 RECENT", "* 7 EXPUNGE".
struct CountData {
  enum class Kind { exists, recent, expunge } kind = Kind::exists;
  std::uint32_t number = 0;
};

struct FlagsData {
  std::vector<std::string> flags;
};

// One BODY[section]<origin> (or RFC822, RFC822.HEADER, RFC822.TEXT,
// BINARY[section]) item of a FETCH reply.
struct BodySection {
  std::string item;     // "BODY", "RFC822", "BINARY", …, upper case
  std::string section;  // the text between the brackets, as sent ("" for BODY[])
  std::optional<std::uint32_t> origin;
  std::optional<std::string> data;  // none for NIL
};

struct FetchData {
  std::uint32_t sequence = 0;
  std::optional<std::uint32_t> uid;
  std::optional<std::vector<std::string>> flags;
  std::optional<std::string> internal_date;
  std::optional<std::uint64_t> rfc822_size;
  std::vector<BodySection> bodies;

  // The whole message: BODY[] or RFC822, when the reply carries it.
  const std::string* whole_message() const;
  std::string* whole_message();
};

struct SearchData {
  std::vector<std::uint32_t> numbers;
};

// Untagged data this client does not read (NAMESPACE, ID, ENABLED, …).
struct OtherData {
  std::string name;  // upper case
};

using Response = std::variant<StatusResponse, Continuation, CapabilityData, ListData, StatusData,
                              CountData, FlagsData, FetchData, SearchData, OtherData>;

// About the memory a response holds: the value itself and the characters and
// elements of every text and list it owns. A reply's size is the sum of its
// responses', so a flood of tiny responses counts for what it really costs.
std::size_t held_bytes(const Response& response);

}  // namespace tovra::imap
