// The server on libmicrohttpd's public interface: the listening socket (ours, so that a port
// in use is said as the system says it), the library's limits, what every request must be
// before a route sees it, and the headers every response carries.
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <signal.h>
#include <strings.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <microhttpd.h>
#include <openssl/evp.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "serve.h"

namespace {

constexpr unsigned http_threads = 2;  // each an epoll loop over its share of the clients
constexpr int listen_backlog = 4096;  // a class opens the page at once
constexpr int descriptors_kept = 32;  // for the program's own: the line, files, the library's
constexpr int refusal_room = 16;      // connections past the limit that still get their 503
constexpr size_t stream_block_bytes = 1024;
constexpr size_t body_discard_max = 1 << 20;  // a body read to its end before the refusal

struct ServeServer {
  MHD_Daemon* daemon = nullptr;
  int port = 0;
  int capacity = 0;
  bool loopback = true;  // bound to a loopback address: Host must name it
  std::string csp;
};
// Never destroyed: the process may end (a signal, pc_exit) while the library's threads run.
ServeServer& server = *new ServeServer;

// What the page may do: run its own script and style (named by their hashes), show pictures
// it made itself, and talk to this server; nothing else, and no one may frame it.
std::string content_security_policy() {
  auto hash_of = [](const char* open, const char* close) {
    const char* page = serve_page_html;
    const char* start = std::strstr(page, open);
    const char* end = start ? std::strstr(start, close) : nullptr;
    if (!end) {
      std::fprintf(stderr, "rz31grab: the page has no %s element\n", open);
      std::abort();
    }
    start += std::strlen(open);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digest_len = 0;
    EVP_Digest(start, static_cast<size_t>(end - start), digest, &digest_len, EVP_sha256(), nullptr);
    unsigned char b64[2 * EVP_MAX_MD_SIZE];
    EVP_EncodeBlock(b64, digest, static_cast<int>(digest_len));
    return "'sha256-" + std::string(reinterpret_cast<char*>(b64)) + "'";
  };
  return "default-src 'none'; script-src " + hash_of("<script>", "</script>") + "; style-src " +
         hash_of("<style>", "</style>") +
         "; img-src 'self' blob: data:; connect-src 'self'; base-uri 'none'; form-action 'none'; "
         "frame-ancestors 'none'";
}

ServeClient* client_of(MHD_Connection* c) {
  const MHD_ConnectionInfo* info = MHD_get_connection_info(c, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
  return info ? static_cast<ServeClient*>(info->socket_context) : nullptr;
}

ssize_t stream_reader(void* cls, uint64_t, char* buf, size_t max) {
  const long n = serve_client_stream(static_cast<ServeClient*>(cls), buf, max);
  return n < 0 ? MHD_CONTENT_READER_END_OF_STREAM : static_cast<ssize_t>(n);
}

MHD_Result send_reply(MHD_Connection* connection, ServeClient* client, const ServeReply& reply) {
  MHD_Response* r = reply.event_stream
                        ? MHD_create_response_from_callback(MHD_SIZE_UNKNOWN, stream_block_bytes,
                                                            stream_reader, client, nullptr)
                        : MHD_create_response_from_buffer(
                              reply.body.size(), const_cast<char*>(reply.body.data()), MHD_RESPMEM_MUST_COPY);
  if (!r) return MHD_NO;
  const std::pair<const char*, const std::string*> headers[] = {
      {MHD_HTTP_HEADER_CONTENT_TYPE, &reply.content_type},
      {MHD_HTTP_HEADER_ETAG, &reply.etag},
      {MHD_HTTP_HEADER_CACHE_CONTROL, &reply.cache_control},
      {MHD_HTTP_HEADER_RETRY_AFTER, &reply.retry_after},
      {MHD_HTTP_HEADER_ALLOW, &reply.allow}};
  for (const auto& h : headers)
    if (!h.second->empty()) MHD_add_response_header(r, h.first, h.second->c_str());
  MHD_add_response_header(r, "X-Content-Type-Options", "nosniff");
  MHD_add_response_header(r, "Content-Security-Policy", server.csp.c_str());
  MHD_add_response_header(r, "Referrer-Policy", "no-referrer");
  if (reply.close) MHD_add_response_header(r, MHD_HTTP_HEADER_CONNECTION, "close");
  if (reply.event_stream) serve_client_stream_begin(client);
  const MHD_Result queued = MHD_queue_response(connection, static_cast<unsigned>(reply.status), r);
  MHD_destroy_response(r);
  return queued;
}

ServeReply refusal(int status, const char* body) {
  ServeReply r;
  r.status = status;
  r.content_type = "text/plain; charset=utf-8";
  r.body = body;
  r.close = true;
  return r;
}

// What the request's head says about its framing and where it was sent.
struct Head {
  int content_lengths = 0;
  bool zero_length = true;
  bool transfer_encoding = false;
  int hosts = 0;
  ServeRequest* request = nullptr;
};

MHD_Result head_field(void* cls, MHD_ValueKind, const char* key, const char* value) {
  Head* h = static_cast<Head*>(cls);
  if (strcasecmp(key, MHD_HTTP_HEADER_CONTENT_LENGTH) == 0) {
    ++h->content_lengths;
    h->zero_length = h->zero_length && value && std::strcmp(value, "0") == 0;
  } else if (strcasecmp(key, MHD_HTTP_HEADER_TRANSFER_ENCODING) == 0) {
    h->transfer_encoding = true;
  } else if (strcasecmp(key, MHD_HTTP_HEADER_HOST) == 0) {
    ++h->hosts;
  } else if (strcasecmp(key, MHD_HTTP_HEADER_IF_NONE_MATCH) == 0 && value) {
    std::string& all = h->request->if_none_match;
    all += (all.empty() ? "" : ", ") + std::string(value);
  }
  return MHD_YES;
}

MHD_Result argument_field(void* cls, MHD_ValueKind, const char* key, const char* value) {
  static_cast<ServeRequest*>(cls)->arguments.emplace_back(key, value ? value : "");
  return MHD_YES;
}

// The answer to a request, from its head alone; at_once when it cannot wait for the body (its
// length is unclear: the connection ends after it).
ServeReply decide(MHD_Connection* connection, const char* url, const char* method, const char* version,
                  bool* at_once) {
  ServeRequest request;
  request.method = method;
  request.path = url;
  Head head;
  head.request = &request;
  MHD_get_connection_values(connection, MHD_HEADER_KIND, head_field, &head);
  // A request whose length can be read two ways is refused (RFC 9112 6.3): a proxy between us
  // might read it the other way.
  *at_once = head.content_lengths > 1 || (head.content_lengths && head.transfer_encoding);
  if (*at_once) return refusal(400, "the request's length is given twice\n");
  if (head.hosts > 1) return refusal(400, "one Host header, please\n");
  if (serve_clients_open() > server.capacity) {
    ServeReply busy =
        refusal(503, "busy: rz31grab serves as many clients as it can; try again in a moment\n");
    busy.retry_after = "1";
    return busy;
  }
  const bool get = std::strcmp(method, "GET") == 0 || std::strcmp(method, "HEAD") == 0;
  if (get && (head.transfer_encoding || !head.zero_length))
    return refusal(413, "a request here has no body\n");
  if (get) {
    // Bound to the loopback, only names of the loopback: a page of another site whose name
    // comes to point at 127.0.0.1 (DNS rebinding) is told it reached the wrong server.
    const char* host = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_HOST);
    if (server.loopback && host && !serve_host_is_loopback(host))
      return refusal(421, "this server answers only to localhost: it is not the site you asked for\n");
    if (!host && std::strcmp(version, MHD_HTTP_VERSION_1_0) != 0)
      return refusal(400, "a request needs its Host header\n");
  }
  MHD_get_connection_values(connection, MHD_GET_ARGUMENT_KIND, argument_field, &request);
  ServeReply reply = serve_route(request);
  if (reply.status < 400 && request.path != "/favicon.ico") serve_clients_wanted();
  return reply;
}

// The answer is decided when the head is in and sent on the library's next call, once any
// body is in: the library closes a connection whose answer came with the head. A body (none
// here takes one) is read and dropped, so that closing leaves nothing unread: unread bytes
// would make the close a reset, which can destroy the answer before the client reads it. A
// body past body_discard_max is answered at once.
struct Pending {
  ServeReply reply;
  size_t discarded = 0;
};

MHD_Result answer(void*, MHD_Connection* connection, const char* url, const char* method, const char* version,
                  const char*, size_t* upload_bytes, void** request_state) {
  ServeClient* client = client_of(connection);
  Pending* pending = static_cast<Pending*>(*request_state);
  if (!pending) {
    serve_client_head_in(client);
    bool at_once = false;
    pending = new Pending{decide(connection, url, method, version, &at_once), 0};
    *request_state = pending;
    if (!at_once) return MHD_YES;
  }
  pending->discarded += *upload_bytes;
  const bool all_in = *upload_bytes == 0;
  *upload_bytes = 0;
  if (!all_in && pending->discarded <= body_discard_max) return MHD_YES;
  return send_reply(connection, client, pending->reply);
}

void connection_event(void*, MHD_Connection* connection, void** socket_context,
                      MHD_ConnectionNotificationCode code) {
  if (code == MHD_CONNECTION_NOTIFY_STARTED) {
    const MHD_ConnectionInfo* fd = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
    *socket_context = serve_client_opened(connection, fd ? fd->connect_fd : -1);
  } else if (*socket_context) {
    serve_client_closed(static_cast<ServeClient*>(*socket_context));
    *socket_context = nullptr;
  }
}

void request_done(void*, MHD_Connection* connection, void** request_state, MHD_RequestTerminationCode) {
  if (ServeClient* client = client_of(connection)) serve_client_answered(client);
  delete static_cast<Pending*>(*request_state);
  *request_state = nullptr;
}

// The path and the query stay as the client wrote them: the routes compare bytes.
size_t keep_escapes(void*, MHD_Connection*, char* s) { return std::strlen(s); }

// The descriptor limit raised to the hard limit; the clients it allows besides our own files.
int capacity_of(int asked) {
  rlimit r{};
  if (getrlimit(RLIMIT_NOFILE, &r) != 0) return asked > 0 ? asked : 64;
  if (r.rlim_cur < r.rlim_max) {
    rlimit raised = r;
    raised.rlim_cur = r.rlim_max;
    if (setrlimit(RLIMIT_NOFILE, &raised) == 0) r = raised;
  }
  const rlim_t reserved = descriptors_kept + refusal_room;
  const rlim_t most = 1 << 20;
  rlim_t n = r.rlim_cur > reserved + 1 ? r.rlim_cur - reserved : 1;
  if (n > most) n = most;
  if (asked > 0 && static_cast<rlim_t>(asked) < n) n = static_cast<rlim_t>(asked);
  return static_cast<int>(n);
}

int listen_on(const ServeAddress& a, std::string* why) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV | AI_PASSIVE;
  addrinfo* list = nullptr;
  const std::string port = std::to_string(a.port);
  const int gai = getaddrinfo(a.host.c_str(), port.c_str(), &hints, &list);
  if (gai != 0) {
    *why = a.host + ": " + gai_strerror(gai);
    return -1;
  }
  const int fd = socket(list->ai_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  const int one = 1;
  if (fd >= 0) setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (fd < 0 || bind(fd, list->ai_addr, list->ai_addrlen) != 0 || listen(fd, listen_backlog) != 0) {
    *why = a.host + " port " + port + ": " + std::strerror(errno);
    if (fd >= 0) close(fd);
    freeaddrinfo(list);
    return -1;
  }
  freeaddrinfo(list);
  return fd;
}

int port_of(int fd) {
  sockaddr_storage bound{};
  socklen_t len = sizeof bound;
  getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &len);
  return ntohs(bound.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port
                                           : reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
}

}  // namespace

int serve_start(const ServeConfig& config, std::string* why) {
  if (server.daemon) {
    *why = "already serving";
    return -1;
  }
  const int fd = listen_on(config.address, why);
  if (fd < 0) return -1;
  server.port = port_of(fd);
  server.loopback = !config.address.beyond_loopback;
  server.capacity = capacity_of(config.max_clients);
  server.csp = content_security_policy();
  serve_snapshot_reset();
  serve_routes_configure(config);
  serve_clients_start(config.limits);
  const unsigned idle_s = static_cast<unsigned>(
      config.limits.idle_wait_ms > 1000 ? (config.limits.idle_wait_ms + 999) / 1000 : 1);
  // The library's threads take no signals: they stay with the capture loop, whose waits they end.
  sigset_t all, old;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &old);
  server.daemon = MHD_start_daemon(
      MHD_USE_EPOLL_INTERNAL_THREAD | MHD_ALLOW_SUSPEND_RESUME, 0, nullptr, nullptr, answer, nullptr,
      MHD_OPTION_LISTEN_SOCKET, fd, MHD_OPTION_THREAD_POOL_SIZE, http_threads, MHD_OPTION_CONNECTION_LIMIT,
      static_cast<unsigned>(server.capacity + refusal_room), MHD_OPTION_CONNECTION_MEMORY_LIMIT,
      static_cast<size_t>(serve_connection_bytes), MHD_OPTION_CONNECTION_TIMEOUT, idle_s,
      MHD_OPTION_NOTIFY_CONNECTION, connection_event, nullptr, MHD_OPTION_NOTIFY_COMPLETED, request_done,
      nullptr, MHD_OPTION_UNESCAPE_CALLBACK, keep_escapes, nullptr, MHD_OPTION_END);
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  if (!server.daemon) {
    *why = "cannot start the web server";
    close(fd);
    serve_clients_stop();
    return -1;
  }
  return 0;
}

int serve_bound_port() { return server.port; }
int serve_capacity() { return server.capacity; }

void serve_publish(const ServeFrame& frame) {
  if (!server.daemon) return;
  serve_snapshot_publish(frame);
  serve_clients_wake();
}

void serve_stop() {
  if (!server.daemon) return;
  serve_clients_end_streams();
  MHD_stop_daemon(server.daemon);  // closes the listening socket too
  server.daemon = nullptr;
  serve_clients_stop();
  serve_snapshot_reset();
}
