// Web-process side of the command bridge. It gives the page one primitive,
// __lumoraHost.send(command, argsJson, callback[, payloadBytes, payloadKey]),
// forwards it to the host as a user message (a large argument travels beside
// the JSON as UTF-8 bytes in a memfd), and turns the answer into a JS value. Raw
// bytes arrive as a file descriptor and are read straight into an ArrayBuffer
// that JavaScriptCore allocated (a buffer over foreign memory aborts the process).
#include <gio/gunixfdlist.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <webkit2/webkit-web-extension.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

#include "bridge_protocol.h"

namespace wire = lumora::wire;

namespace {

WebKitWebPage* g_page = nullptr;
// The script context of our document's main frame, where __lumoraHost lives;
// replaced whenever the document is loaded again.
JSCContext* g_context = nullptr;

struct Pending {
  JSCValue* callback;
  int payload_fd = -1;  // this message's payload memfd, for reuse once answered
};

// The memfd of an answered payload: the next payload writes over its pages
// instead of having fresh ones allocated and zeroed (10 MiB: 3 ms, not 7).
// It is let go 2 s after the last use.
int g_spare_fd = -1;
guint g_spare_timeout = 0;

void keep_spare(int fd) {
  if (g_spare_fd >= 0) {
    close(fd);
    return;
  }
  g_spare_fd = fd;
  if (g_spare_timeout) g_source_remove(g_spare_timeout);
  g_spare_timeout = g_timeout_add_seconds(2, +[](gpointer) -> gboolean {
    if (g_spare_fd >= 0) close(g_spare_fd);  // unless a payload has it in use again
    g_spare_fd = -1;
    g_spare_timeout = 0;
    return G_SOURCE_REMOVE;
  }, nullptr);
}

std::string errno_text(int err) {
  return std::string(std::strerror(err)) + " (os error " + std::to_string(err) + ")";
}

void call_back(JSCValue* callback, const char* kind, JSCValue* value) {
  JSCContext* ctx = jsc_value_get_context(callback);
  JSCValue* k = jsc_value_new_string(ctx, kind);
  JSCValue* r = jsc_value_function_call(callback, JSC_TYPE_VALUE, k, JSC_TYPE_VALUE, value, G_TYPE_NONE);
  if (r) g_object_unref(r);
  g_object_unref(k);
}

void call_back_text(JSCValue* callback, const char* kind, const char* text) {
  JSCValue* v = jsc_value_new_string(jsc_value_get_context(callback), text);
  call_back(callback, kind, v);
  g_object_unref(v);
}

// Reads up to `length` bytes at `offset` into a fresh ArrayBuffer; stops early
// at the end of the file. Answers nullptr and sets `error` on failure.
JSCValue* read_range(JSCContext* ctx, int fd, guint64 offset, guint64 length, std::string& error) {
  struct stat st {};
  if (fstat(fd, &st) != 0) {
    error = "Fehler beim Lesen: " + errno_text(errno);
    return nullptr;
  }
  guint64 size = static_cast<guint64>(st.st_size);
  guint64 want = offset >= size ? 0 : std::min<guint64>(length, size - offset);
  JSCValue* ctor = jsc_context_get_value(ctx, "ArrayBuffer");
  JSCValue* buffer = jsc_value_constructor_call(ctor, G_TYPE_DOUBLE, static_cast<double>(want), G_TYPE_NONE);
  g_object_unref(ctor);
  if (!buffer || !jsc_value_is_array_buffer(buffer)) {
    if (buffer) g_object_unref(buffer);
    error = "Fehler beim Lesen: Speicher für " + std::to_string(want) + " Bytes nicht verfügbar";
    return nullptr;
  }
  gsize cap = 0;
  auto* data = static_cast<char*>(jsc_value_array_buffer_get_data(buffer, &cap));
  guint64 done = 0;
  while (done < want) {
    ssize_t n = pread(fd, data + done, want - done, static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      error = "Fehler beim Lesen: " + errno_text(errno);
      g_object_unref(buffer);
      return nullptr;
    }
    if (n == 0) break;  // the file shrank meanwhile
    done += static_cast<guint64>(n);
  }
  if (done < want) {
    JSCValue* shorter = jsc_value_object_invoke_method(buffer, "slice", G_TYPE_DOUBLE, 0.0, G_TYPE_DOUBLE,
                                                       static_cast<double>(done), G_TYPE_NONE);
    g_object_unref(buffer);
    buffer = shorter;
  }
  return buffer;
}

void on_reply(GObject* source, GAsyncResult* res, gpointer user_data) {
  auto* pending = static_cast<Pending*>(user_data);
  JSCValue* cb = pending->callback;
  GError* err = nullptr;
  WebKitUserMessage* reply =
      webkit_web_page_send_message_to_view_finish(WEBKIT_WEB_PAGE(source), res, &err);
  if (!reply) {
    call_back_text(cb, wire::kError, err ? err->message : "Keine Antwort vom Host");
    if (err) g_error_free(err);
  } else if (GVariant* params = webkit_user_message_get_parameters(reply);
             !params || !g_variant_is_of_type(params, G_VARIANT_TYPE(wire::kReplyType))) {
    // Reading another shape would take the page down with this process.
    call_back_text(cb, wire::kError, "Ungültige Antwort vom Host");
    g_object_unref(reply);
  } else {
    const char *kind = nullptr, *text = nullptr;
    guint64 offset = 0, length = 0;
    g_variant_get(params, wire::kReplyRead, &kind, &text, &offset, &length);
    std::string k = kind;
    if (k == wire::kJson || k == wire::kError || k == wire::kErrorPair) {
      call_back_text(cb, kind, text);
    } else if (k != wire::kBytes && k != wire::kText) {
      call_back_text(cb, wire::kError, "Ungültige Antwort vom Host");
    } else {
      GUnixFDList* fds = webkit_user_message_get_fd_list(reply);
      int fd = fds ? g_unix_fd_list_get(fds, 0, nullptr) : -1;
      std::string error;
      JSCContext* ctx = jsc_value_get_context(cb);
      JSCValue* value = fd >= 0 ? read_range(ctx, fd, offset, length, error) : nullptr;
      if (fd < 0) error = "Fehler beim Lesen: keine Datei übergeben";
      if (fd >= 0) close(fd);
      if (!value) {
        call_back_text(cb, wire::kError, error.c_str());
      } else if (k == wire::kText) {
        // The host checked the bytes as UTF-8 already.
        JSCValue* decoder = jsc_context_evaluate(ctx, "new TextDecoder(\"utf-8\", {ignoreBOM: true})", -1);
        JSCValue* str = jsc_value_object_invoke_method(decoder, "decode", JSC_TYPE_VALUE, value, G_TYPE_NONE);
        call_back(cb, "raw", str);
        g_object_unref(str);
        g_object_unref(decoder);
        g_object_unref(value);
      } else {
        call_back(cb, "raw", value);
        g_object_unref(value);
      }
    }
    g_object_unref(reply);
  }
  g_object_unref(cb);
  // The host read the payload before it answered.
  if (pending->payload_fd >= 0) keep_spare(pending->payload_fd);
  delete pending;
}

// The bytes of a Uint8Array (the page encoded the text as UTF-8; the host
// checks it) copied into a memfd of exactly their size, before the page can
// reuse the array. Answers the descriptor, or -1 with `error` set.
int payload_memfd(JSCValue* bytes, std::string& error) {
  if (!jsc_value_is_typed_array(bytes) || jsc_value_typed_array_get_type(bytes) != JSC_TYPED_ARRAY_UINT8) {
    error = "Daten konnten nicht übergeben werden: keine Bytes";
    return -1;
  }
  gsize size = 0;
  const char* data = static_cast<const char*>(jsc_value_typed_array_get_data(bytes, &size));
  int fd = std::exchange(g_spare_fd, -1);
  if (fd < 0) fd = memfd_create("lumora-payload", MFD_CLOEXEC);
  int err = fd < 0 ? errno : 0;
  for (gsize done = 0; err == 0 && done < size;) {
    ssize_t n = pwrite(fd, data + done, size - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) err = errno;
    else done += static_cast<gsize>(n);
  }
  if (err == 0 && ftruncate(fd, static_cast<off_t>(size)) != 0) err = errno;  // a reused one may be longer
  if (err != 0) {
    if (fd >= 0) close(fd);
    error = "Daten konnten nicht übergeben werden: " + errno_text(err);
    return -1;
  }
  return fd;
}

// send(command, argsJson, callback[, payloadBytes, payloadKey]): with a payload
// the host sets args[payloadKey] to its text before it checks the arguments.
void host_send(GPtrArray* args, gpointer) {
  if (args->len < 3) return;
  auto* command = static_cast<JSCValue*>(g_ptr_array_index(args, 0));
  auto* json = static_cast<JSCValue*>(g_ptr_array_index(args, 1));
  auto* callback = static_cast<JSCValue*>(g_ptr_array_index(args, 2));
  if (!jsc_value_is_function(callback)) return;
  JSCValue* payload = args->len >= 5 ? static_cast<JSCValue*>(g_ptr_array_index(args, 3)) : nullptr;
  JSCValue* key = args->len >= 5 ? static_cast<JSCValue*>(g_ptr_array_index(args, 4)) : nullptr;
  if (payload && !jsc_value_is_string(key)) payload = key = nullptr;
  if (!g_page) {
    call_back_text(callback, "error", "Keine Verbindung zum Host");
    return;
  }
  char* c = jsc_value_to_string(command);
  char* j = jsc_value_to_string(json);
  char* k = key ? jsc_value_to_string(key) : g_strdup("");
  GUnixFDList* fds = nullptr;
  int payload_fd = -1;
  if (payload) {
    std::string error;
    int fd = payload_memfd(payload, error);
    if (fd < 0) {
      call_back_text(callback, "error", error.c_str());
      g_free(c);
      g_free(j);
      g_free(k);
      return;
    }
    payload_fd = dup(fd);  // -1 only means no reuse
    fds = g_unix_fd_list_new_from_array(&fd, 1);  // takes the descriptor
  }
  WebKitUserMessage* msg =
      webkit_user_message_new_with_fd_list(wire::kInvoke, g_variant_new(wire::kInvokeType, c, j, k), fds);
  if (fds) g_object_unref(fds);
  auto* pending = new Pending{JSC_VALUE(g_object_ref(callback)), payload_fd};
  webkit_web_page_send_message_to_view(g_page, msg, nullptr, on_reply, pending);
  g_free(c);
  g_free(j);
  g_free(k);
}

void on_window_object_cleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame, gpointer) {
  if (!webkit_frame_is_main_frame(frame)) return;
  const char* uri = webkit_frame_get_uri(frame);
  if (!uri || !g_str_has_prefix(uri, "lumora://")) return;  // only our own document talks to the host
  g_page = page;
  JSCContext* ctx = webkit_frame_get_js_context_for_script_world(frame, world);
  if (g_context) g_object_unref(g_context);
  g_context = JSC_CONTEXT(g_object_ref(ctx));
  JSCValue* host = jsc_value_new_object(ctx, nullptr, nullptr);
  JSCValue* send = jsc_value_new_function_variadic(ctx, "send", G_CALLBACK(host_send), nullptr, nullptr, G_TYPE_NONE);
  jsc_value_object_set_property(host, "send", send);
  jsc_context_set_value(ctx, "__lumoraHost", host);
  g_object_unref(send);
  g_object_unref(host);
  g_object_unref(ctx);
}

// Host events: name and JSON payload, handed to the page's __lumoraHost.onEvent.
gboolean on_page_message(WebKitWebPage*, WebKitUserMessage* msg, gpointer) {
  if (g_strcmp0(webkit_user_message_get_name(msg), wire::kEvent) != 0) return FALSE;
  GVariant* params = webkit_user_message_get_parameters(msg);
  if (!params || !g_variant_is_of_type(params, G_VARIANT_TYPE(wire::kEventType))) return TRUE;
  const char *name = nullptr, *payload = nullptr;
  g_variant_get(params, wire::kEventRead, &name, &payload);
  if (!g_context) return TRUE;  // no document of ours to tell
  JSCValue* host = jsc_context_get_value(g_context, "__lumoraHost");
  if (jsc_value_is_object(host) && jsc_value_object_has_property(host, "onEvent")) {
    JSCValue* r = jsc_value_object_invoke_method(host, "onEvent", G_TYPE_STRING, name, G_TYPE_STRING, payload,
                                                 G_TYPE_NONE);
    if (r) g_object_unref(r);
  }
  g_object_unref(host);
  return TRUE;
}

void on_page_created(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
  g_page = page;
  g_signal_connect(page, "user-message-received", G_CALLBACK(on_page_message), nullptr);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension) {
  g_signal_connect(extension, "page-created", G_CALLBACK(on_page_created), nullptr);
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared",
                   G_CALLBACK(on_window_object_cleared), nullptr);
}
