#include "ocrd/http/Service.h"

#include <list>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>

#include "ocrd/http/Refusals.h"
#include "ocrd/http/Session.h"
#include "ocrd/protocols/PictureStore.h"
#include "ocrd/recognition/WorkerPool.h"

namespace varn::ocrd {

namespace net = boost::asio;
using tcp = net::ip::tcp;

class Service::Impl : public Front {
public:
    Impl(ServiceOptions options, WorkerPool& pool, PictureStore& store)
        : options_(std::move(options)),
          pool_(pool),
          store_(store),
          acceptor_(net::make_strand(io_)),
          grace_(acceptor_.get_executor()) {}

    bool Bind(std::string& error) {
        boost::system::error_code ec;
        const auto address = net::ip::make_address(options_.host, ec);
        if (ec) return (error = "not an IP address: " + options_.host), false;
        const tcp::endpoint endpoint(address, static_cast<unsigned short>(options_.port));
        // SO_REUSEADDR only lets a restart bind past connections of the last
        // run that are still closing; Linux refuses it while another socket
        // listens there, which is what makes a second instance fail.
        acceptor_.open(endpoint.protocol(), ec);
        if (!ec) acceptor_.set_option(tcp::acceptor::reuse_address(true), ec);
        if (!ec) acceptor_.bind(endpoint, ec);
        if (!ec) acceptor_.listen(net::socket_base::max_listen_connections, ec);
        if (ec) {
            error = ec == net::error::address_in_use ? "the address is already in use (is another readlet-ocrd "
                                                       "running there?)"
                                                     : ec.message();
            return false;
        }
        port_ = acceptor_.local_endpoint().port();
        return true;
    }

    void Run() {
        auto guard = net::make_work_guard(io_);
        guard_ = &guard;
        Accept();
        std::vector<std::thread> threads;
        for (int i = 1; i < options_.httpThreads; ++i) threads.emplace_back([this] { Serve(); });
        Serve();
        for (std::thread& t : threads) t.join();
        {
            std::lock_guard lock(mutex_);
            guard_ = nullptr;
        }
        // Each task of the pool counts as work of the io_context until its
        // answer is posted or the cancel drops it, so none is left by now;
        // what is left of the pool is its idle workers.
        pool_.Cancel();
        pool_.Stop();
    }

    void Stop() {
        net::post(acceptor_.get_executor(), [this] { BeginStop(); });
    }

    int port() const { return port_; }

    // Front
    const ServiceOptions& options() const override { return options_; }
    WorkerPool& pool() override { return pool_; }
    PictureStore& store() override { return store_; }
    std::string ownAuthority() const override {
        const std::string host =
            options_.host.find(':') != std::string::npos ? "[" + options_.host + "]" : options_.host;
        return host + ":" + std::to_string(port_);
    }
    bool stopping() const override { return stopping_; }

    void Closed(const std::string& client) override {
        std::lock_guard lock(mutex_);
        --open_;
        const auto it = perClient_.find(client);
        if (it != perClient_.end() && --it->second == 0) perClient_.erase(it);
        // The last connection gone during the grace: no need to wait it out.
        if (stopping_ && open_ == 0 && guard_) net::post(grace_.get_executor(), [this] { grace_.cancel(); });
    }

private:
    // A handler that throws (out of memory, say) loses what it was doing;
    // the thread goes back to serving the others, and the fault is logged.
    void Serve() {
        for (;;) {
            try {
                io_.run();
                return;
            } catch (const std::exception& e) {
                Report(e.what());
            }
        }
    }

    void Report(const char* what) noexcept {
        try {
            if (options_.onFault) options_.onFault(what);
        } catch (const std::exception&) {
            // Nowhere left to tell it.
        }
    }

    void Accept() {
        acceptor_.async_accept(net::make_strand(io_), [this](boost::system::error_code ec, tcp::socket socket) {
            // Taken before the stop closed the acceptor: its client may have
            // sent a whole request, so it stops as the others did.
            const std::shared_ptr<Session> session = ec ? nullptr : Admit(std::move(socket));
            if (stopping_) {
                if (session) session->Stop(false);
                return;
            }
            // Out of descriptors or a connection reset before it was taken:
            // neither ends the service.
            Accept();
        });
    }

    // Beyond either cap the connection is closed at once: it costs nothing
    // more than the accept.
    std::shared_ptr<Session> Admit(tcp::socket socket) {
        boost::system::error_code ec;
        const tcp::endpoint peer = socket.remote_endpoint(ec);
        if (ec) return nullptr;
        std::string client = peer.address().to_string();
        {
            std::lock_guard lock(mutex_);
            size_t& mine = perClient_[client];
            if (open_ >= options_.maxConnections || mine >= options_.maxConnectionsPerClient) {
                const std::string_view reason = open_ >= options_.maxConnections ? kConnections : kClientConnections;
                if (mine == 0) perClient_.erase(client);
                socket.close(ec);
                if (options_.onRefusedConnection) options_.onRefusedConnection(client, reason);
                return nullptr;
            }
            ++mine;
            ++open_;
        }
        auto session = std::make_shared<Session>(std::move(socket), *this, std::move(client));
        Register(session);
        session->Start();
        return session;
    }

    // Closing the listening socket would reset the connections the kernel
    // has accepted for it already, whose clients may have sent whole
    // requests: they are taken first, and stop with the rest.
    void TakeBacklog() {
        boost::system::error_code ec;
        acceptor_.non_blocking(true, ec);
        while (!ec || ec == net::error::connection_aborted) {
            tcp::socket socket(net::make_strand(io_));
            acceptor_.accept(socket, ec);
            if (!ec) Admit(std::move(socket));
        }
    }

    void Register(const std::shared_ptr<Session>& session) {
        std::lock_guard lock(mutex_);
        // Dead entries are dropped as new ones come, so the list stays as
        // long as the connections that are open.
        sessions_.remove_if([](const std::weak_ptr<Session>& s) { return s.expired(); });
        sessions_.push_back(session);
    }

    std::vector<std::shared_ptr<Session>> Live() {
        std::lock_guard lock(mutex_);
        std::vector<std::shared_ptr<Session>> live;
        for (const auto& s : sessions_) {
            if (auto p = s.lock()) live.push_back(std::move(p));
        }
        return live;
    }

    void BeginStop() {
        if (stopping_) return;
        stopping_ = true;
        TakeBacklog();
        boost::system::error_code ignored;
        acceptor_.close(ignored);
        for (const auto& s : Live()) s->Stop(false);
        grace_.expires_after(options_.stopGrace);
        grace_.async_wait([this](boost::system::error_code) { EndStop(); });
        {
            std::lock_guard lock(mutex_);
            if (open_ == 0) grace_.cancel();
        }
    }

    // The grace is over, or every connection is gone: whatever still runs
    // is cancelled and answered, and the io_context ends once the sessions
    // have written those answers and closed.
    void EndStop() {
        // The sessions first: each holds itself until its stop has run,
        // while a session waiting for a worker is held by nothing but its
        // task, which the cancel drops.
        for (const auto& s : Live()) s->Stop(true);
        pool_.Cancel();
        std::lock_guard lock(mutex_);
        if (guard_) guard_->reset();
    }

    ServiceOptions options_;
    WorkerPool& pool_;
    PictureStore& store_;
    std::atomic<bool> stopping_{false};
    int port_ = 0;
    std::mutex mutex_;
    size_t open_ = 0;
    std::map<std::string, size_t> perClient_;
    std::list<std::weak_ptr<Session>> sessions_;
    net::executor_work_guard<net::io_context::executor_type>* guard_ = nullptr;
    // Sessions destroyed with the io_context still report to the members
    // above, so it is declared after them and goes first.
    net::io_context io_;
    tcp::acceptor acceptor_;
    net::steady_timer grace_;
};

Service::Service(ServiceOptions options, WorkerPool& pool, PictureStore& store)
    : impl_(std::make_unique<Impl>(std::move(options), pool, store)) {}

Service::~Service() = default;

bool Service::Bind(std::string& error) { return impl_->Bind(error); }
int Service::port() const { return impl_->port(); }
void Service::Run() { impl_->Run(); }
void Service::Stop() { impl_->Stop(); }

}  // namespace varn::ocrd
