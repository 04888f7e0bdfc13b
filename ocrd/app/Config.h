#pragma once
// Every setting of readlet-ocrd, read from the command line and from an
// optional file of the same options (`--config FILE`). The file is read
// first, so the command line wins. Anything that cannot be read stops the
// start: a ConfigError says where (the option, or the file and line) and why.
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "ocrd/http/ServiceOptions.h"
#include "ocrd/telemetry/AccessLog.h"

namespace varn::ocrd {

class ConfigError : public std::runtime_error {
public:
    explicit ConfigError(const std::string& what, bool usageHelps = true)
        : std::runtime_error(what), usageHelps_(usageHelps) {}
    // Whether the usage line helps after the error: not after a setting
    // that was retired, where the error says all there is to change.
    bool usageHelps() const { return usageHelps_; }

private:
    bool usageHelps_;
};

struct Config {
    std::string host = "127.0.0.1";  // loopback unless a studio asks for more
    int port = 18600;                // 0: any free port
    std::string modelDir;            // empty: DefaultModelDir()
    int workers = 0;                 // 0 ("auto"): the number of cores, at most kMaxDefaultWorkers
    int queue = -1;                  // -1 ("auto"): kDefaultQueuePerWorker per worker
    int memoryBudgetMib = 0;         // 0 ("auto"): DefaultBudget (MemoryBudget.h) of the cgroup's or machine's memory
    int maxBodyMb = 48;              // largest request body
    int readTimeoutS = 10;
    int idleTimeoutS = 5;
    int minBodyRateKib = 32;
    int recognitionTimeoutS = 20;
    int maxConnections = 512;
    int maxPerClient = 64;
    std::string instance;  // empty: stored-picture addresses carry no name
    LogFormat logFormat = LogFormat::Text;
    bool metrics = true;

    static constexpr int kMaxDefaultWorkers = 4;
    static constexpr int kDefaultQueuePerWorker = 2;

    bool operator==(const Config&) const = default;
};

// One option as --help, the man page and the shipped file describe it.
struct OptionInfo {
    std::string_view name;   // without the leading "--"; the file's key
    std::string_view value;  // placeholder shown after the name
    std::string_view help;
};
const std::vector<OptionInfo>& Options();

// What the command line asked for.
struct Invocation {
    Config config;
    bool help = false;
    std::string configFile;  // empty when there was no --config
};

// Reads `--name value` and `--name=value` arguments (argv[0] excluded). A
// --config file is read before the other arguments are applied, so the
// command line wins. Reads files through `readFile` (path to contents; throws
// ConfigError when it cannot). Throws ConfigError.
using ReadFile = std::function<std::string(const std::string& path)>;
Invocation ParseCommandLine(const std::vector<std::string>& args, ReadFile readFile);

// Applies `name = value` lines over `config`. `#` starts a comment line;
// blank lines are skipped; an option given twice is a fault. `source` names
// the file in errors ("FILE:LINE: reason").
void ApplyConfigText(std::string_view text, std::string_view source, Config& config);

// The whole file's contents; ConfigError when it cannot be read.
std::string ReadConfigFile(const std::string& path);

// The first line of the usage text, with a pointer to the rest.
inline constexpr char kUsageLine[] = "usage: readlet-ocrd [--config FILE] [--OPTION VALUE]... (--help lists them)\n";

// The usage text: every option with its placeholder and help.
std::string UsageText();

// The HTTP front's options as `config` sets them; those no option sets keep
// ServiceOptions' own values.
ServiceOptions ServiceOptionsFrom(const Config& config);

// The recognition workers `config` asks for; "auto" takes one per core, at
// most kMaxDefaultWorkers.
int WorkerCount(const Config& config, int cores);

// The requests that may wait for a worker; "auto" lets
// kDefaultQueuePerWorker wait per worker.
size_t QueueLength(const Config& config, int workers);

// The ppocr engine's models when --model-dir names none: the folder the
// build was configured with (the Debian package's /usr/share/readlet-ocrd).
std::string DefaultModelDir();

// NAME of --instance: 1 to 32 of a-z, 0-9 and "-", starting with a letter or
// digit, so it sits in an address and in a balancer rule unescaped.
bool IsInstanceName(std::string_view name);

}  // namespace varn::ocrd
