// readlet-ocrd: a self-hosted OCR service that answers the worker's three
// OCR protocols (modes "0", "1" and "3") on one port, with PP-OCRv4 through
// ONNX Runtime or with Tesseract.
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
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ocrd/AccessLog.h"
#include "ocrd/Config.h"
#include "ocrd/MemoryBudget.h"
#include "ocrd/TesseractEngine.h"
#include "ocrd/Picture.h"
#include "ocrd/PictureStore.h"
#include "ocrd/PpOcrEngine.h"
#include "ocrd/Service.h"
#include "ocrd/Telemetry.h"
#include "ocrd/WorkerPool.h"

namespace {

// After SIGTERM the service has stopGrace for requests being served, then
// cancels the rest; should anything still hold on, the process ends here.
constexpr auto kStopDeadline = std::chrono::milliseconds(4500);

// glibc's own starting value, held fixed (see main).
constexpr int kMmapThreshold = 128 << 10;

}  // namespace

int main(int argc, char** argv) {
    using varn::ocrd::Config;
    varn::ocrd::Invocation inv;
    try {
        inv = varn::ocrd::ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc), varn::ocrd::ReadConfigFile);
    } catch (const varn::ocrd::ConfigError& e) {
        std::fprintf(stderr, "readlet-ocrd: %s\n%s", e.what(), varn::ocrd::kUsageLine);
        return 2;
    }
    if (inv.help) {
        std::fputs(varn::ocrd::UsageText().c_str(), stdout);
        return 0;
    }
    const Config& cfg = inv.config;
    // Tesseract's OpenMP would spread each recognition over every core while
    // the workers already run one recognition per core; the limit is read
    // when the library loads, so it takes a fresh start to apply.
    if (!std::getenv("OMP_THREAD_LIMIT")) {
        setenv("OMP_THREAD_LIMIT", "1", 1);
        execv("/proc/self/exe", argv);
        // Not fatal: recognition is only slower.
    }

    varn::ocrd::ServiceOptions service;
    service.host = cfg.host;
    service.port = cfg.port;
    service.maxBodyBytes = static_cast<size_t>(cfg.maxBodyMb) << 20;
    service.headTimeout = service.bodyTimeout = std::chrono::seconds(cfg.readTimeoutS);
    service.idleTimeout = std::chrono::seconds(cfg.idleTimeoutS);
    service.minBodyRate = static_cast<size_t>(cfg.minBodyRateKib) << 10;
    service.recognitionTimeout = std::chrono::seconds(cfg.recognitionTimeoutS);
    service.maxConnections = static_cast<size_t>(cfg.maxConnections);
    service.maxConnectionsPerClient = static_cast<size_t>(cfg.maxPerClient);
    service.instance = cfg.instance;
    const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    const int workers = cfg.workers ? cfg.workers : std::min(cores, Config::kMaxDefaultWorkers);
    const size_t queue = static_cast<size_t>(cfg.queue >= 0 ? cfg.queue : Config::kDefaultQueuePerWorker * workers);
    // The HTTP threads only move bytes and decode forms; two keep /healthz
    // quick while one of them decodes a large form.
    service.httpThreads = 2;

    varn::ocrd::Telemetry telemetry(cfg.logFormat, varn::ocrd::AccessLog::Stderr());
    service.onRequest = [&telemetry](const varn::ocrd::RequestRecord& r) { telemetry.Finished(r); };
    service.onRefusedConnection = [&telemetry](const std::string& client, std::string_view reason) {
        telemetry.ConnectionRefused(client, reason);
    };
    auto logError = [&telemetry](const std::string& reason) { telemetry.log().Event("error", {{"reason", reason}}); };
    service.onFault = logError;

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
    varn::ocrd::PpOcrEngine::KeepToItself();
    try {
        const uint64_t pixelLimit = service.pixelLimit;
        const bool ppocr = cfg.engine == varn::ocrd::EngineKind::PpOcr;
        const std::string modelDir = cfg.modelDir.empty() ? varn::ocrd::DefaultModelDir() : cfg.modelDir;
        // What the start line names: the Tesseract languages, or the engine.
        const std::string lang = ppocr ? std::string(varn::ocrd::EngineName(cfg.engine)) : cfg.lang;
        // Declared before the pool: a task still queued holds a reservation.
        std::optional<varn::ocrd::MemoryBudget> memory;
        varn::ocrd::WorkerPool pool(workers, queue, [&]() -> std::unique_ptr<varn::ocrd::Recognizer> {
            if (ppocr) return std::make_unique<varn::ocrd::PpOcrEngine>(modelDir, pixelLimit);
            return std::make_unique<varn::ocrd::TesseractEngine>(cfg.lang, pixelLimit);
        });
        const varn::ocrd::PictureStore::Limits storeLimits;
        varn::ocrd::PictureStore store(storeLimits);
        // The budget is set once the engines are loaded: what they hold is
        // part of the fixed cost it leaves room for.
        service.bytesPerPixel =
            ppocr ? varn::ocrd::PpOcrEngine::kBytesPerPixel : varn::ocrd::TesseractEngine::kBytesPerPixel;
        std::string memoryLimit = "option";
        uint64_t budgetBytes = static_cast<uint64_t>(cfg.memoryBudgetMib) << 20;
        if (budgetBytes == 0) {
            std::optional<uint64_t> limit = varn::ocrd::CgroupMemoryLimit();
            memoryLimit = "cgroup";
            if (!limit) limit = varn::ocrd::PhysicalMemory(), memoryLimit = "machine";
            // The engines as loaded, what each ppocr worker keeps once it has
            // read a page, and the store at its fullest.
            const uint64_t working =
                ppocr ? varn::ocrd::PpOcrEngine::kWorkingBytes * static_cast<uint64_t>(workers) : 0;
            // The most one picture can cost: at the pixel cap, with its
            // decoder's largest buffer and a body's worth of bytes.
            const uint64_t worstPicture =
                pixelLimit * (service.bytesPerPixel + varn::ocrd::kMaxDecoderBytesPerPixel) + service.maxBodyBytes;
            if (limit)
                budgetBytes = varn::ocrd::DefaultBudget(
                    *limit, varn::ocrd::ResidentBytes() + working + storeLimits.maxBytes, worstPicture);
        }
        // Unread limits leave the pictures unbudgeted.
        if (budgetBytes) memory.emplace(budgetBytes);
        service.memory = memory ? &*memory : nullptr;
        if (cfg.metrics) {
            service.metrics = [&telemetry, &pool, &store, &memory] {
                const auto load = pool.load();
                return telemetry.metrics().Render({.queueLength = load.queued,
                                                   .busyWorkers = load.busy,
                                                   .workers = load.workers,
                                                   .storedPictures = store.count(),
                                                   .storedBytes = store.bytes(),
                                                   .memoryBudget = memory ? memory->total() : 0,
                                                   .memoryReserved = memory ? memory->reserved() : 0});
            };
        }
        varn::ocrd::Service server(service, pool, store);
        std::string error;
        if (!server.Bind(error)) {
            logError("cannot listen on " + service.host + ":" + std::to_string(service.port) + ": " + error);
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
            server.Stop();
            std::unique_lock lock(doneMutex);
            if (!doneWake.wait_for(lock, kStopDeadline, [&] { return finished; })) {
                telemetry.log().Event("stop", {{"reason", "signal; the last recognition was not waited for"}});
                std::_Exit(0);
            }
        });
        const std::string host = service.host.find(':') != std::string::npos ? "[" + service.host + "]" : service.host;
        std::printf("readlet-ocrd: %d workers (%s), listening on http://%s:%d\n",
                    workers,
                    lang.c_str(),
                    host.c_str(),
                    server.port());
        std::fflush(stdout);
        std::vector<varn::ocrd::LogField> started = {{"listen", host + ":" + std::to_string(server.port())},
                                                     {"workers", std::to_string(workers), true},
                                                     {"engine", std::string(varn::ocrd::EngineName(cfg.engine))}};
        if (ppocr)
            started.push_back({"models", modelDir});
        else
            started.push_back({"lang", cfg.lang});
        if (memory) {
            started.push_back({"memory-budget-mib", std::to_string(memory->total() >> 20), true});
            started.push_back({"memory-budget-from", memoryLimit});
        }
        if (!cfg.instance.empty()) started.push_back({"instance", cfg.instance});
        if (!inv.configFile.empty()) started.push_back({"config", inv.configFile});
        telemetry.log().Event("start", started);
        server.Run();
        {
            std::lock_guard lock(doneMutex);
            finished = true;
        }
        doneWake.notify_all();
        if (!stopped) kill(getpid(), SIGUSR1);
        waiter.join();
        telemetry.log().Event("stop", {{"reason", stopped ? "signal" : "serving ended"}});
        return 0;
    } catch (const std::exception& e) {
        logError(e.what());
        return 1;
    }
}
