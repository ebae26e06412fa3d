/*
 * Answers the web view's requests under the app scheme out of the embedded assets.
 * register_app_scheme hands serve to the context; serve turns the address into a path, finds and
 * unpacks the asset, and passes the bytes to finish. Each way out of serve goes through finish, so
 * error answers carry the same policy headers as pages do.
 */
#include "asset_scheme.hpp"

#include "app_scheme.hpp"
#include "embedded_assets.hpp"

namespace tovra::desktop {
namespace {

void finish(WebKitURISchemeRequest* request, int status, std::string_view mime_type, std::string body) {
  // The body moves to the heap and is read in place by the GBytes, which deletes it with its last
  // reference; a large asset is not copied again for the stream.
  auto* kept = new std::string(std::move(body));
  gsize size = kept->size();
  GBytes* bytes = g_bytes_new_with_free_func(kept->data(), size, [](gpointer data) { delete static_cast<std::string*>(data); },
                                             kept);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  // The stream holds a reference of its own, so the string lives until the stream lets go of it.
  g_bytes_unref(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), status == 200 ? "OK" : "Not Found");
  webkit_uri_scheme_response_set_content_type(response, std::string(mime_type).c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Security-Policy", std::string(content_security_policy()).c_str());
  soup_message_headers_append(headers, "Content-Type", std::string(mime_type).c_str());
  // Without this the engine may guess a type from the content; with it, a script or stylesheet
  // served under a wrong type is refused.
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

// An address outside the app origin gives an empty path and skips the lookup, so it gets the same
// 404 as a path that is not embedded. An asset that fails to unpack gives 500 with the error as
// its text.
void serve(WebKitURISchemeRequest* request, gpointer) {
  std::string path = app_request_path(webkit_uri_scheme_request_get_uri(request));
  const EmbeddedAsset* asset = path.empty() ? nullptr : find_asset(path);
  if (!asset) {
    finish(request, 404, "text/plain; charset=utf-8", "Not found\n");
    return;
  }
  Result<std::string> bytes = decompress_asset(*asset);
  if (!bytes) {
    finish(request, 500, "text/plain; charset=utf-8", bytes.error() + "\n");
    return;
  }
  finish(request, 200, asset->mime_type, std::move(bytes.value()));
}

}  // namespace

std::string app_request_path(std::string_view uri) {
  // The closing slash is part of the match, so a host that merely begins with the same letters is
  // turned away.
  std::string origin = std::string(kAppOrigin) + "/";
  if (!uri.starts_with(origin)) return {};
  // Pages are chosen by path alone: a window's query ("index.html?window=…")
  // and a fragment are for the page to read.
  std::string_view path = uri.substr(origin.size() - 1);
  return std::string(path.substr(0, path.find_first_of("?#")));
}

// An address inside the origin yields at least "/", so empty can only mean outside. This does not
// tell whether the page is embedded.
bool is_app_address(std::string_view uri) { return !app_request_path(uri).empty(); }

void register_app_scheme(WebKitWebContext* context) {
  std::string scheme(kAppScheme);
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), serve, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  // Pages of a scheme not marked secure are denied what the engine keeps for secure contexts.
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

}  // namespace tovra::desktop
