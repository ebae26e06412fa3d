#include "net/http/client.hpp"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <memory>

#include "common/text.hpp"
#include "net/http/address.hpp"
#include "net/http/curl_library.hpp"

namespace tovra::http {
namespace {

struct EasyDeleter {
  const CurlLibrary* curl;
  void operator()(CURL* handle) const { curl->easy_cleanup(handle); }
};
struct ListDeleter {
  const CurlLibrary* curl;
  void operator()(curl_slist* list) const { curl->slist_free_all(list); }
};
using Easy = std::unique_ptr<CURL, EasyDeleter>;
using HeaderList = std::unique_ptr<curl_slist, ListDeleter>;

bool is_token_char(char c) {
  const auto u = static_cast<unsigned char>(c);
  if (u <= 0x20 || u >= 0x7F) return false;
  return std::string_view("\"(),/:;<=>?@[\\]{}").find(c) == std::string_view::npos;
}

bool holds_line_break(std::string_view value) {
  return value.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

Status check_header(const Header& header) {
  if (header.name.empty()) return fail("a request header has no name");
  for (char c : header.name) {
    if (!is_token_char(c)) return fail("the request header name \"" + header.name + "\" is not valid");
  }
  if (holds_line_break(header.value)) return fail("the request header " + header.name + " holds a line break");
  return {};
}

bool same_name(std::string_view a, std::string_view b) { return ascii_lower(a) == ascii_lower(b); }

// The headers actually sent: the client's defaults, each replaced by a request
// header of the same name, then the request's own.
std::vector<Header> merged_headers(const std::vector<Header>& defaults, const Request& request) {
  std::vector<Header> out;
  for (const Header& d : defaults) {
    bool replaced = false;
    for (const Header& r : request.headers) replaced = replaced || same_name(d.name, r.name);
    if (!replaced) out.push_back(d);
  }
  out.insert(out.end(), request.headers.begin(), request.headers.end());
  return out;
}

bool has_header(const std::vector<Header>& headers, std::string_view name) {
  for (const Header& h : headers) {
    if (same_name(h.name, name)) return true;
  }
  return false;
}

struct Transfer {
  Response response;
  std::size_t limit = kDefaultReplyLimit;
  std::size_t received = 0;  // header and body bytes of every reply so far

  // Counts bytes against the limit; false stops the transfer (returning a
  // short count from a callback makes libcurl give up).
  bool take(std::size_t bytes) {
    if (bytes > limit - received) {
      response.over_limit = limit;
      return false;
    }
    received += bytes;
    return true;
  }
};

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  if (!transfer->take(size * count)) return 0;
  transfer->response.body.append(data, size * count);
  return size * count;
}

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  if (!transfer->take(size * count)) return 0;
  std::string_view line(data, size * count);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.starts_with("HTTP/")) {
    // A new reply begins (after a redirect or an interim 1xx reply): only the
    // headers of the last one count.
    transfer->response.headers.clear();
  } else if (auto colon = line.find(':'); colon != std::string_view::npos && colon > 0) {
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
    transfer->response.headers.push_back({std::string(line.substr(0, colon)), std::string(value)});
  }
  return size * count;
}

std::string lower_first(std::string text) {
  if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z') text[0] = static_cast<char>(text[0] + 32);
  return text;
}

std::string describe_failure(const CurlLibrary& curl, CURLcode code, const char* detail, std::chrono::milliseconds timeout) {
  std::string phrase;
  switch (code) {
    case CURLE_UNSUPPORTED_PROTOCOL: phrase = "not a usable address"; break;
    case CURLE_URL_MALFORMAT: phrase = "not a usable address"; break;
    case CURLE_COULDNT_RESOLVE_HOST: phrase = "could not find the server"; break;
    case CURLE_COULDNT_CONNECT: phrase = "could not connect to the server"; break;
    case CURLE_OPERATION_TIMEDOUT: {
      const auto ms = timeout.count();
      phrase = "no complete reply within " +
               (ms % 1000 == 0 ? std::to_string(ms / 1000) + " seconds" : std::to_string(ms) + " milliseconds");
      break;
    }
    case CURLE_PEER_FAILED_VERIFICATION: phrase = "the server's certificate could not be verified"; break;
    case CURLE_SSL_CONNECT_ERROR: phrase = "the secure connection failed"; break;
    case CURLE_TOO_MANY_REDIRECTS: phrase = "too many redirects"; break;
    case CURLE_GOT_NOTHING: phrase = "the server closed the connection without a reply"; break;
    default: phrase = lower_first(curl.easy_strerror(code)); break;
  }
  if (detail != nullptr && detail[0] != '\0') {
    std::string more(detail);
    while (!more.empty() && (more.back() == '\n' || more.back() == '\r')) more.pop_back();
    if (!more.empty()) phrase += ": " + more;
  }
  return phrase;
}

// Nothing is sent when a header, the bearer token or the method could carry a
// line break into the request, or when credentials would go where they must
// not.
Status check_request(const Request& request, const Address& address, const std::vector<Header>& headers) {
  if (request.carries_credentials() || address.has_userinfo) {
    if (auto allowed = check_credential_target(address); !allowed) return allowed;
  }
  for (const Header& h : headers) {
    if (auto checked = check_header(h); !checked) return checked;
  }
  if (request.bearer_token && holds_line_break(*request.bearer_token)) {
    return fail("the bearer token holds a line break");
  }
  if (request.method.empty() || !std::all_of(request.method.begin(), request.method.end(), is_token_char)) {
    return fail("the request method \"" + request.method + "\" is not valid");
  }
  return {};
}

// Where the request may go: http and https only, and certificates always
// checked. A request with credentials may follow redirects only to https, so
// the secret never leaves encrypted; libcurl itself keeps Basic and custom
// Authorization headers to the first host.
void set_destination(const CurlLibrary& curl, CURL* h, const Request& request, bool secret) {
  curl.easy_setopt(h, CURLOPT_URL, request.url.c_str());
  curl.easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl.easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, secret ? "https" : "http,https");
  curl.easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  curl.easy_setopt(h, CURLOPT_MAXREDIRS, 10L);
  curl.easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl.easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl.easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
}

void set_trusted_certificates(const CurlLibrary& curl, CURL* h, const std::filesystem::path& ca_file) {
  if (!ca_file.empty()) {
    curl.easy_setopt(h, CURLOPT_CAINFO, ca_file.c_str());
    return;
  }
  // The system's store as OpenSSL reads it, so HTTPS trusts what the mail
  // connections trust; libcurl on its own ignores these two variables.
  if (const char* file = std::getenv("SSL_CERT_FILE"); file && *file) curl.easy_setopt(h, CURLOPT_CAINFO, file);
  if (const char* dir = std::getenv("SSL_CERT_DIR"); dir && *dir) curl.easy_setopt(h, CURLOPT_CAPATH, dir);
}

// The time limit, the reply limit and where the reply goes.
void set_reply_handling(const CurlLibrary& curl, CURL* h, std::chrono::milliseconds timeout, Transfer& transfer,
                        char* error_buffer) {
  if (timeout.count() > 0) curl.easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
  // A reply that announces more than the limit is refused before its body.
  curl.easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(transfer.limit));
  curl.easy_setopt(h, CURLOPT_ERRORBUFFER, error_buffer);
  curl.easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
  curl.easy_setopt(h, CURLOPT_WRITEDATA, &transfer);
  curl.easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
  curl.easy_setopt(h, CURLOPT_HEADERDATA, &transfer);
}

bool sends_body(const Request& request) {
  return !request.body.empty() || request.method == "POST" || request.method == "PUT" || request.method == "PATCH";
}

void set_method_and_body(const CurlLibrary& curl, CURL* h, const Request& request) {
  const bool with_body = sends_body(request);
  if (request.method == "GET" && !with_body) {
    curl.easy_setopt(h, CURLOPT_HTTPGET, 1L);
  } else if (request.method == "HEAD" && !with_body) {
    curl.easy_setopt(h, CURLOPT_NOBODY, 1L);
  } else {
    if (with_body) {
      curl.easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
      curl.easy_setopt(h, CURLOPT_POSTFIELDS, request.body.data());
    }
    if (request.method != "POST") curl.easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  }
  if (request.basic_auth) {
    curl.easy_setopt(h, CURLOPT_HTTPAUTH, CURLAUTH_BASIC);
    curl.easy_setopt(h, CURLOPT_USERNAME, request.basic_auth->user.c_str());
    curl.easy_setopt(h, CURLOPT_PASSWORD, request.basic_auth->password.c_str());
  }
}

// The header lines sent, kept in the list returned for as long as the
// transfer runs.
Result<HeaderList> set_headers(const CurlLibrary& curl, CURL* h, const Request& request,
                               const std::vector<Header>& headers) {
  std::vector<std::string> lines;
  for (const Header& hd : headers) lines.push_back(hd.name + ": " + hd.value);
  if (request.bearer_token) lines.push_back("Authorization: Bearer " + *request.bearer_token);
  // libcurl would add a form content type to any body and an Expect header to
  // large ones; the request says what it sends.
  if (sends_body(request) && !has_header(headers, "content-type")) lines.push_back("Content-Type:");
  lines.push_back("Expect:");
  HeaderList list(nullptr, ListDeleter{&curl});
  for (const std::string& line : lines) {
    curl_slist* grown = curl.slist_append(list.get(), line.c_str());
    if (grown == nullptr) return fail("could not build the request headers");
    (void)list.release();
    list.reset(grown);
  }
  curl.easy_setopt(h, CURLOPT_HTTPHEADER, list.get());
  return list;
}

// Runs the transfer. A reply stopped at the limit is a response with
// over_limit set and no body, not a failure.
Result<Response> perform(const CurlLibrary& curl, CURL* h, Transfer& transfer, const char* error_buffer,
                         std::chrono::milliseconds timeout) {
  const CURLcode code = curl.easy_perform(h);
  if (code == CURLE_FILESIZE_EXCEEDED) transfer.response.over_limit = transfer.limit;
  const bool stopped_at_limit = transfer.response.over_limit != 0;
  if (code != CURLE_OK && !stopped_at_limit) return fail(describe_failure(curl, code, error_buffer, timeout));
  long status = 0;
  curl.easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  transfer.response.status = static_cast<int>(status);
  if (stopped_at_limit) transfer.response.body.clear();
  return std::move(transfer.response);
}

// Limits are whole kibi- or mebibytes.
std::string limit_text(std::size_t bytes) {
  if (bytes >= (std::size_t{1} << 20)) return std::to_string(bytes >> 20) + " MB";
  if (bytes >= 1024) return std::to_string(bytes >> 10) + " KB";
  return std::to_string(bytes) + " bytes";
}

}  // namespace

ClientBuilder& ClientBuilder::timeout(std::chrono::milliseconds total) {
  timeout_ = total;
  return *this;
}

ClientBuilder& ClientBuilder::default_header(std::string name, std::string value) {
  for (Header& h : default_headers_) {
    if (same_name(h.name, name)) {
      h.value = std::move(value);
      return *this;
    }
  }
  default_headers_.push_back({std::move(name), std::move(value)});
  return *this;
}

ClientBuilder& ClientBuilder::ca_file(std::filesystem::path path) {
  ca_file_ = std::move(path);
  return *this;
}

ClientBuilder& ClientBuilder::reply_limit(std::size_t bytes) {
  reply_limit_ = bytes;
  return *this;
}

Result<Client> ClientBuilder::build() const {
  for (const Header& h : default_headers_) {
    if (auto checked = check_header(h); !checked) return std::move(checked).take_error();
  }
  if (!ca_file_.empty() && !std::ifstream(ca_file_).good()) {
    return fail("could not read the trusted certificates in " + ca_file_.string());
  }
  Client client;
  client.timeout_ = timeout_;
  client.default_headers_ = default_headers_;
  client.ca_file_ = ca_file_;
  client.reply_limit_ = reply_limit_;
  return client;
}

Result<Response> Client::send(const Request& request) const {
  auto address = parse_address(request.url);
  if (!address) return std::move(address).take_error();
  const std::vector<Header> headers = merged_headers(default_headers_, request);
  if (auto checked = check_request(request, *address, headers); !checked) return std::move(checked).take_error();

  auto loaded = curl_library();
  if (!loaded) return std::move(loaded).take_error();
  const CurlLibrary& curl = **loaded;
  Easy easy(curl.easy_init(), EasyDeleter{&curl});
  if (!easy) return fail("could not start the HTTP client");
  CURL* h = easy.get();
  char error_buffer[CURL_ERROR_SIZE] = {};
  Transfer transfer;
  transfer.limit = reply_limit_;

  set_destination(curl, h, request, request.carries_credentials() || address->has_userinfo);
  set_trusted_certificates(curl, h, ca_file_);
  set_reply_handling(curl, h, timeout_, transfer, error_buffer);
  set_method_and_body(curl, h, request);
  auto header_list = set_headers(curl, h, request, headers);
  if (!header_list) return std::move(header_list).take_error();
  return perform(curl, h, transfer, error_buffer, timeout_);
}

Result<Response> whole_reply(Result<Response> sent, std::string_view failed, std::string_view source) {
  if (!sent) return fail_again(sent, std::string(failed) + ": " + sent.error());
  if (const std::size_t limit = sent->over_limit; limit != 0) {
    return fail(std::string(source) + " sent more than " + limit_text(limit));
  }
  return sent;
}

}  // namespace tovra::http
