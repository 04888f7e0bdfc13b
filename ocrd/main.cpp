// readlet-ocrd: a self-hosted OCR service that answers the worker's three
// OCR protocols (modes "0", "1" and "3") on one port, with Tesseract.
#include <malloc.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>

#include "ocrd/Engine.h"
#include "ocrd/Picture.h"
#include "ocrd/PictureStore.h"
#include "ocrd/Service.h"
#include "ocrd/WorkerPool.h"

namespace {

constexpr char kUsage[] =
    "usage: readlet-ocrd [--listen HOST:PORT] [--lang chi_sim+eng] [--workers N] [--max-body-mb M]\n"
    "                    [--queue N] [--read-timeout SECONDS] [--idle-timeout SECONDS]\n"
    "                    [--min-body-rate KIB] [--recognition-timeout SECONDS]\n"
    "                    [--max-connections N] [--max-per-client N]\n"
    "  --listen               address to serve on (default 127.0.0.1:18600, loopback only; port 0 picks one)\n"
    "  --lang                 Tesseract languages (default chi_sim+eng)\n"
    "  --workers              recognition workers, one Tesseract engine each (default: cores, at most 4)\n"
    "  --max-body-mb          largest request body accepted (default 48)\n"
    "  --queue                requests that may wait for a worker before 503 (default 2 per worker)\n"
    "  --read-timeout         seconds for a whole request head, and for a body to begin (default 10)\n"
    "  --idle-timeout         seconds a kept-alive connection waits for its next request (default 5)\n"
    "  --min-body-rate        KiB per second a body must keep up after that (default 32)\n"
    "  --recognition-timeout  seconds for decoding and recognising one picture (default 20)\n"
    "  --max-connections      open connections at most (default 512)\n"
    "  --max-per-client       open connections of one client address at most (default 64)\n";

// After SIGTERM the service has stopGrace for requests being served, then
// cancels the rest; should anything still hold on, the process ends here.
constexpr auto kStopDeadline = std::chrono::milliseconds(4500);

// glibc's own starting value, held fixed (see main).
constexpr int kMmapThreshold = 128 << 10;

struct Options {
    varn::ocrd::ServiceOptions service;
    std::string lang = "chi_sim+eng";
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
            opt.service.headTimeout = opt.service.bodyTimeout = std::chrono::seconds(n);
        } else if (arg == "--idle-timeout") {
            if (!ParseInt(value, 1, 3600, n)) return false;
            opt.service.idleTimeout = std::chrono::seconds(n);
        } else if (arg == "--min-body-rate") {
            if (!ParseInt(value, 1, 1 << 20, n)) return false;
            opt.service.minBodyRate = static_cast<size_t>(n) << 10;
        } else if (arg == "--recognition-timeout") {
            if (!ParseInt(value, 1, 3600, n)) return false;
            opt.service.recognitionTimeout = std::chrono::seconds(n);
        } else if (arg == "--max-connections") {
            if (!ParseInt(value, 1, 100000, n)) return false;
            opt.service.maxConnections = static_cast<size_t>(n);
        } else if (arg == "--max-per-client") {
            if (!ParseInt(value, 1, 100000, n)) return false;
            opt.service.maxConnectionsPerClient = static_cast<size_t>(n);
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
    // The HTTP threads only move bytes and decode forms; two keep /healthz
    // quick while one of them decodes a large form.
    opt.service.httpThreads = 2;

    // Signals are taken by one thread of their own, so every other thread
    // (workers, connections) starts with them blocked.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGUSR1);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    signal(SIGPIPE, SIG_IGN);

    // Pictures and bodies are megabytes each and live for one request (or in
    // the store). glibc raises its mmap threshold to the size of every large
    // block it frees, so after the first few requests such blocks come from
    // the arenas of whichever thread made them and stay there, fragmented:
    // 200 uploads of 2 MB held 40 MB beyond the store. A fixed threshold
    // keeps them mapped on their own and returned to the system when freed.
    mallopt(M_MMAP_THRESHOLD, kMmapThreshold);
    varn::ocrd::SilenceLeptonica();
    try {
        const uint64_t pixelLimit = opt.service.pixelLimit;
        const std::string lang = opt.lang;
        varn::ocrd::WorkerPool pool(
            opt.workers, queue, [&] { return std::make_unique<varn::ocrd::TesseractEngine>(lang, pixelLimit); });
        varn::ocrd::PictureStore store(varn::ocrd::PictureStore::Limits{});
        varn::ocrd::Service service(opt.service, pool, store);
        std::string error;
        if (!service.Bind(error)) {
            std::fprintf(stderr,
                         "readlet-ocrd: cannot listen on %s:%d: %s\n",
                         opt.service.host.c_str(),
                         opt.service.port,
                         error.c_str());
            return 1;
        }
        // The waiter stops the service at the first signal, and ends the
        // process itself if the stop has not finished by kStopDeadline.
        std::mutex doneMutex;
        std::condition_variable doneWake;
        bool finished = false;
        std::atomic<bool> stopped{false};
        std::thread waiter([&] {
            for (int sig = 0;;) {
                sigwait(&stopSignals, &sig);
                if (sig != SIGUSR1) break;
                // Run has returned by itself; another sender is ignored.
                std::lock_guard lock(doneMutex);
                if (finished) return;
            }
            stopped = true;
            service.Stop();
            std::unique_lock lock(doneMutex);
            if (!doneWake.wait_for(lock, kStopDeadline, [&] { return finished; })) {
                std::fputs("readlet-ocrd: stopped without waiting for the last recognition\n", stderr);
                std::_Exit(0);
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
        service.Run();
        {
            std::lock_guard lock(doneMutex);
            finished = true;
        }
        doneWake.notify_all();
        if (!stopped) kill(getpid(), SIGUSR1);
        waiter.join();
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "readlet-ocrd: %s\n", e.what());
        return 1;
    }
}
