// readlet-ocrd: a self-hosted OCR service that answers the worker's three
// OCR protocols (modes "0", "1" and "3") on one port, with Tesseract.
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iostream>
#include <string>
#include <thread>

#include "ocrd/Engine.h"
#include "ocrd/Picture.h"
#include "ocrd/PictureStore.h"
#include "ocrd/Service.h"
#include "ocrd/WorkerPool.h"

namespace {

constexpr char kUsage[] =
    "usage: readlet-ocrd [--listen HOST:PORT] [--lang chi_sim] [--workers N] [--max-body-mb M]\n"
    "                    [--queue N] [--read-timeout SECONDS]\n"
    "  --listen        address to serve on (default 127.0.0.1:18600, loopback only; port 0 picks one)\n"
    "  --lang          Tesseract languages (default chi_sim)\n"
    "  --workers       recognition workers, one Tesseract engine each (default: cores, at most 4)\n"
    "  --max-body-mb   largest request body accepted (default 48)\n"
    "  --queue         requests that may wait for a worker before 503 (default 2 per worker)\n"
    "  --read-timeout  seconds to wait for a client's next bytes (default 10)\n";

struct Options {
    varn::ocrd::ServiceOptions service;
    std::string lang = "chi_sim";
    int workers = 0;
    int queue = -1;
};

bool ParseInt(const char* text, long min, long max, long& out) {
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || v < min || v > max) return false;
    out = v;
    return true;
}

bool ParseListen(const std::string& text, varn::ocrd::ServiceOptions& service) {
    const size_t colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0) return false;
    std::string host = text.substr(0, colon);
    if (host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    long port = 0;
    if (host.empty() || !ParseInt(text.c_str() + colon + 1, 0, 65535, port)) return false;
    service.host = host;
    service.port = static_cast<int>(port);
    return true;
}

bool ParseArgs(int argc, char** argv, Options& opt) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") return false;
        if (i + 1 >= argc) return false;
        const char* value = argv[++i];
        long n = 0;
        if (arg == "--listen") {
            if (!ParseListen(value, opt.service)) return false;
        } else if (arg == "--lang") {
            opt.lang = value;
            if (opt.lang.empty()) return false;
        } else if (arg == "--workers") {
            if (!ParseInt(value, 1, 64, n)) return false;
            opt.workers = static_cast<int>(n);
        } else if (arg == "--max-body-mb") {
            if (!ParseInt(value, 1, 4096, n)) return false;
            opt.service.maxBodyBytes = static_cast<size_t>(n) << 20;
        } else if (arg == "--queue") {
            if (!ParseInt(value, 0, 1024, n)) return false;
            opt.queue = static_cast<int>(n);
        } else if (arg == "--read-timeout") {
            if (!ParseInt(value, 1, 3600, n)) return false;
            opt.service.readTimeout = std::chrono::seconds(n);
        } else {
            return false;
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    Options opt;
    if (!ParseArgs(argc, argv, opt)) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    // Tesseract's OpenMP would spread each recognition over every core while
    // the workers already run one recognition per core; the limit is read
    // when the library loads, so it takes a fresh start to apply.
    if (!std::getenv("OMP_THREAD_LIMIT")) {
        setenv("OMP_THREAD_LIMIT", "1", 1);
        execv("/proc/self/exe", argv);
        // Not fatal: recognition is only slower.
    }

    const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    if (opt.workers == 0) opt.workers = std::min(cores, 4);
    const size_t queue = opt.queue >= 0 ? static_cast<size_t>(opt.queue) : static_cast<size_t>(2 * opt.workers);
    // Enough connection threads to read the bodies of every running and
    // waiting request and still turn the next ones away with a 503.
    opt.service.httpThreads = opt.workers + static_cast<int>(queue) + 4;

    // Signals are taken by one thread of their own, so every other thread
    // (workers, connections) starts with them blocked.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    signal(SIGPIPE, SIG_IGN);

    varn::ocrd::SilenceLeptonica();
    try {
        const uint64_t pixelLimit = opt.service.pixelLimit;
        const std::string lang = opt.lang;
        varn::ocrd::WorkerPool pool(
            opt.workers, queue, [&] { return std::make_unique<varn::ocrd::TesseractEngine>(lang, pixelLimit); });
        varn::ocrd::PictureStore store(varn::ocrd::PictureStore::Limits{});
        varn::ocrd::Service service(opt.service, pool, store);
        if (!service.Bind()) {
            std::fprintf(stderr, "readlet-ocrd: cannot listen on %s:%d\n", opt.service.host.c_str(), opt.service.port);
            return 1;
        }
        // A signal may come before the server runs, when Stop would be lost:
        // the waiter repeats it until Run has returned.
        std::atomic<bool> stopped{false}, finished{false};
        std::thread waiter([&] {
            int sig = 0;
            sigwait(&stopSignals, &sig);
            stopped = true;
            while (!finished) {
                service.Stop();
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        });
        const std::string host =
            opt.service.host.find(':') != std::string::npos ? "[" + opt.service.host + "]" : opt.service.host;
        std::printf("readlet-ocrd: %d workers (%s), listening on http://%s:%d\n",
                    opt.workers,
                    lang.c_str(),
                    host.c_str(),
                    service.port());
        std::fflush(stdout);
        const bool served = service.Run();
        finished = true;
        // Run also returns when serving fails; then the waiter still waits.
        if (!stopped) kill(getpid(), SIGTERM);
        waiter.join();
        return served || stopped ? 0 : 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "readlet-ocrd: %s\n", e.what());
        return 1;
    }
}
