#include "loopback/LoopbackServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>

#include "engine/core/FileIo.h"

namespace ostrin::loopback {
namespace {

// Upper bound of one provider step, and so of the memory that a response needs for a block,
// however large the file.
constexpr std::size_t kChunk = 256 * 1024;

bool SameName(std::string_view a, std::string_view b) {
    // The casts matter: std::tolower is undefined for negative values, which a plain char can
    // hold.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower((unsigned char)x) == std::tolower((unsigned char)y);
           });
}

std::filesystem::path MakeFolder() {
    // mkdtemp writes the name it chose over the X characters in this buffer, so pattern holds the
    // real path afterwards.
    std::string pattern = (std::filesystem::temp_directory_path() / "ostrin-loopback-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed: " + std::string(std::strerror(errno)));
    return pattern;
}

// Waits for the socket to become ready; false on time-out or error.
bool WaitFor(int socket, short events, int timeoutMs) {
    pollfd entry{socket, events, 0};
    int n;
    // A signal can interrupt poll before anything happened, so EINTR starts the wait again, with
    // the full time-out.
    do {
        n = ::poll(&entry, 1, timeoutMs);
    } while (n < 0 && errno == EINTR);
    // A hang-up or an error counts as ready too: the recv or send that follows then reports it,
    // instead of the caller waiting for the time-out.
    return n > 0 && (entry.revents & (events | POLLHUP | POLLERR));
}

// For example 5 seconds and 250000 microseconds give 5250.
int Milliseconds(time_t seconds, time_t microseconds) { return int(seconds * 1000 + microseconds / 1000); }

// The header lines of a raw request head, in the order sent.
LoopbackServer::Headers ParseHeadLines(std::string_view raw) {
    LoopbackServer::Headers headers;
    // What follows the blank line is body and is cut off here, so a body line with a colon is not
    // taken for a header.
    std::string_view head = raw.substr(0, raw.find("\r\n\r\n"));
    bool requestLine = true;
    while (!head.empty()) {
        const auto lineEnd = head.find("\r\n");
        const std::string_view line = head.substr(0, lineEnd);
        head.remove_prefix(lineEnd == std::string_view::npos ? head.size() : lineEnd + 2);
        const auto colon = line.find(':');
        // std::exchange is true just for the first line, so the request line is skipped even when
        // its target contains a colon. Other lines without a colon are skipped as well.
        if (std::exchange(requestLine, false) || colon == std::string_view::npos) continue;
        std::string_view value = line.substr(colon + 1);
        while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
        // Repeated names are kept as separate entries, in their order.
        headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
    }
    return headers;
}

// A self-signed certificate for 127.0.0.1 with a subject of its own, so that the
// certificates of several servers never stand for each other.
struct Certificate {
    // Both start as null, which the OpenSSL free functions accept, so the destructor also works
    // when MakeCertificate throws halfway.
    EVP_PKEY* key = nullptr;
    X509* x509 = nullptr;
    ~Certificate() {
        X509_free(x509);
        EVP_PKEY_free(key);
    }
};

// The certificate is passed as issuer and as subject because it signs itself. Its public key must
// be set before this is called with "hash", which is computed from that key.
void AddExtension(X509* certificate, int nid, const char* value) {
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, certificate, certificate, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    if (!extension) throw std::runtime_error("cannot make certificate extension " + std::string(value));
    // X509_add_ext stores a copy, so the extension made here must still be freed; -1 appends it at
    // the end.
    X509_add_ext(certificate, extension, -1);
    X509_EXTENSION_free(extension);
}

// Fills out with a new key and certificate and writes the certificate alone, without the key, as
// PEM. Whatever was made before an exception is freed by out's destructor.
void MakeCertificate(Certificate& out, const std::filesystem::path& pemFile) {
    out.key = EVP_EC_gen("P-256");
    out.x509 = X509_new();
    if (!out.key || !out.x509) throw std::runtime_error("cannot make a test certificate");
    // The same eight random bytes serve as serial number and, as 16 hexadecimal digits, as the end
    // of the subject name.
    std::uint8_t serial[8];
    RAND_bytes(serial, sizeof serial);
    char subject[64];
    std::snprintf(subject, sizeof subject, "ostrin loopback %02x%02x%02x%02x%02x%02x%02x%02x", serial[0], serial[1],
                  serial[2], serial[3], serial[4], serial[5], serial[6], serial[7]);
    // The field counts from zero: 2 means X.509 version 3, the one that has extensions.
    X509_set_version(out.x509, 2);
    BIGNUM* number = BN_bin2bn(serial, sizeof serial, nullptr);
    BN_to_ASN1_INTEGER(number, X509_get_serialNumber(out.x509));
    BN_free(number);
    // Valid from an hour ago, so that a client whose clock is slightly behind still accepts it,
    // until 7 * 86400 = 604800 seconds from now.
    X509_gmtime_adj(X509_getm_notBefore(out.x509), -3600);
    X509_gmtime_adj(X509_getm_notAfter(out.x509), 7 * 86400);
    X509_set_pubkey(out.x509, out.key);
    X509_NAME* name = X509_get_subject_name(out.x509);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(subject), -1, -1, 0);
    // Issuer and subject are the same name, as a self-signed certificate needs.
    X509_set_issuer_name(out.x509, name);
    // Marked as a CA so that a client can load this one certificate as its trust anchor.
    AddExtension(out.x509, NID_basic_constraints, "critical,CA:TRUE");
    AddExtension(out.x509, NID_subject_key_identifier, "hash");
    // Clients compare the host of the URL with these entries, so the IP address must be listed as
    // an IP entry and not just as a DNS name.
    AddExtension(out.x509, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
    // Signing comes last, since the signature covers the fields and extensions set above.
    if (!X509_sign(out.x509, out.key, EVP_sha256())) throw std::runtime_error("cannot sign the test certificate");
    const std::unique_ptr<BIO, decltype(&BIO_free)> pem(BIO_new(BIO_s_mem()), BIO_free);
    if (!pem || !PEM_write_bio_X509(pem.get(), out.x509)) throw std::runtime_error("cannot write the test certificate");
    char* text = nullptr;
    // text points into the BIO's own memory, so it is written out before pem is released.
    const long length = BIO_get_mem_data(pem.get(), &text);
    engine::WriteFileBytes(pemFile, std::string_view(text, std::size_t(length)));
}

// A server whose listen backlog can be raised once it is bound: the library's own
// backlog is small, and parallel clients then wait a second for a SYN retransmit.
template <class Server>
class Backlogged : public Server {
public:
    using Server::Server;
    // Calling listen again on a listening socket changes its backlog. The constructor does this
    // right after binding and before the accepting thread starts.
    void RaiseBacklog() { ::listen(this->svr_sock_, SOMAXCONN); }
};

}  // namespace

// The plain HTTP server reads each connection itself so that it can keep the raw
// request head: the library's header map is sorted by name and loses the sent order.
class LoopbackServer::RecordingServer : public Backlogged<httplib::Server> {
public:
    // The raw bytes of the request being handled on this thread, if any.
    static thread_local std::string* currentRaw;

private:
    // Connection stream with a read buffer of its own. It copies into raw just the bytes that the
    // library takes, so bytes of a following request that came in the same packet stay in the
    // buffer and do not mix with the current head.
    class Stream : public httplib::Stream {
    public:
        Stream(int socket, int readTimeoutMs, int writeTimeoutMs)
            : socket_(socket), readTimeoutMs_(readTimeoutMs), writeTimeoutMs_(writeTimeoutMs) {}

        std::string raw;  // what the library has read of the current request

        // Buffered bytes count as readable; polling the socket alone would wait for data that has
        // already been received.
        bool is_readable() const override { return position_ < length_ || WaitFor(socket_, POLLIN, readTimeoutMs_); }
        bool is_writable() const override { return WaitFor(socket_, POLLOUT, writeTimeoutMs_); }
        ssize_t read(char* out, size_t size) override {
            if (position_ == length_) {
                if (!WaitFor(socket_, POLLIN, readTimeoutMs_)) return -1;
                const ssize_t n = ::recv(socket_, buffer_, sizeof buffer_, 0);
                // 0 means that the peer closed and a negative value is an error; both go to the
                // library unchanged, and the buffer stays empty.
                if (n <= 0) return n;
                position_ = 0;
                length_ = std::size_t(n);
            }
            const std::size_t n = std::min(size, length_ - position_);
            std::memcpy(out, buffer_ + position_, n);
            position_ += n;
            raw.append(out, n);
            return ssize_t(n);
        }
        ssize_t write(const char* data, size_t size) override {
            if (!is_writable()) return -1;
            // MSG_NOSIGNAL turns a write to a closed connection into an error result; otherwise
            // SIGPIPE would end the process.
            return ::send(socket_, data, size, MSG_NOSIGNAL);
        }
        void get_remote_ip_and_port(std::string& ip, int& port) const override { Address(::getpeername, ip, port); }
        void get_local_ip_and_port(std::string& ip, int& port) const override { Address(::getsockname, ip, port); }
        socket_t socket() const override { return socket_; }
        bool HasBuffered() const { return position_ < length_; }

    private:
        // getpeername and getsockname have the same signature, so one function serves both. On
        // failure ip becomes empty and port keeps its value.
        void Address(int (*query)(int, sockaddr*, socklen_t*), std::string& ip, int& port) const {
            sockaddr_in address{};
            socklen_t size = sizeof address;
            char text[INET_ADDRSTRLEN] = "";
            if (query(socket_, reinterpret_cast<sockaddr*>(&address), &size) == 0) {
                ::inet_ntop(AF_INET, &address.sin_addr, text, sizeof text);
                port = ntohs(address.sin_port);
            }
            ip = text;
        }

        int socket_;
        int readTimeoutMs_, writeTimeoutMs_;
        char buffer_[16 * 1024];
        std::size_t position_ = 0, length_ = 0;
    };

    // The library resets its listening socket to this value when it stops, which makes it usable
    // as a stop flag.
    bool Stopping() const { return svr_sock_ == INVALID_SOCKET; }

    // Waits for the next request of a kept-alive connection, or for the server to stop.
    bool WaitForRequest(const Stream& stream) const {
        // A request that arrived together with the previous one is already in the buffer and would
        // not wake poll.
        if (stream.HasBuffered()) return true;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(keep_alive_timeout_sec_);
        while (!Stopping() && std::chrono::steady_clock::now() < deadline) {
            // Waits in slices of 50 milliseconds so that a stop is noticed quickly, even though
            // the keep-alive time is 2 seconds.
            if (WaitFor(stream.socket(), POLLIN, 50)) return true;
        }
        return false;
    }

    // Runs on a worker thread and handles one connection from its first request to its close, so
    // this function must shut down and close the socket itself.
    bool process_and_close_socket(socket_t socket) override {
        Stream stream(socket, Milliseconds(read_timeout_sec_, read_timeout_usec_),
                      Milliseconds(write_timeout_sec_, write_timeout_usec_));
        // The handler runs on this same thread inside process_request, so a thread-local pointer
        // is enough for Record to find the raw head.
        currentRaw = &stream.raw;
        bool ok = true;
        for (std::size_t left = keep_alive_max_count_; left > 0 && WaitForRequest(stream); --left) {
            bool closed = false;
            // Cleared before each request, so that ParseHeadLines finds the current request line
            // first and not the head of an earlier one.
            stream.raw.clear();
            // The second argument tells the library to announce the close: true for the last
            // request allowed, with left at 1, or when the server is stopping.
            ok = process_request(stream, left == 1 || Stopping(), closed, nullptr);
            if (!ok || closed) break;
        }
        // stream ends with this call and the thread goes on to other connections, so the pointer
        // must not stay behind.
        currentRaw = nullptr;
        ::shutdown(socket, SHUT_RDWR);
        ::close(socket);
        return ok;
    }
};

thread_local std::string* LoopbackServer::RecordingServer::currentRaw = nullptr;

// kind decides which fields count: body for Body, path for File and Folder, one of the two
// handlers for Custom. Dispatch copies the whole route, which is cheap for a body because the text
// is shared.
struct LoopbackServer::Route {
    enum class Kind { Body, File, Folder, Custom } kind;
    std::shared_ptr<const std::string> body;
    std::filesystem::path path;
    Fault fault;
    Handler handler;
    RecordedHandler recordedHandler;
};

// Returns the first match, ignoring case. A missing header and an empty one both give an empty
// text.
std::string LoopbackServer::RecordedRequest::Header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
        if (SameName(key, name)) return value;
    }
    return "";
}

LoopbackServer::LoopbackServer(Scheme scheme, int port, bool serial) : scheme_(scheme), folder_(MakeFolder()) {
    // Generic because the two server types share no base with RaiseBacklog. The steps are ordered:
    // socket options before the bind, the backlog after it, and then the server is handed to
    // server_.
    auto bind = [this, port](auto server) {
        if (!server->is_valid()) throw std::runtime_error("the test server could not be set up");
        // Before binding: accepted connections inherit the listening socket's setting.
        server->set_tcp_nodelay(true);
        // The library's default also sets SO_REUSEPORT, with which a second server binds
        // a port that is taken and the two share its connections: address reuse only.
        server->set_socket_options([](socket_t socket) {
            int yes = 1;
            ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        });
        // With port 0 the system picks the port and bind_to_any_port returns it; with a given port
        // the call just reports success. Either failure ends as a value that is not positive.
        port_ = port == 0 ? server->bind_to_any_port("127.0.0.1") : (server->bind_to_port("127.0.0.1", port) ? port : -1);
        if (port_ <= 0) throw std::runtime_error("the test server could not bind to 127.0.0.1:" + std::to_string(port));
        server->RaiseBacklog();
        server_ = std::move(server);
    };
    if (scheme == Scheme::Https) {
        certificateFile_ = folder_ / "certificate.pem";
        Certificate certificate;
        // The library's SSL context takes references of its own to certificate and key, so the
        // local Certificate can release its own at the end of this block.
        MakeCertificate(certificate, certificateFile_);
        bind(std::make_unique<Backlogged<httplib::SSLServer>>(certificate.x509, certificate.key));
    } else {
        bind(std::make_unique<RecordingServer>());
    }
    // Each kept-alive connection holds a worker thread while it idles: enough threads
    // that many parallel clients never queue behind idle connections.
    server_->new_task_queue = [serial] { return new httplib::ThreadPool(serial ? 1 : 64); };
    // The library's TLS connections outwait a stop for their whole keep-alive time:
    // one request per TLS connection, so that a server goes at once.
    server_->set_keep_alive_max_count(scheme == Scheme::Https || serial ? 1 : 1000);
    server_->set_keep_alive_timeout(2);
    auto dispatch = [this](const httplib::Request& request, httplib::Response& response) { Dispatch(request, response); };
    // The pattern matches any path, so the library does no routing; Dispatch decides alone and
    // unknown paths are recorded too.
    for (auto add : {&httplib::Server::Get, &httplib::Server::Put, &httplib::Server::Delete, &httplib::Server::Options}) {
        (server_.get()->*add)(".*", dispatch);
    }
    // Post is overloaded, so the lambda is converted explicitly to the plain handler type.
    server_->Post(".*", httplib::Server::Handler(dispatch));
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    // stop() only reaches a server that is running.
    while (!server_->is_running()) std::this_thread::yield();
}

LoopbackServer::~LoopbackServer() {
    {
        std::lock_guard lock(mutex_);
        // Set under the mutex so that a thread in Pause cannot test the flag, miss the change and
        // then sleep through the notification.
        stopping_ = true;
    }
    stopped_.notify_all();
    // The order is fixed: waiting answers were woken above, stop ends the listening, and the join
    // waits for the thread before the members it uses go away.
    server_->stop();
    thread_.join();
    // The overload with an error code reports failure without throwing, which a destructor needs.
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
}

std::string LoopbackServer::Url(std::string_view path) const {
    return (scheme_ == Scheme::Https ? "https://127.0.0.1:" : "http://127.0.0.1:") + std::to_string(port_) +
           std::string(path);
}

void LoopbackServer::Serve(const std::string& path, std::string body, Fault fault) {
    std::lock_guard lock(mutex_);
    // The body is shared, so replacing the route during a response leaves that response its old
    // text.
    routes_.insert_or_assign(path, Route{Route::Kind::Body, std::make_shared<const std::string>(std::move(body)), {}, fault, {}});
}

void LoopbackServer::ServeFile(const std::string& path, std::filesystem::path file, Fault fault) {
    std::lock_guard lock(mutex_);
    routes_.insert_or_assign(path, Route{Route::Kind::File, nullptr, std::move(file), fault, {}});
}

void LoopbackServer::ServeFolder(const std::string& prefix, std::filesystem::path folder, Fault fault) {
    std::lock_guard lock(mutex_);
    routes_.insert_or_assign(prefix, Route{Route::Kind::Folder, nullptr, std::move(folder), fault, {}});
}

void LoopbackServer::Handle(const std::string& path, Handler handler) {
    std::lock_guard lock(mutex_);
    routes_.insert_or_assign(path, Route{Route::Kind::Custom, nullptr, {}, {}, std::move(handler), {}});
}

void LoopbackServer::HandleRecorded(const std::string& path, RecordedHandler handler) {
    std::lock_guard lock(mutex_);
    routes_.insert_or_assign(path, Route{Route::Kind::Custom, nullptr, {}, {}, {}, std::move(handler)});
}

std::vector<LoopbackServer::RecordedRequest> LoopbackServer::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

std::size_t LoopbackServer::RequestCount(std::string_view path) const {
    std::lock_guard lock(mutex_);
    return std::size_t(std::count_if(requests_.begin(), requests_.end(), [&](const RecordedRequest& r) {
        // The query is cut off before comparing: "/a?x=1" counts for "/a".
        return std::string_view(r.target).substr(0, r.target.find('?')) == path;
    }));
}

LoopbackServer::RecordedRequest LoopbackServer::Record(const httplib::Request& request) {
    RecordedRequest record{request.method, request.target, {}, request.body};
    // Set when RecordingServer handles the request. Over TLS it is null, and the headers come from
    // the library's map, sorted by name.
    if (const std::string* raw = RecordingServer::currentRaw) {
        record.headers = ParseHeadLines(*raw);
    } else {
        record.headers.assign(request.headers.begin(), request.headers.end());
    }
    std::lock_guard lock(mutex_);
    requests_.push_back(record);
    return record;
}

// Records the request first, so that one without a route is recorded as well. The route is copied
// under the lock and used after it: a handler may itself register routes, which takes the same
// mutex.
void LoopbackServer::Dispatch(const httplib::Request& request, httplib::Response& response) {
    const RecordedRequest recorded = Record(request);
    std::optional<Route> route;
    std::filesystem::path file;
    {
        std::lock_guard lock(mutex_);
        // An exact path goes before the folders. A folder route is reached only through a path
        // below it, not through its bare prefix.
        if (auto exact = routes_.find(request.path); exact != routes_.end() && exact->second.kind != Route::Kind::Folder) {
            route = exact->second;
            file = route->path;
        } else {
            for (const auto& [prefix, candidate] : routes_) {
                if (candidate.kind != Route::Kind::Folder || !request.path.starts_with(prefix + "/")) continue;
                // Normalising resolves the dots before the check: "a/../b" becomes "b", while
                // "a/../../b" becomes "../b" and is passed over. An empty rest, as for the prefix
                // with just a slash, is passed over too.
                const auto relative = std::filesystem::path(request.path.substr(prefix.size() + 1)).lexically_normal();
                if (relative.empty() || relative.is_absolute() || *relative.begin() == "..") continue;
                // The loop does not stop here, so when several prefixes match, the last one
                // visited wins.
                route = candidate;
                file = candidate.path / relative;
            }
        }
    }
    if (!route) {
        response.status = 404;
        response.set_content("no route for " + request.path, "text/plain");
    } else if (route->kind == Route::Kind::Custom && route->recordedHandler) {
        route->recordedHandler(recorded, response);
    } else if (route->kind == Route::Kind::Custom) {
        route->handler(request, response);
    } else {
        Answer(*route, file, request, response);
    }
}

void LoopbackServer::Answer(const Route& route, const std::filesystem::path& file, const httplib::Request& request,
                            httplib::Response& response) {
    const Fault& fault = route.fault;
    // Pause gives false when the server is stopping, so a delayed answer ends at once with 503 and
    // does not hold up the destructor.
    if (fault.delaySeconds > 0 && !Pause(fault.delaySeconds)) {
        response.status = 503;
        return;
    }
    if (!fault.location.empty()) response.set_header("Location", fault.location);
    std::shared_ptr<const std::string> body = route.body;
    std::shared_ptr<int> fd;
    std::size_t size = 0;
    if (body) {
        size = body->size();
    } else {
        const int opened = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        std::error_code error;
        size = std::size_t(std::filesystem::file_size(file, error));
        if (opened < 0 || error) {
            // open may have succeeded although the size could not be read, so the descriptor is
            // closed before leaving.
            if (opened >= 0) ::close(opened);
            response.status = 404;
            response.set_content("no file " + file.string(), "text/plain");
            return;
        }
        // The library copies the provider, which runs after this function has returned. The shared
        // pointer keeps the descriptor open until the last copy is gone and then closes it once.
        fd = std::shared_ptr<int>(new int(opened), [](int* f) {
            ::close(*f);
            delete f;
        });
    }
    // The library applies the ranges of the request after the handler; without them it
    // sends the whole body with the status set here.
    if (fault.ignoreRanges) const_cast<httplib::Request&>(request).ranges.clear();
    // The library keeps a status set here even when it answers a range (a 200 with a
    // partial body): only a fault sets one.
    if (fault.status != 200) response.status = fault.status;
    // Bytes sent in this response, shared by the copies of the provider. It differs from offset,
    // which starts at the beginning of the range when one was asked for.
    auto sent = std::make_shared<std::size_t>(0);
    // The library calls this until the announced length is sent; false makes it drop the
    // connection. A call sends one block, the smallest of the limits. With a cut after 1000 bytes
    // and a drip of 400, the blocks are 400, 400 and 200, and the fourth call returns false.
    auto provider = [this, fault, body, fd, size, sent, path = request.path](std::size_t offset, std::size_t length,
                                                                              httplib::DataSink& sink) {
        if (fault.cutAfterBytes && *sent >= *fault.cutAfterBytes) return false;
        if (offset >= size) return false;  // more was announced than there is
        std::size_t chunk = std::min(kChunk, size - offset);
        // With a false contentLength the block is not held to the announced length, so that more
        // can be sent than was promised; the check above covers the opposite case.
        if (!fault.contentLength) chunk = std::min(chunk, length);
        if (fault.dripBytes > 0) chunk = std::min(chunk, fault.dripBytes);
        if (fault.cutAfterBytes) chunk = std::min(chunk, *fault.cutAfterBytes - *sent);
        std::string block;
        if (body) {
            block = body->substr(offset, chunk);
        } else {
            block.resize(chunk);
            // pread takes the offset as an argument and keeps no file position. It may return
            // fewer bytes than asked for, and the block is cut to what came.
            const ssize_t n = ::pread(*fd, block.data(), chunk, off_t(offset));
            if (n <= 0) return false;
            block.resize(std::size_t(n));
        }
        // A failed write means that the client has gone away, which AbortedCount reports; an end
        // caused by the cut fault is not counted.
        if (!sink.write(block.data(), block.size())) {
            std::lock_guard lock(mutex_);
            ++aborted_[path];
            return false;
        }
        *sent += block.size();
        // A stop during the pause gives false and ends the response.
        return fault.dripIntervalSeconds <= 0 || Pause(fault.dripIntervalSeconds);
    };
    if (fault.endless) {
        // offset counts what was sent: the body again and again, from where it left off.
        response.set_chunked_content_provider(
            "application/octet-stream", [this, provider, size](std::size_t offset, httplib::DataSink& sink) {
                {
                    std::lock_guard lock(mutex_);
                    // An empty body would make the remainder below a division by zero. The stop
                    // flag is needed because this body has no end of its own.
                    if (stopping_ || size == 0) return false;
                }
                // With a body of 1000 bytes and 2300 sent, the next block starts at 300 and has at
                // most 700 bytes.
                return provider(offset % size, size - offset % size, sink);
            });
        return;
    }
    response.set_content_provider(fault.contentLength.value_or(size), "application/octet-stream", provider);
}

std::size_t LoopbackServer::AbortedCount(std::string_view path) const {
    std::lock_guard lock(mutex_);
    auto it = aborted_.find(path);
    return it == aborted_.end() ? 0 : it->second;
}

bool LoopbackServer::Pause(double seconds) {
    // wait_for releases the mutex while it sleeps, so other requests go on meanwhile. The result
    // is true after the full time and false when the server is stopping.
    std::unique_lock lock(mutex_);
    return !stopped_.wait_for(lock, std::chrono::duration<double>(seconds), [this] { return stopping_; });
}

}  // namespace ostrin::loopback
