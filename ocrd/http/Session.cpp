#include "ocrd/http/Session.h"

#include <algorithm>
#include <cstdio>
#include <exception>

#include <boost/asio/dispatch.hpp>
#include <boost/asio/execution/outstanding_work.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/prefer.hpp>
#include <boost/beast/core/string.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/write.hpp>

#include "ocrd/http/Refusals.h"
#include "ocrd/protocols/Replies.h"
#include "ocrd/recognition/Deadline.h"
#include "ocrd/recognition/MemoryBudget.h"
#include "ocrd/recognition/Picture.h"
#include "ocrd/recognition/Recognizer.h"
#include "ocrd/recognition/WorkerPool.h"

namespace varn::ocrd {

namespace beast = boost::beast;
namespace http = beast::http;
namespace net = boost::asio;
using Clock = std::chrono::steady_clock;

namespace {

constexpr char kRetryAfterSeconds[] = "2";
// Bytes asked of the socket at a time while waiting for a request.
constexpr size_t kReadSize = 8192;
constexpr size_t kBodyReadSize = 64 << 10;
// After a refusal the client may still be sending the body it was told not
// to: what is already on its way is read and dropped for a moment, so that
// closing does not reset the connection before the refusal is read.
constexpr auto kLingerTime = std::chrono::seconds(1);
constexpr size_t kLingerBytes = size_t{1} << 20;
// At a stop an answer gets this long to be written and lingered over: a
// client that does not read it must not hold the service past its deadline
// (main.cpp).
constexpr auto kStopWriteTime = std::chrono::seconds(1);

// What an error becomes: the reply in the shape of the asking protocol,
// and what the log and the counters get.
struct Failure {
    Reply reply;
    std::string_view reason;
    std::string message;
};

Failure FailureOf(Protocol protocol, const Refusal& refusal, std::string message) {
    ErrorBody error = ErrorReply(protocol, refusal.status, refusal.message);
    return {
        {refusal.status, std::move(error.contentType), std::move(error.body), {}}, refusal.reason, std::move(message)};
}

// The failure of what a handler or a worker threw; called in its catch
// block. A RequestError tells the client what it says; anything else is our
// own fault, which the client learns only as such.
Failure CurrentFailure(Protocol protocol) {
    try {
        throw;
    } catch (const RequestError& e) {
        return FailureOf(protocol, Refusal{e.status(), ReasonOf(e), e.what()}, e.what());
    } catch (const std::exception& e) {
        return FailureOf(protocol, refusal::kFailed, std::string(refusal::kFailed.message) + ": " + e.what());
    }
}

}  // namespace

void HeadParser::on_field_impl(http::field name, beast::string_view nameText, beast::string_view value,
                               beast::error_code& ec) {
    if (++fields_ > maxFields_) {
        tooManyFields_ = true;
        ec = http::error::header_limit;
        return;
    }
    get().insert(name, nameText, value);
}

// A request in a handler's hands: the Exchange it answers through, bound to
// its session until the answer is written, wherever the answer comes from.
class Session::Handling : public Exchange {
public:
    explicit Handling(std::shared_ptr<Session> session) : session_(std::move(session)) {}

    void Respond(Reply reply) override { session_->Answer(std::move(reply), false); }

    void Recognize(std::shared_ptr<const std::string> picture, Compose compose) override {
        Front& front = session_->front_;
        WorkerPool& pool = front.pool();
        const auto timeout = front.options().recognitionTimeout;
        std::shared_ptr<MemoryBudget::Reservation> memory = Reserve(*picture);
        // The answer is posted through an executor that counts as work of
        // the io_context: however the stop goes, the io_context is still
        // there to take it.
        auto answerer = net::prefer(session_->stream_.get_executor(), net::execution::outstanding_work.tracked);
        const bool queued = pool.TrySubmit([session = session_,
                                            answerer = std::move(answerer),
                                            protocol = session_->match_.errorShape,
                                            memory = std::move(memory),
                                            picture = std::move(picture),
                                            compose = std::move(compose),
                                            timeout,
                                            cancel = pool.cancelled()](Recognizer& recognizer) mutable {
            Failure outcome;  // a reply with neither reason nor message: served
            double engineMs = -1;
            try {
                if (cancel->load()) throw RequestError(refusal::kStopping);
                const Recognition result = recognizer.Recognize(*picture, Deadline{Clock::now() + timeout, cancel});
                outcome.reply = compose(result);
                // The engine's share of the request, for anyone measuring what
                // the service adds around it (scripts/bench does).
                char timing[96];
                std::snprintf(timing,
                              sizeof timing,
                              "engine;dur=%.3f, recognition;dur=%.3f",
                              result.engineMs,
                              result.recognitionMs);
                outcome.reply.headers.emplace_back("Server-Timing", timing);
                engineMs = result.engineMs;
            } catch (const std::exception&) {
                outcome = CurrentFailure(protocol);
                // The stop cancels a recognition through its deadline; its
                // client is told the service is stopping, not that the
                // picture took too long.
                if (cancel->load() && outcome.reason == refusal::kTooLong.reason)
                    outcome = FailureOf(protocol, refusal::kStopping, std::string(refusal::kStopping.message));
            }
            // The picture and its share of the memory go with the worker's
            // task, not with the answer.
            picture.reset();
            memory.reset();
            net::post(answerer, [session = std::move(session), outcome = std::move(outcome), engineMs]() mutable {
                // Answered already: the end of the stop does not wait for a worker.
                if (!session->awaitingWorker_) return;
                session->awaitingWorker_ = false;
                session->record_.engineMs = engineMs;
                session->Answer(std::move(outcome.reply), false, outcome.reason, std::move(outcome.message));
            });
        });
        if (!queued) throw RequestError(pool.cancelled()->load() ? refusal::kStopping : refusal::kBusy);
        session_->awaitingWorker_ = true;
    }

    // The picture's decoded cost, its own bytes (a BMP's are as many as its
    // pixels) and what its decoder holds beside it, reserved until its
    // recognition is done; null when the service keeps no budget. The
    // handlers have checked the header already.
    std::shared_ptr<MemoryBudget::Reservation> Reserve(std::string_view picture) {
        const ServiceOptions& options = session_->front_.options();
        if (!options.memory) return nullptr;
        const PictureHeader header = ReadPictureHeader(picture);
        const uint64_t cost = static_cast<uint64_t>(header.width) * header.height * options.bytesPerPixel +
                              picture.size() + header.decoderBytes;
        MemoryBudget::Answer answer = options.memory->TryReserve(cost);
        if (answer.outcome == MemoryBudget::Outcome::TooLarge) throw RequestError(refusal::kTooMuchMemory);
        if (answer.outcome == MemoryBudget::Outcome::Spent) throw RequestError(refusal::kMemory);
        return std::make_shared<MemoryBudget::Reservation>(std::move(answer.reservation));
    }

    PictureStore& store() override { return session_->front_.store(); }
    uint64_t pixelLimit() const override { return session_->front_.options().pixelLimit; }
    std::string ownAuthority() const override { return session_->front_.ownAuthority(); }
    const std::string& instance() const override { return session_->front_.options().instance; }
    std::string Metrics() const override {
        const auto& metrics = session_->front_.options().metrics;
        if (!metrics) throw RequestError(refusal::kNotFound);
        return metrics();
    }

private:
    std::shared_ptr<Session> session_;
};

Session::Session(net::ip::tcp::socket&& socket, Front& front, std::string client)
    : stream_(std::move(socket)), front_(front), client_(std::move(client)) {}

Session::~Session() { front_.Closed(client_); }

void Session::Start() {
    headDeadline_ = Clock::now() + front_.options().headTimeout;
    net::dispatch(stream_.get_executor(), [self = shared_from_this()] { self->AwaitRequest(); });
}

void Session::Stop(bool now) {
    net::dispatch(stream_.get_executor(), [self = shared_from_this(), now] { self->OnStop(now); });
}

void Session::OnStop(bool now) {
    stopping_ = true;
    if (answering_) {
        // A whole request keeps its connection until its answer is out,
        // unless that answer has been waiting for its reader since before
        // the stop. One still in a worker's hands when the grace is over
        // is refused at once: a network run may outlast the service's
        // deadline, interrupted or not.
        if (now && awaitingWorker_) {
            awaitingWorker_ = false;
            return Refuse(refusal::kStopping, true);
        }
        if (now && writeEnd_ > Clock::now() + kStopWriteTime) Close();
        return;
    }
    if (now) return Close();
    // Waiting for a request, the read under way is cancelled; whether any
    // of one had come by then decides if the connection closes (ReadAgain).
    // Closed here, it could lose bytes the read had taken but not yet
    // handed over.
    beast::error_code ignored;
    if (!busy_) stream_.socket().cancel(ignored);
}

bool Session::RequestBegun() {
    beast::error_code ignored;
    return stream_.socket().is_open() && (buffer_.size() > 0 || stream_.socket().available(ignored) > 0);
}

bool Session::ReadAgain(beast::error_code ec) {
    return ec == net::error::operation_aborted && stopping_ && RequestBegun();
}

void Session::AwaitRequest() {
    // An answer written before the stop may be followed by the next
    // request, sent before it too.
    if (stopping_ && !RequestBegun()) return Close();
    busy_ = false;
    head_.emplace(front_.options().maxHeadFields);
    head_->header_limit(static_cast<std::uint32_t>(front_.options().maxHeadBytes));
    // A declared length is refused with the head, before any of the body.
    head_->body_limit(front_.options().maxBodyBytes);
    body_.reset();
    record_ = {};
    reported_ = false;
    record_.client = client_;
    record_.started = Clock::now();
    if (!served_) return ReadHead();
    if (buffer_.size() > 0) {
        // The next request came with the last one.
        headDeadline_ = record_.started + front_.options().headTimeout;
        return ReadHead();
    }
    // A kept-alive connection: the next request must begin within the idle
    // time, and its head then has the whole head time from its first byte.
    stream_.expires_after(front_.options().idleTimeout);
    stream_.async_read_some(buffer_.prepare(kReadSize), [self = shared_from_this()](beast::error_code ec, size_t n) {
        if (ec && !self->ReadAgain(ec)) return self->Close();
        self->buffer_.commit(n);
        self->record_.started = Clock::now();
        self->headDeadline_ = self->record_.started + self->front_.options().headTimeout;
        self->ReadHead();
    });
}

void Session::ReadHead() {
    stream_.expires_at(headDeadline_);
    http::async_read_header(
        stream_, buffer_, *head_, [self = shared_from_this()](beast::error_code ec, size_t) { self->OnHead(ec); });
}

void Session::OnHead(beast::error_code ec) {
    if (ReadAgain(ec)) return ReadHead();
    if (ec == http::error::end_of_stream || ec == net::error::eof || ec == net::error::operation_aborted ||
        ec == net::error::connection_reset || !stream_.socket().is_open())
        return Close();
    // Whatever of the request line has been parsed names the protocol that
    // a refusal is shaped for.
    const auto& head = head_->get();
    const beast::string_view target = head.target();
    record_.method = std::string(head.method_string());
    record_.path = std::string(target.substr(0, target.find('?')));
    match_ = MatchRoute(record_.method, record_.path);
    record_.protocol = match_.route ? match_.route->protocol : Protocol::Plain;
    if (ec == beast::error::timeout) {
        // A connection that never said a word is only closed.
        if (buffer_.size() == 0) return Close();
        return Refuse(refusal::kHeadTooSlow, true);
    }
    if (ec == http::error::header_limit) {
        if (head_->tooManyFields()) return Refuse(refusal::kTooManyFields, true);
        // Nothing but the request line has come if no line has ended yet.
        const auto* data = static_cast<const char*>(buffer_.data().data());
        const bool lineEnded = std::string_view(data, buffer_.size()).find('\n') != std::string_view::npos;
        return Refuse(lineEnded ? refusal::kHeadTooLarge : refusal::kRequestLineTooLong, true);
    }
    if (ec == http::error::body_limit) return Refuse(refusal::kBodyTooLarge, true);
    if (ec) return Refuse(refusal::kBadRequest, true);

    busy_ = true;
    record_.headRead = Clock::now();

    // Everything that can be refused from the head is refused here, before
    // a byte of the body is read; the connection then closes, since the
    // body may still be on its way.
    const bool withBody = !head_->is_done();
    if (head.find(http::field::content_encoding) != head.end()) return Refuse(refusal::kEncoded, true);
    if (!match_.route) return Refuse(refusal::kNotFound, withBody);
    if (!match_.methodFits) return Refuse(refusal::kMethod, withBody);
    if (withBody && !match_.route->takesBody) return Refuse(refusal::kBodyNotTaken, true);
    if (!withBody) return Dispatch();
    if (beast::iequals(head[http::field::expect], "100-continue")) {
        auto proceed = std::make_shared<http::response<http::empty_body>>(http::status::continue_, 11);
        reply_ = proceed;
        stream_.expires_after(front_.options().headTimeout);
        return http::async_write(stream_, *proceed, [self = shared_from_this()](beast::error_code ec, size_t) {
            if (ec) return self->Close();
            self->ReadBody();
        });
    }
    ReadBody();
}

void Session::ReadBody() {
    // The head parser hands over what it read; the body parser goes on.
    body_.emplace(static_cast<http::request_parser<http::empty_body>&&>(std::move(*head_)));
    body_->body_limit(front_.options().maxBodyBytes);
    // Beast reads as much as the buffer holds; grown only by the head, it
    // would take a body 512 bytes at a time.
    buffer_.reserve(kBodyReadSize);
    bodyStart_ = Clock::now();
    ReadBodySome();
}

void Session::ReadBodySome() {
    // The one rule for every body, whatever its framing: bodyTimeout to
    // begin, and a second more for every minBodyRate bytes that came.
    const ServiceOptions& opt = front_.options();
    const auto received = static_cast<double>(body_->get().body().size());
    const auto earned = std::chrono::duration<double>(received / static_cast<double>(opt.minBodyRate));
    stream_.expires_at(bodyStart_ + opt.bodyTimeout + std::chrono::duration_cast<Clock::duration>(earned));
    http::async_read_some(
        stream_, buffer_, *body_, [self = shared_from_this()](beast::error_code ec, size_t) { self->OnBodySome(ec); });
}

void Session::OnBodySome(beast::error_code ec) {
    record_.bodyBytes = body_->get().body().size();
    // Closed by the end of a stop while this read's bytes were on their way.
    if (!stream_.socket().is_open()) return Close();
    if (ec == http::error::body_limit) return Refuse(refusal::kBodyTooLarge, true);
    if (ec == beast::error::timeout) return Refuse(refusal::kBodyTooSlow, true);
    if (ec == http::error::end_of_stream || ec == net::error::eof || ec == net::error::connection_reset ||
        ec == net::error::operation_aborted)
        return Close();
    if (ec) return Refuse(refusal::kBadRequest, true);
    if (!body_->is_done()) return ReadBodySome();
    Dispatch();
}

void Session::Dispatch() {
    // No deadline while the handler and the workers have the request: the
    // recognition deadline bounds that, and the stop cancels it.
    stream_.expires_never();
    answering_ = true;
    writeEnd_ = Clock::time_point::min();
    const http::request_header<>& message = body_ ? body_->get().base() : head_->get().base();
    Request request;
    request.method = record_.method;
    request.path = record_.path;
    const beast::string_view target = message.target();
    const size_t question = target.find('?');
    if (question != beast::string_view::npos) request.query = std::string(target.substr(question + 1));
    request.host = std::string(message[http::field::host]);
    request.contentType = std::string(message[http::field::content_type]);
    if (body_) request.body = std::move(body_->get().body());
    Handling handling(shared_from_this());
    try {
        match_.route->handle(request, handling);
    } catch (const std::exception&) {
        Failure failure = CurrentFailure(match_.errorShape);
        Answer(std::move(failure.reply), false, failure.reason, std::move(failure.message));
    }
}

void Session::Refuse(const Refusal& refusal, bool close) {
    Failure failure = FailureOf(match_.errorShape, refusal, std::string(refusal.message));
    Answer(std::move(failure.reply), close, failure.reason, std::move(failure.message));
}

void Session::Answer(Reply reply, bool close, std::string_view reason, std::string message) {
    record_.reason = reason;
    record_.message = std::move(message);
    const bool keepAlive =
        body_ ? body_->get().keep_alive() : head_ && head_->is_header_done() && head_->get().keep_alive();
    const bool stopping = stopping_ || front_.stopping();
    close = close || stopping || !keepAlive;
    auto response = std::make_shared<http::response<http::string_body>>();
    response->version(11);
    response->result(static_cast<unsigned>(reply.status));
    response->set(http::field::content_type, reply.contentType);
    if (reply.status == 503) response->set(http::field::retry_after, kRetryAfterSeconds);
    for (const auto& [name, value] : reply.headers) response->set(name, value);
    response->body() = std::move(reply.body);
    response->keep_alive(!close);
    response->prepare_payload();
    record_.status = reply.status;
    record_.replyBytes = response->body().size();
    record_.answered = Clock::now();
    reply_ = response;
    answering_ = true;
    const auto writeTime = stopping ? std::min<Clock::duration>(front_.options().headTimeout, kStopWriteTime)
                                    : front_.options().headTimeout;
    writeEnd_ = Clock::now() + writeTime;
    stream_.expires_at(writeEnd_);
    http::async_write(stream_, *response, [self = shared_from_this(), close](beast::error_code ec, size_t) {
        self->OnWritten(close, ec);
    });
}

void Session::OnWritten(bool close, beast::error_code ec) {
    reply_.reset();
    busy_ = false;
    answering_ = false;
    Report();
    if (ec) return Close();
    if (close) return LingeringClose();
    served_ = true;
    AwaitRequest();
}

void Session::LingeringClose() {
    beast::error_code ignored;
    stream_.socket().shutdown(net::ip::tcp::socket::shutdown_send, ignored);
    // At a stop the linger comes out of the time the answer had: the
    // service ends within a second of the last answer.
    const Clock::time_point end = Clock::now() + kLingerTime;
    stream_.expires_at(stopping_ || front_.stopping() ? std::min(end, writeEnd_) : end);
    Drain(0);
}

void Session::Drain(size_t drained) {
    stream_.async_read_some(buffer_.prepare(kReadSize),
                            [self = shared_from_this(), drained](beast::error_code ec, size_t n) {
                                if (ec || drained + n > kLingerBytes || self->stopping_) return self->Close();
                                self->Drain(drained + n);
                            });
}

void Session::Report() {
    if (reported_) return;
    reported_ = true;
    if (front_.options().onRequest) front_.options().onRequest(record_);
}

void Session::Close() {
    if (busy_) {
        record_.answered = Clock::now();
        Report();
    }
    busy_ = false;
    beast::error_code ignored;
    stream_.socket().shutdown(net::ip::tcp::socket::shutdown_both, ignored);
    stream_.close();
}

}  // namespace varn::ocrd
