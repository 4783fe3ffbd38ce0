/*
 * Answers the web view's requests for the page's private scheme from the embedded assets. Each
 * request is resolved and unpacked in full, then handed to WebKit as an in-memory stream. A
 * failure to unpack finishes the request with an error instead.
 */
#include <exception>

#include "core/asset_table.hpp"
#include "gtk_host.hpp"

namespace duskvane::gtk {

namespace {

void serveAsset(WebKitURISchemeRequest* request, gpointer) {
  const char* path = webkit_uri_scheme_request_get_path(request);
  ServedAsset asset;
  try {
    // A null path is treated as empty, which resolves to index.html.
    asset = assetFor(path ? path : "");
  } catch (const std::exception& e) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, e.what());
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  // The bytes move to the heap because WebKit may read the stream after this function returns. The
  // GBytes borrows them without a copy and deletes the string when its last reference goes.
  auto* bytes = new std::string(std::move(asset.bytes));
  GBytes* body = g_bytes_new_with_free_func(
      bytes->data(), bytes->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, bytes);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, g_bytes_get_size(body));
  webkit_uri_scheme_response_set_status(response, 200, nullptr);
  webkit_uri_scheme_response_set_content_type(response, asset.contentType.c_str());
  webkit_uri_scheme_request_finish_with_response(request, response);
  // These calls drop only this function's own references; the request keeps what it still needs.
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(body);
}

}  // namespace

void registerAssetScheme(WebKitWebContext* context) {
  webkit_web_context_register_uri_scheme(context, kPageScheme, serveAsset, nullptr, nullptr);
  // Let the page fetch its own files; the scheme is deliberately not registered as local,
  // which would cut the page off from its own requests.
  webkit_security_manager_register_uri_scheme_as_cors_enabled(webkit_web_context_get_security_manager(context),
                                                              kPageScheme);
}

}  // namespace duskvane::gtk
