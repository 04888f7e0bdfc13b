#pragma once
// One connection of the HTTP front, from accept to close: it reads each
// request head under the head limits, decides from the head alone whether
// the body may come, reads the body under the one body rule, runs the
// route's handler and writes the answer. Internal to Service.
#include <atomic>
#include <memory>
#include <optional>
#include <string>

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>

#include "ocrd/http/Front.h"
#include "ocrd/http/RequestRecord.h"
#include "ocrd/http/Routes.h"
#include "ocrd/protocols/Handlers.h"
#include "ocrd/recognition/RequestError.h"

namespace varn::ocrd {

// Parses a request head and refuses it past a number of fields, as the
// fields arrive.
class HeadParser : public boost::beast::http::request_parser<boost::beast::http::empty_body> {
public:
    explicit HeadParser(size_t maxFields) : maxFields_(maxFields) {}
    bool tooManyFields() const { return tooManyFields_; }

private:
    void on_field_impl(boost::beast::http::field name, boost::beast::string_view nameText,
                       boost::beast::string_view value, boost::beast::error_code& ec) override;

    size_t maxFields_;
    size_t fields_ = 0;
    bool tooManyFields_ = false;
};

class Session : public std::enable_shared_from_this<Session> {
public:
    Session(boost::asio::ip::tcp::socket&& socket, Front& front, std::string client);
    ~Session();
    void Start();
    // At a stop: `now` false closes the connection unless a request has
    // begun on it (some of its bytes have come), and lets that one go on;
    // `now` true closes it unless its request is whole, which keeps it
    // until its answer is written; a request still waiting for a worker, or
    // in its hands, is refused then ("stopping"), and what the worker hands
    // back later is dropped.
    void Stop(bool now);

private:
    using Body = boost::beast::http::request_parser<boost::beast::http::string_body>;
    class Handling;

    void OnStop(bool now);
    // Some of a request has come: in the buffer, or in the socket.
    [[nodiscard]] bool RequestBegun();
    // `ec` ends a read the stop cancelled on a connection where a request
    // has begun: the read is made again.
    [[nodiscard]] bool ReadAgain(boost::beast::error_code ec);
    void AwaitRequest();
    void ReadHead();
    void OnHead(boost::beast::error_code ec);
    void ReadBody();
    void ReadBodySome();
    void OnBodySome(boost::beast::error_code ec);
    void Dispatch();
    // Answers with the refusal in the shape of the protocol asked.
    void Refuse(const Refusal& refusal, bool close);
    // Answers with `reply`, noting in the request's record what went wrong
    // (`reason` and `message` empty when nothing did).
    void Answer(Reply reply, bool close, std::string_view reason = {}, std::string message = {});
    void OnWritten(bool close, boost::beast::error_code ec);
    void LingeringClose();
    void Drain(size_t drained);
    void Report();
    void Close();

    boost::beast::tcp_stream stream_;
    Front& front_;
    std::string client_;
    boost::beast::flat_buffer buffer_;
    std::optional<HeadParser> head_;
    std::optional<Body> body_;
    RouteMatch match_;  // of the request being read or served
    std::chrono::steady_clock::time_point headDeadline_;
    std::chrono::steady_clock::time_point bodyStart_;
    // When the answer being written must be out; the earliest time while it
    // is still to come.
    std::chrono::steady_clock::time_point writeEnd_;
    bool served_ = false;          // a request was answered on this connection
    bool busy_ = false;            // between a complete head and its answer
    bool answering_ = false;       // between a whole request (or a refusal) and its answer written
    bool awaitingWorker_ = false;  // its answer is to come from a pool task
    bool stopping_ = false;        // no further request on this connection
    std::shared_ptr<void> reply_;  // the message being written
    RequestRecord record_;
    bool reported_ = true;
};

}  // namespace varn::ocrd
