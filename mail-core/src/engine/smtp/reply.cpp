/*
 * Parses SMTP replies and the extension list of an EHLO reply, without reading from the connection
 * itself. Lines go into feed() one at a time until it hands out a Reply; parse_ehlo() turns that
 * into Extensions, and error_text() words it for a failure. Mechanism names are stored and
 * compared in upper case.
 */
#include "engine/smtp/reply.hpp"

#include <algorithm>
#include <cctype>
#include <sstream>

namespace tovra::smtp {
namespace {

std::string upper(std::string_view text) {
  std::string out(text);
  // std::toupper is undefined for negative values other than EOF, hence the cast to unsigned char.
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

std::vector<std::string> split_words(std::string_view text) {
  std::vector<std::string> words;
  std::istringstream in{std::string(text)};
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

}  // namespace

std::string Reply::error_text() const {
  std::string text = code >= 500 ? "permanent error (" : code >= 400 ? "transient error (" : "unexpected reply (";
  text += std::to_string(code) + ")";
  std::string joined;
  // Code 550 with the lines "5.1.1 No" and "such user" gives "permanent error (550): 5.1.1 No such
  // user".
  for (const std::string& line : lines) {
    if (line.empty()) continue;
    if (!joined.empty()) joined += ' ';
    joined += line;
  }
  if (!joined.empty()) text += ": " + joined;
  return text;
}

Result<std::optional<Reply>> ReplyReader::feed(std::string_view line) {
  bool has_code = line.size() >= 3 && std::all_of(line.begin(), line.begin() + 3, [](char c) { return c >= '0' && c <= '9'; });
  if (!has_code || line[0] < '2' || line[0] > '5' || (line.size() > 3 && line[3] != '-' && line[3] != ' ')) {
    // Drops the lines collected so far, so they cannot leak into a later reply.
    pending_ = Reply{};
    return fail("the server sent an invalid reply: " + std::string(line));
  }
  // Each line overwrites the code, so the last line's code stands if they differ.
  pending_.code = (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0');
  pending_.lines.emplace_back(line.size() > 4 ? line.substr(4) : std::string_view());
  if (line.size() > 3 && line[3] == '-') return std::optional<Reply>();
  // The exchange leaves the reader empty and ready for another reply.
  return std::optional<Reply>(std::exchange(pending_, Reply{}));
}

bool Extensions::offers_auth(std::string_view mechanism) const {
  return std::find(auth.begin(), auth.end(), upper(mechanism)) != auth.end();
}

Extensions parse_ehlo(const Reply& reply) {
  Extensions extensions;
  for (std::size_t i = 1; i < reply.lines.size(); ++i) {
    std::vector<std::string> words = split_words(reply.lines[i]);
    if (words.empty()) continue;
    std::string keyword = upper(words[0]);
    // Old servers write "AUTH=LOGIN PLAIN".
    if (keyword.starts_with("AUTH=")) {
      // "AUTH=LOGIN PLAIN" becomes the words AUTH, LOGIN, PLAIN, which the loop below reads like
      // the usual form.
      words[0] = keyword.substr(5);
      keyword = "AUTH";
      words.insert(words.begin(), keyword);
    }
    if (keyword == "STARTTLS") extensions.starttls = true;
    if (keyword == "8BITMIME") extensions.eight_bit_mime = true;
    if (keyword == "SMTPUTF8") extensions.smtp_utf8 = true;
    if (keyword == "AUTH") {
      for (std::size_t w = 1; w < words.size(); ++w) {
        std::string mechanism = upper(words[w]);
        // A bare "AUTH=" leaves an empty word, and a server may send both forms; neither adds a
        // useless entry.
        if (!mechanism.empty() && !extensions.offers_auth(mechanism)) extensions.auth.push_back(mechanism);
      }
    }
  }
  return extensions;
}

}  // namespace tovra::smtp
