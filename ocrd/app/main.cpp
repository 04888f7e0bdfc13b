// readlet-ocrd: a self-hosted OCR service that answers the worker's three
// OCR protocols (modes "0", "1" and "3") on one port, with PP-OCRv4 through
// ONNX Runtime.
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ocrd/telemetry/AccessLog.h"
#include "ocrd/app/Config.h"
#include "ocrd/recognition/MemoryBudget.h"
#include "ocrd/recognition/Picture.h"
#include "ocrd/protocols/PictureStore.h"
#include "ocrd/engine/PpOcrEngine.h"
#include "ocrd/http/Service.h"
#include "ocrd/app/StopSignals.h"
#include "ocrd/telemetry/Telemetry.h"
#include "ocrd/recognition/WorkerPool.h"

namespace {

using namespace varn::ocrd;

// After SIGTERM the service has stopGrace for requests being served, then
// cancels the rest; should anything still hold on, the process ends here.
constexpr auto kStopDeadline = std::chrono::milliseconds(4500);

// glibc's own starting value, held fixed (see TuneMemory).
constexpr int kMmapThreshold = 128 << 10;

// Pictures and bodies are megabytes each and live for one request (or in the
// store). glibc raises its mmap threshold to the size of every large block
// it frees, so after the first few requests such blocks come from the arenas
// of whichever thread made them and stay there, fragmented: 200 uploads of
// 2 MB held 40 MB beyond the store. A fixed threshold keeps them mapped on
// their own and returned to the system when freed.
void TuneMemory() { mallopt(M_MMAP_THRESHOLD, kMmapThreshold); }

struct Budget {
    uint64_t bytes = 0;  // 0: the limits could not be read; pictures go unbudgeted
    std::string from;    // "option", "cgroup" or "machine"
};

// The memory the pictures being read may take. Called once the engines are
// loaded: what they hold is part of the fixed cost the budget leaves room for.
Budget ChooseBudget(const Config& cfg, const ServiceOptions& service, int workers, uint64_t storeBytes) {
    if (cfg.memoryBudgetMib) return {static_cast<uint64_t>(cfg.memoryBudgetMib) << 20, "option"};
    Budget budget{0, "cgroup"};
    std::optional<uint64_t> limit = CgroupMemoryLimit();
    if (!limit) limit = PhysicalMemory(), budget.from = "machine";
    if (!limit) return budget;
    // The engines as loaded, what each worker keeps once it has read a page,
    // and the store at its fullest.
    const uint64_t working = PpOcrEngine::kWorkingBytes * static_cast<uint64_t>(workers);
    // The most one picture can cost: at the pixel cap, with its decoder's
    // largest buffer and a body's worth of bytes.
    const uint64_t worstPicture =
        service.pixelLimit * (service.bytesPerPixel + kMaxDecoderBytesPerPixel) + service.maxBodyBytes;
    budget.bytes = DefaultBudget(*limit, ResidentBytes() + working + storeBytes, worstPicture);
    return budget;
}

WorkerPool::MakeRecognizer EngineFactory(std::string modelDir, uint64_t pixelLimit) {
    return [modelDir, pixelLimit](SpareCores& spare) {
        return std::make_unique<PpOcrEngine>(modelDir, pixelLimit, &spare);
    };
}

void ConnectTelemetry(ServiceOptions& service, Telemetry& telemetry) {
    service.onRequest = [&telemetry](const RequestRecord& r) { telemetry.Finished(r); };
    service.onRefusedConnection = [&telemetry](const std::string& client, std::string_view reason) {
        telemetry.ConnectionRefused(client, reason);
    };
    service.onFault = [&telemetry](const std::string& what) { telemetry.log().Event("error", {{"reason", what}}); };
}

std::function<std::string()> MetricsText(Telemetry& telemetry, WorkerPool& pool, PictureStore& store,
                                         std::optional<MemoryBudget>& memory) {
    return [&telemetry, &pool, &store, &memory] {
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

// The log's start event, then the line a person starting the service reads.
// That line says the service is ready, so it comes last: whoever waits for
// it finds the start event logged (a test once read the log in between).
void AnnounceStart(const Invocation& inv, Telemetry& telemetry, const std::string& host, int port, int workers,
                   const std::string& modelDir, const Budget& budget) {
    const Config& cfg = inv.config;
    const std::string engine(PpOcrEngine::kName);
    const std::string shown = host.find(':') != std::string::npos ? "[" + host + "]" : host;
    std::vector<LogField> started = {{"listen", shown + ":" + std::to_string(port)},
                                     {"workers", std::to_string(workers), true},
                                     {"engine", engine},
                                     {"models", modelDir}};
    if (budget.bytes) {
        started.push_back({"memory-budget-mib", std::to_string(budget.bytes >> 20), true});
        started.push_back({"memory-budget-from", budget.from});
    }
    if (!cfg.instance.empty()) started.push_back({"instance", cfg.instance});
    if (!inv.configFile.empty()) started.push_back({"config", inv.configFile});
    telemetry.log().Event("start", started);
    std::printf(
        "readlet-ocrd: %d workers (%s), listening on http://%s:%d\n", workers, engine.c_str(), shown.c_str(), port);
    std::fflush(stdout);
}

int Serve(const Invocation& inv, StopSignals& signals, Telemetry& telemetry) {
    const Config& cfg = inv.config;
    ServiceOptions service = ServiceOptionsFrom(cfg);
    ConnectTelemetry(service, telemetry);
    const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    const int workers = WorkerCount(cfg, cores);
    const std::string modelDir = cfg.modelDir.empty() ? DefaultModelDir() : cfg.modelDir;
    // Declared before the pool: a task still queued holds a reservation.
    std::optional<MemoryBudget> memory;
    WorkerPool pool(workers, QueueLength(cfg, workers), EngineFactory(modelDir, service.pixelLimit));
    const PictureStore::Limits storeLimits;
    PictureStore store(storeLimits);
    service.bytesPerPixel = PpOcrEngine::kBytesPerPixel;
    const Budget budget = ChooseBudget(cfg, service, workers, storeLimits.maxBytes);
    if (budget.bytes) memory.emplace(budget.bytes);
    service.memory = memory ? &*memory : nullptr;
    if (cfg.metrics) service.metrics = MetricsText(telemetry, pool, store, memory);

    Service server(service, pool, store);
    std::string error;
    if (!server.Bind(error)) {
        telemetry.log().Event(
            "error",
            {{"reason", "cannot listen on " + service.host + ":" + std::to_string(service.port) + ": " + error}});
        return 1;
    }
    signals.Watch([&server] { server.Stop(); },
                  [&telemetry] {
                      telemetry.log().Event("stop", {{"reason", "signal; the last recognition was not waited for"}});
                      std::_Exit(0);
                  },
                  kStopDeadline);
    {
        // However serving ends, the watcher is done before the server goes.
        struct EndWatch {
            StopSignals& signals;
            ~EndWatch() { signals.Finished(); }
        } endWatch{signals};
        AnnounceStart(inv, telemetry, service.host, server.port(), workers, modelDir, budget);
        server.Run();
    }
    telemetry.log().Event("stop", {{"reason", signals.stopped() ? "signal" : "serving ended"}});
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    Invocation inv;
    try {
        inv = ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc), ReadConfigFile);
    } catch (const ConfigError& e) {
        std::fprintf(stderr, "readlet-ocrd: %s\n%s", e.what(), e.usageHelps() ? kUsageLine : "");
        return 2;
    }
    if (inv.help) {
        std::fputs(UsageText().c_str(), stdout);
        return 0;
    }
    // Before any other thread: each starts with the stop signals blocked.
    StopSignals signals;
    TuneMemory();
    SilenceLeptonica();
    PpOcrEngine::KeepToItself();
    Telemetry telemetry(inv.config.logFormat, AccessLog::Stderr());
    try {
        return Serve(inv, signals, telemetry);
    } catch (const std::exception& e) {
        telemetry.log().Event("error", {{"reason", e.what()}});
        return 1;
    }
}
