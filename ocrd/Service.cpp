/*
 * Speaks three client protocols and a health check from one httplib server. Two routes take the
 * picture in a URL-encoded form and answer with its text; the third protocol needs two requests,
 * an upload that stores the picture and returns its address, then a query that finds it again by
 * that address. Connection threads read, decode and check the input, hand the picture to the
 * shared worker pool and wait on a future for the lines. Handlers report failure by throwing, and
 * one wrapper turns that into the protocol's error reply. Bind comes before Run and sets the port
 * a picture address may carry.
 */
#include "ocrd/Service.h"

#include <httplib.h>

#include <cstdio>
#include <exception>
#include <future>
#include <string_view>

#include <nlohmann/json.hpp>

#include "ocrd/Decode.h"
#include "ocrd/Engine.h"
#include "ocrd/Picture.h"
#include "ocrd/PictureStore.h"
#include "ocrd/Replies.h"
#include "ocrd/WorkerPool.h"

namespace varn::ocrd {
namespace {

// The upload route builds addresses with this prefix and the query route accepts no other, so both
// must go on sharing it.
constexpr std::string_view kPicturePath = "/pic/img/";
constexpr char kRetryAfterSeconds[] = "2";

// How each protocol's client is told that something went wrong.
enum class Protocol { Baidu, Youdao, Sogou, Plain };

// Each protocol gets a body that is not empty, which keeps the error handler at the end of Routes
// from replacing it.
void Answer(httplib::Response& res, Protocol protocol, int status, const std::string& message) {
    res.status = status;
    if (status == 503) res.set_header("Retry-After", kRetryAfterSeconds);
    switch (protocol) {
    case Protocol::Baidu: {
        // The worker explains a busy demo with its own retry line when the
        // reply holds this text; nothing else here is one it acts on.
        const std::string msg = status == 503 ? "请求Demo过于频繁: " + message : message;
        res.set_content(nlohmann::json{{"error_code", status}, {"error_msg", msg}}.dump(),
                        "application/json; charset=utf-8");
        break;
    }
    case Protocol::Sogou:
        // Neither "http" nor "result" may appear here: the worker would take
        // the first for a picture address and cut the second for text.
        res.set_content(nlohmann::json{{"success", 0}, {"error", message}}.dump(), "application/json; charset=utf-8");
        break;
    case Protocol::Youdao:
    case Protocol::Plain:
        res.set_content(message + "\r\n", "text/plain; charset=utf-8");
        break;
    }
}

// Needed where a request is refused before routing, when no handler has named its protocol yet.
// The prefix covers both the upload and the query route; an unknown path falls through to Plain.
Protocol ProtocolOf(const std::string& path) {
    if (path == "/aidemo") return Protocol::Baidu;
    if (path == "/ocrapi1") return Protocol::Youdao;
    if (path.starts_with("/pic/")) return Protocol::Sogou;
    return Protocol::Plain;
}

// A Host header fit to be echoed into an address: a name or IP and a port.
bool IsPlainAuthority(std::string_view host) {
    if (host.empty() || host.size() > 255) return false;
    for (const char c : host) {
        // Brackets and colons let an IPv6 literal such as [::1]:8080 through. A slash, a space or
        // a quote fails, so the host cannot add a path or markup to the address it is put into.
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                        c == '-' || c == ':' || c == '[' || c == ']';
        if (!ok) return false;
    }
    return true;
}

// Exactly 32 lower-case hex digits: an address with upper-case digits, or with anything after the
// id, is turned away before the store is asked.
bool IsPictureId(std::string_view id) {
    if (id.size() != 32) return false;
    for (const char c : id) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

}  // namespace

Service::Service(ServiceOptions options, WorkerPool& pool, PictureStore& store)
    : options_(std::move(options)), pool_(pool), store_(store), server_(std::make_unique<httplib::Server>()) {
    // Read from options_, as the parameter has been moved from. The lambda holds its own copy of
    // the count because httplib calls it later, when listening starts, and then owns the pool it
    // returns.
    const size_t threads = static_cast<size_t>(options_.httpThreads);
    server_->new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
    server_->set_read_timeout(options_.readTimeout);
    server_->set_write_timeout(options_.readTimeout);
    // One request per connection. After a refused body the rest of it is
    // still in flight, and the server would read it as the next request
    // head (its line reader has no length limit); closing instead keeps
    // memory bounded. The worker makes at most two requests per job.
    server_->set_keep_alive_max_count(1);
    server_->set_payload_max_length(options_.maxBodyBytes);
    // The handlers keep references to options_ and to this object, so the Service must stay in
    // place and outlive the serving.
    Routes();
}

// Defaulted here, where httplib.h is included, because deleting the server through its unique_ptr
// needs the complete type.
Service::~Service() = default;

bool Service::Bind() {
    // Port 0 lets the system pick a free port. bind_to_any_port returns the one it got, or a
    // negative number on failure, hence the test.
    if (options_.port == 0) {
        port_ = server_->bind_to_any_port(options_.host);
        return port_ > 0;
    }
    port_ = options_.port;
    return server_->bind_to_port(options_.host, options_.port);
}

// Blocks the calling thread until Stop is called from another one.
bool Service::Run() { return server_->listen_after_bind(); }

void Service::Stop() { server_->stop(); }

void Service::Routes() {
    const ServiceOptions& opt = options_;

    // A declared body over the limit is refused before a byte of it is read.
    server_->set_pre_routing_handler([&opt](const httplib::Request& req, httplib::Response& res) {
        // A request without the header, such as a chunked upload, passes here and is counted as
        // its bytes arrive.
        if (req.has_header("Content-Length")) {
            const std::string value = req.get_header_value("Content-Length");
            unsigned long long length = 0;
            // Nineteen digits at most keep stoull from throwing: 9999999999999999999 still fits 64
            // bits, twenty digits may not. An empty value, a sign or a longer number gives 400, a
            // readable number over the limit 413.
            bool number = !value.empty() && value.size() <= 19;
            for (const char c : value) number = number && c >= '0' && c <= '9';
            if (number) length = std::stoull(value);
            if (!number || length > opt.maxBodyBytes) {
                Answer(res,
                       ProtocolOf(req.path),
                       number ? 413 : 400,
                       number ? "the body is larger than this service accepts" : "bad Content-Length");
                return httplib::Server::HandlerResponse::Handled;
            }
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });

    // The whole body, under the size limit and the deadline: a client that
    // trickles bytes cannot hold a connection thread for longer.
    auto readBody = [&opt](const httplib::ContentReader& reader) {
        std::string body;
        const auto deadline = std::chrono::steady_clock::now() + opt.bodyDeadline;
        int failure = 0;
        // The body comes in pieces, and returning false stops the reading; the comma expression
        // first notes why, since the reader reports only that it failed. Size is tested before the
        // append, so body never outgrows the limit: with a limit of 100 and 90 bytes held, a piece
        // of 10 is kept and one of 11 refused. The deadline is looked at only when a piece
        // arrives; a silent client runs into the read timeout instead.
        const bool complete = reader([&](const char* data, size_t length) {
            if (body.size() + length > opt.maxBodyBytes) return (failure = 413), false;
            if (std::chrono::steady_clock::now() > deadline) return (failure = 408), false;
            body.append(data, length);
            return true;
        });
        if (!complete) {
            if (failure == 413) throw RequestError(413, "the body is larger than this service accepts");
            // A failure of 0 means the reader gave up by itself, for example on a dropped
            // connection, and becomes 400; a missed deadline keeps its 408.
            throw RequestError(failure ? failure : 400, "the body was cut short or came too slowly");
        }
        return body;
    };

    auto recognize = [this](std::shared_ptr<const std::string> picture) {
        // Shared so that the job stays copyable, which a std::promise held by value would prevent.
        auto promise = std::make_shared<std::promise<Recognition>>();
        std::future<Recognition> result = promise->get_future();
        const bool queued = pool_.TrySubmit([picture = std::move(picture), promise](Recognizer& recognizer) {
            try {
                promise->set_value(recognizer.Recognize(*picture));
            } catch (...) {
                // Carries the exception from the worker's thread to the connection thread, where
                // get() rethrows it and guarded turns it into a reply.
                promise->set_exception(std::current_exception());
            }
        });
        // Must throw before get(): nothing would ever fulfil the promise of a job that was not
        // queued.
        if (!queued) throw RequestError(503, "all recognition workers are busy; try again shortly");
        return result.get();
    };

    // Tesseract's share of the request, for anyone measuring what the
    // service adds around it (scripts/bench does).
    auto timed = [](httplib::Response& res, Recognition recognition) {
        char timing[64];
        // Three decimals, so 12.3456 is sent as dur=12.346.
        std::snprintf(timing, sizeof timing, "tesseract;dur=%.3f", recognition.tesseractMs);
        res.set_header("Server-Timing", timing);
        return std::move(recognition.lines);
    };

    // Runs a handler; whatever it throws becomes the protocol's error reply.
    auto guarded = [](Protocol protocol, httplib::Response& res, auto&& body) {
        // A RequestError passes its status and message to the client; anything else becomes a bare
        // 500, so internal details stay out of the reply. Handlers set their success body as the
        // last step, so a throw leaves no half-made answer behind.
        try {
            body();
        } catch (const RequestError& e) {
            Answer(res, protocol, e.status(), e.what());
        } catch (const std::exception&) {
            Answer(res, protocol, 500, "recognition failed");
        } catch (...) {
            Answer(res, protocol, 500, "recognition failed");
        }
    };

    // The form's picture field, decoded and checked before it is queued.
    auto formPicture = [&opt, readBody](
                           const httplib::Request& req, const httplib::ContentReader& reader, const char* field) {
        // The body is still unread here, as httplib leaves it to the content reader, so a wrong
        // media type is refused without taking it in.
        if (MediaType(req.get_header_value("Content-Type")) != "application/x-www-form-urlencoded")
            throw RequestError(415, "a URL-encoded form is expected");
        FormFields fields = ParseForm(readBody(reader));
        const auto it = fields.find(field);
        if (it == fields.end()) throw RequestError(400, std::string("the form has no field \"") + field + "\"");
        // Decoding and checking run on the connection thread, so a picture that fails them takes
        // no worker's time. Shared ownership lets the job hold the picture without copying it.
        auto picture = std::make_shared<const std::string>(DecodeDataAddress(it->second));
        CheckPicture(*picture, opt.pixelLimit);
        return picture;
    };

    server_->Get("/healthz", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("ok", "text/plain; charset=utf-8");
    });

    server_->Post("/aidemo",
                  [=](const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader) {
                      guarded(Protocol::Baidu, res, [&] {
                          const auto lines = timed(res, recognize(formPicture(req, reader, "image")));
                          res.set_content(BaiduReply(lines), "application/json; charset=utf-8");
                      });
                  });

    server_->Post("/ocrapi1",
                  [=](const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader) {
                      guarded(Protocol::Youdao, res, [&] {
                          const auto lines = timed(res, recognize(formPicture(req, reader, "imgBase")));
                          res.set_content(YoudaoReply(lines), "text/plain; charset=utf-8");
                      });
                  });

    server_->Post(
        "/pic/upload_pic.jsp",
        [this, &opt, guarded](
            const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader) {
            guarded(Protocol::Sogou, res, [&] {
                if (!req.is_multipart_form_data()) throw RequestError(415, "a multipart form is expected");
                std::string picture;
                bool inPicture = false, seenPicture = false;
                size_t total = 0;
                const auto deadline = std::chrono::steady_clock::now() + opt.bodyDeadline;
                int failure = 0;
                const bool complete = reader(
                    [&](const httplib::MultipartFormData& part) {
                        // Called at the start of a part, before its bytes, so inPicture tells the
                        // next callback where they belong. A second "pic" stops the reading, since
                        // its bytes would be appended to the first picture's.
                        inPicture = part.name == "pic";
                        if (inPicture && seenPicture) return (failure = 400), false;
                        seenPicture = seenPicture || inPicture;
                        return true;
                    },
                    [&](const char* data, size_t length) {
                        // Bytes of other parts count too, though they are not kept: with a limit
                        // of 100, 60 bytes of another field and 41 of the picture give 413.
                        total += length;
                        if (total > opt.maxBodyBytes) return (failure = 413), false;
                        if (std::chrono::steady_clock::now() > deadline) return (failure = 408), false;
                        if (inPicture) picture.append(data, length);
                        return true;
                    });
                if (!complete) {
                    if (failure == 413) throw RequestError(413, "the body is larger than this service accepts");
                    if (failure == 408) throw RequestError(408, "the body came too slowly");
                    // The status is 400 either way; only the message tells a repeated "pic" from a
                    // form httplib could not read to its end.
                    throw RequestError(400,
                                       seenPicture && failure == 400 ? "more than one part \"pic\""
                                                                     : "a broken or cut-short multipart form");
                }
                if (!seenPicture) throw RequestError(400, "the form has no part \"pic\"");
                CheckPicture(picture, opt.pixelLimit);
                const std::string host = req.get_header_value("Host");
                // Echoing Host gives the client an address under the name it already reached the
                // service by. A missing or unfit Host falls back to the configured host and port_,
                // which is read at request time because Routes runs before Bind.
                const std::string authority = IsPlainAuthority(host) ? host : opt.host + ":" + std::to_string(port_);
                // Stored only after CheckPicture has passed. The id must keep the form IsPictureId
                // accepts, or the query route would refuse the address just handed out.
                const std::string id = store_.Put(std::move(picture));
                res.set_content("http://" + authority + std::string(kPicturePath) + id, "text/plain; charset=utf-8");
            });
        });

    server_->Get("/pic/ocr/ocrOnline.jsp",
                 [this, &opt, guarded, recognize, timed](const httplib::Request& req, httplib::Response& res) {
                     guarded(Protocol::Sogou, res, [&] {
                         if (!req.has_param("query")) throw RequestError(400, "no query");
                         // A named copy, because rest, authority and path below are views into it.
                         const std::string address = req.get_param_value("query");
                         constexpr std::string_view kScheme = "http://";
                         if (!std::string_view(address).starts_with(kScheme))
                             throw RequestError(400, "the query is not a picture address of this service");
                         const std::string_view rest = std::string_view(address).substr(kScheme.size());
                         const size_t slash = rest.find('/');
                         const std::string_view authority = rest.substr(0, slash);
                         // Without a slash the whole rest is the authority and the path stays
                         // empty, which fails the prefix test below.
                         const std::string_view path =
                             slash == std::string_view::npos ? std::string_view{} : rest.substr(slash);
                         const std::string own = opt.host + ":" + std::to_string(port_);
                         // Accepts both authorities the upload route can write: the request's own
                         // Host and the configured one. The address serves only as a key to the
                         // store; no connection is made to it.
                         if (authority != req.get_header_value("Host") && authority != own)
                             throw RequestError(400, "the address names another host");
                         // The prefix test has to come first, as substr throws when the path is
                         // shorter than the prefix.
                         if (!path.starts_with(kPicturePath) || !IsPictureId(path.substr(kPicturePath.size())))
                             throw RequestError(404, "unknown picture address");
                         auto picture = store_.Get(path.substr(kPicturePath.size()));
                         if (!picture) throw RequestError(404, "unknown or expired picture address");
                         res.set_content(SogouReply(timed(res, recognize(std::move(picture)))),
                                         "application/json; charset=utf-8");
                     });
                 });

    // httplib also calls this for error replies that Answer has already filled, and the test for
    // an empty body leaves those alone. A path no route matches gets its plain text here.
    server_->set_error_handler([](const httplib::Request&, httplib::Response& res) {
        if (res.body.empty()) Answer(res, Protocol::Plain, res.status, res.status == 404 ? "not found" : "refused");
    });
}

}  // namespace varn::ocrd
