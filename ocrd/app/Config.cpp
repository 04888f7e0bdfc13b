/*
 * Reads the service's settings from a file and the command line, and turns them into what the
 * server and its workers need. One table pairs the description of an option with the function that
 * checks and stores its value, and both sources and the usage text go through it. A setter reports
 * a bad value without knowing where it stood; the parser adds the place and throws a ConfigError.
 * Command line values are held back until the file has been applied, which is what makes them win.
 * Numbers left to the service stay as markers in Config until the worker and queue functions
 * resolve them.
 */
#include "ocrd/app/Config.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>

#include "ocrd/engine/PpOcrEngine.h"

namespace varn::ocrd {
namespace {

// A value that cannot be taken; the caller adds where it came from.
struct BadValue {
    // Starts with a verb, because the parsers put the option's name in front: "--workers expects a
    // whole number from 1 to 64, not "0"".
    std::string reason;
};

// The value that leaves a number to the service's own rule.
constexpr std::string_view kAuto = "auto";

// Values are echoed in errors to show the typo, but never at any length.
constexpr size_t kEchoedValueMax = 64;

std::string Quoted(std::string_view value) {
    std::string out = "\"";
    out += value.substr(0, kEchoedValueMax);
    if (value.size() > kEchoedValueMax) out += "...";
    return out + "\"";
}

// Takes digits alone: no sign, space or unit. At most nine characters are allowed, so the value
// cannot overflow the int returned; leading zeros count towards the nine. A new option needing a
// larger maximum would have to raise that limit.
int Number(std::string_view value, int min, int max) {
    long long n = 0;
    bool ok = !value.empty() && value.size() <= 9;
    for (const char c : value) {
        // Once false, `ok` stays false, so one bad character spoils the whole value and the sum
        // stops growing.
        ok = ok && c >= '0' && c <= '9';
        if (ok) n = n * 10 + (c - '0');
    }
    if (!ok || n < min || n > max)
        throw BadValue{"expects a whole number from " + std::to_string(min) + " to " + std::to_string(max) + ", not " +
                       Quoted(value)};
    return static_cast<int>(n);
}

// The last colon separates the port, so "[::1]:18600" gives host "::1" and port 18600. "::1:18600"
// is refused, since without brackets it is unclear where the address ends. Port 0 passes and
// leaves the choice of port to the system.
void Listen(Config& c, std::string_view value) {
    const BadValue bad{"expects HOST:PORT (an IPv6 host in brackets), not " + Quoted(value)};
    const size_t colon = value.rfind(':');
    if (colon == std::string_view::npos || colon == 0) throw bad;
    std::string_view host = value.substr(0, colon);
    if (host.front() == '[') {
        // Fewer than three characters would be "[" or "[]", with no address inside.
        if (host.size() < 3 || host.back() != ']') throw bad;
        host = host.substr(1, host.size() - 2);
    } else if (host.find(':') != std::string_view::npos) {
        throw bad;
    }
    int port = 0;
    try {
        port = Number(value.substr(colon + 1), 0, 65535);
    } catch (const BadValue&) {
        // Number's own message would speak of the port alone; this one shows the whole value and
        // the form it should have.
        throw bad;
    }
    // Stored once both parts are accepted, so a refused value leaves host and port as they were.
    c.host = std::string(host);
    c.port = port;
}

// The one engine: the option stays for the settings files that name it.
void Engine(Config&, std::string_view value) {
    // Nothing is stored. The name "tesseract" does not reach this point from either parser,
    // because FindRetired answers it first.
    if (value != PpOcrEngine::kName) throw BadValue{"expects ppocr, not " + Quoted(value)};
}

// Checks the form of the path only; whether the folder exists is not looked at here.
void ModelDir(Config& c, std::string_view value) {
    // A relative folder would depend on where the service was started.
    if (!value.starts_with('/')) throw BadValue{"expects an absolute folder, not " + Quoted(value)};
    c.modelDir = std::string(value);
}

void Instance(Config& c, std::string_view value) {
    if (!IsInstanceName(value))
        throw BadValue{"expects 1 to 32 of a-z, 0-9 and \"-\", starting with a letter or digit, not " + Quoted(value)};
    c.instance = std::string(value);
}

void Format(Config& c, std::string_view value) {
    if (value == "text")
        c.logFormat = LogFormat::Text;
    else if (value == "json")
        c.logFormat = LogFormat::Json;
    else
        throw BadValue{"expects text or json, not " + Quoted(value)};
}

void Metrics(Config& c, std::string_view value) {
    if (value == "on")
        c.metrics = true;
    else if (value == "off")
        c.metrics = false;
    else
        throw BadValue{"expects on or off, not " + Quoted(value)};
}

// `set` is a plain function pointer, so the table can hold both the named functions above and
// lambdas, as long as these capture nothing.
struct Option {
    OptionInfo info;
    void (*set)(Config&, std::string_view);
};

// Built on first use and not changed afterwards, so the pointers Find returns stay valid until the
// program ends. The order here is the order of the usage text. "auto" is stored as 0 where 0 is
// not an accepted number, but as -1 for the queue, where 0 is a real choice: no request may wait.
const std::vector<Option>& Table() {
    static const std::vector<Option> table = {
        {{"listen", "HOST:PORT", "address to serve on; loopback unless a studio network is named (port 0 picks one)"},
         Listen},
        {{"engine", "ppocr", "what reads the pictures: PP-OCRv4 through ONNX Runtime, the only engine"}, Engine},
        {{"model-dir", "DIR", "the ppocr engine's models (default: " OCRD_MODEL_DIR ")"}, ModelDir},
        {{"workers", "N", "recognition workers, each with its engine loaded once (auto: the cores, at most 4)"},
         [](Config& c, std::string_view v) { c.workers = v == kAuto ? 0 : Number(v, 1, 64); }},
        {{"queue", "N", "requests that may wait for a worker before 503 (auto: 2 per worker)"},
         [](Config& c, std::string_view v) { c.queue = v == kAuto ? -1 : Number(v, 0, 1024); }},
        {{"memory-budget",
          "MIB",
          "memory for the pictures being read, in MiB; past it 503 (auto: from the cgroup's memory.max, or the "
          "machine's memory)"},
         [](Config& c, std::string_view v) { c.memoryBudgetMib = v == kAuto ? 0 : Number(v, 1, 1 << 24); }},
        {{"max-body-mb", "M", "largest request body accepted, in MiB"},
         [](Config& c, std::string_view v) { c.maxBodyMb = Number(v, 1, 4096); }},
        {{"read-timeout", "SECONDS", "seconds for a whole request head, and for a body to begin"},
         [](Config& c, std::string_view v) { c.readTimeoutS = Number(v, 1, 3600); }},
        {{"idle-timeout", "SECONDS", "seconds a kept-alive connection waits for its next request"},
         [](Config& c, std::string_view v) { c.idleTimeoutS = Number(v, 1, 3600); }},
        {{"min-body-rate", "KIB", "KiB per second a body must keep up once it has begun"},
         [](Config& c, std::string_view v) { c.minBodyRateKib = Number(v, 1, 1 << 20); }},
        {{"recognition-timeout", "SECONDS", "seconds for decoding and recognising one picture"},
         [](Config& c, std::string_view v) { c.recognitionTimeoutS = Number(v, 1, 3600); }},
        {{"max-connections", "N", "open connections at most"},
         [](Config& c, std::string_view v) { c.maxConnections = Number(v, 1, 100000); }},
        {{"max-per-client", "N", "open connections of one client address at most"},
         [](Config& c, std::string_view v) { c.maxPerClient = Number(v, 1, 100000); }},
        {{"instance", "NAME", "this instance's name in every stored picture's address, for a balancer (a-z, 0-9, -)"},
         Instance},
        {{"log-format", "text|json", "access and event lines on stderr as key=value text or JSON"}, Format},
        {{"metrics", "on|off", "serve GET /metrics in the Prometheus text format"}, Metrics},
    };
    return table;
}

const Option* Find(std::string_view name) {
    for (const Option& o : Table()) {
        if (o.info.name == name) return &o;
    }
    return nullptr;
}

// Settings of the retired tesseract engine. Each stops the start with what
// to change, rather than as an unknown option or an unexpected value.
struct Retired {
    std::string_view name;
    std::string_view value;  // empty: any value
    std::string_view why;
};

constexpr Retired kRetired[] = {
    {"engine", "tesseract", "the tesseract engine was retired and ppocr is the only one"},
    {"lang", {}, "it named the tesseract engine's languages, and that engine was retired (ppocr needs none)"},
};

// "engine" matches with the value "tesseract" alone, so "engine = ppocr" goes on to the table,
// while "lang" matches with any value, even an empty one.
const Retired* FindRetired(std::string_view name, std::string_view value) {
    for (const Retired& r : kRetired) {
        if (r.name == name && (r.value.empty() || r.value == value)) return &r;
    }
    return nullptr;
}

// "engine = tesseract: ...; remove the line": the setting as it was
// written (`equals` between name and value), why it went, what to do.
std::string RetiredText(const Retired& r, std::string_view equals, std::string_view remedy) {
    // An entry that matches any value shows just its name, as in "lang: it named ...; remove the
    // line".
    std::string setting(r.name);
    if (!r.value.empty()) setting += std::string(equals) + std::string(r.value);
    return setting + ": " + std::string(r.why) + "; " + std::string(remedy);
}

// The "\r" is there for files with Windows line ends: the parser splits at "\n" and leaves it at
// the end of the line. Text of blanks alone gives an empty view.
std::string_view Trim(std::string_view s) {
    const size_t b = s.find_first_not_of(" \t\r");
    if (b == std::string_view::npos) return {};
    return s.substr(b, s.find_last_not_of(" \t\r") - b + 1);
}

}  // namespace

// Copies the descriptions out of the table, so that callers see the options without the functions
// that set them.
const std::vector<OptionInfo>& Options() {
    static const std::vector<OptionInfo> infos = [] {
        std::vector<OptionInfo> out;
        for (const Option& o : Table()) out.push_back(o.info);
        return out;
    }();
    return infos;
}

// Fields with no counterpart in Config keep their defaults. Among them are the memory budget and
// the callbacks, so a caller who wants those must set them on the result.
ServiceOptions ServiceOptionsFrom(const Config& config) {
    ServiceOptions options;
    options.host = config.host;
    options.port = config.port;
    // The cast comes before the shift because the largest accepted value, 4096 MiB, is 2^32 bytes
    // and would overflow an int. 48 becomes 50,331,648.
    options.maxBodyBytes = static_cast<size_t>(config.maxBodyMb) << 20;
    options.headTimeout = options.bodyTimeout = std::chrono::seconds(config.readTimeoutS);
    options.idleTimeout = std::chrono::seconds(config.idleTimeoutS);
    options.minBodyRate = static_cast<size_t>(config.minBodyRateKib) << 10;
    options.recognitionTimeout = std::chrono::seconds(config.recognitionTimeoutS);
    options.maxConnections = static_cast<size_t>(config.maxConnections);
    options.maxConnectionsPerClient = static_cast<size_t>(config.maxPerClient);
    options.instance = config.instance;
    return options;
}

// A configured count is taken as it is, even above the default maximum. For 0 (auto) the cores
// decide, and the clamp turns a core count of 0, which a system may report when it does not know,
// into one worker.
int WorkerCount(const Config& config, int cores) {
    return config.workers ? config.workers : std::clamp(cores, 1, Config::kMaxDefaultWorkers);
}

// `workers` has to be the result of WorkerCount. The configured number may still be 0 for auto,
// which would make the default queue empty.
size_t QueueLength(const Config& config, int workers) {
    return static_cast<size_t>(config.queue >= 0 ? config.queue : Config::kDefaultQueuePerWorker * workers);
}

std::string DefaultModelDir() { return OCRD_MODEL_DIR; }

// "a-1" passes; "-a", "A1" and the empty name do not. The ranges are compared directly, so the
// locale has no say in what counts as a letter.
bool IsInstanceName(std::string_view name) {
    constexpr size_t kMaxInstanceName = 32;
    if (name.empty() || name.size() > kMaxInstanceName || name.front() == '-') return false;
    for (const char c : name) {
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return false;
    }
    return true;
}

// Stops at the first bad line with an exception. Lines before it have already been stored, so
// `config` is half filled then and should be dropped.
void ApplyConfigText(std::string_view text, std::string_view source, Config& config) {
    std::set<std::string_view> seen;
    size_t lineNo = 0;
    while (!text.empty()) {
        // Blank and comment lines count too, so the number in an error matches what an editor
        // shows.
        ++lineNo;
        const size_t eol = text.find('\n');
        std::string_view line = text.substr(0, eol);
        // A last line without "\n" is read like the others, and ends the loop by leaving `text`
        // empty.
        text = eol == std::string_view::npos ? std::string_view{} : text.substr(eol + 1);
        // No value has a "#", so a comment may also follow one.
        line = Trim(line.substr(0, line.find('#')));
        if (line.empty()) continue;
        const std::string where = std::string(source) + ":" + std::to_string(lineNo) + ": ";
        // The first "=" separates, so a value may hold further ones.
        const size_t eq = line.find('=');
        if (eq == std::string_view::npos) throw ConfigError(where + "expected \"name = value\"");
        const std::string_view name = Trim(line.substr(0, eq));
        const std::string_view value = Trim(line.substr(eq + 1));
        // Has to come before Find: "lang" is no longer in the table and would be reported as an
        // unknown option.
        if (const Retired* r = FindRetired(name, value))
            throw ConfigError(where + RetiredText(*r, " = ", "remove the line"), false);
        const Option* option = Find(name);
        if (!option) throw ConfigError(where + "unknown option " + Quoted(name));
        // A repeated name is an error in a file, whereas on the command line the later value
        // replaces the earlier one.
        if (!seen.insert(option->info.name).second) throw ConfigError(where + std::string(name) + " is given twice");
        if (value.empty()) throw ConfigError(where + std::string(name) + " has no value");
        try {
            option->set(config, value);
        } catch (const BadValue& bad) {
            throw ConfigError(where + std::string(name) + " " + bad.reason);
        }
    }
}

// Binary mode keeps the bytes as they are, line ends included. An empty file is not an error and
// gives an empty string.
std::string ReadConfigFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw ConfigError("cannot read " + path + ": " + std::strerror(errno));
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) throw ConfigError("cannot read " + path);
    return text.str();
}

// Works in two passes: the first finds the options and keeps their values, the second stores them
// after the file. That way `--config` may stand anywhere among the arguments. Names are checked in
// the first pass, values in the second, so an unknown option is reported before the file is even
// read.
Invocation ParseCommandLine(const std::vector<std::string>& args, ReadFile readFile) {
    Invocation inv;
    std::vector<std::pair<const Option*, std::string>> given;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--help" || arg == "-h") {
            // Returns at once: later arguments are not looked at and no file is read. An error in
            // an earlier argument has been thrown by then.
            inv.help = true;
            return inv;
        }
        if (!arg.starts_with("--")) throw ConfigError("unexpected argument " + Quoted(arg));
        const size_t eq = arg.find('=');
        // Skips the two dashes: in "--workers=4" the "=" is at 9, so 9 - 2 = 7 characters are
        // taken, "workers".
        const std::string name = arg.substr(2, eq == std::string::npos ? std::string::npos : eq - 2);
        std::string value;
        if (eq != std::string::npos) {
            value = arg.substr(eq + 1);
        } else if (i + 1 < args.size()) {
            // The next argument is the value whatever it looks like, and `++i` keeps the loop from
            // reading it again as an option.
            value = args[++i];
        } else {
            throw ConfigError("--" + name + " needs a value");
        }
        if (name == "config") {
            if (value.empty()) throw ConfigError("--config needs a file");
            // If the option is repeated, the last file named is the one read.
            inv.configFile = value;
            continue;
        }
        if (const Retired* r = FindRetired(name, value))
            throw ConfigError("--" + RetiredText(*r, " ", "leave the option out"), false);
        const Option* option = Find(name);
        if (!option) throw ConfigError("unknown option " + Quoted("--" + name));
        given.emplace_back(option, value);
    }
    if (!inv.configFile.empty()) ApplyConfigText(readFile(inv.configFile), inv.configFile, inv.config);
    // An empty value, as from "--queue=", is not caught earlier; each setter refuses it by its own
    // rule.
    for (const auto& [option, value] : given) {
        try {
            option->set(inv.config, value);
        } catch (const BadValue& bad) {
            throw ConfigError("--" + std::string(option->info.name) + " " + bad.reason);
        }
    }
    return inv;
}

std::string UsageText() {
    std::string out =
        "usage: readlet-ocrd [--config FILE] [--OPTION VALUE]...\n"
        "  --config FILE          read options from FILE (\"name = value\" lines); the command line wins\n";
    for (const OptionInfo& o : Options()) {
        std::string head = "  --" + std::string(o.name) + " " + std::string(o.value);
        // Pads the left column to 25 characters so that the help texts line up. "  --queue N" has
        // 11 and gets 14 spaces; "  --recognition-timeout SECONDS" has 31, so it overruns the
        // column and gets a single space.
        head.resize(std::max<size_t>(head.size() + 1, 25), ' ');
        out += head + std::string(o.help) + "\n";
    }
    return out;
}

}  // namespace varn::ocrd
