/*
 * Checks how settings text and command-line arguments become a Config, and how a Config becomes
 * the service's limits, worker count and queue length. ParseCommandLine is handed its file reader,
 * so the tests pass FakeRead and keep their config files in the map named files. Rejected input
 * arrives as a ConfigError whose message is compared, in part or in full. The last test reads the
 * real settings file and man page from the source tree and holds them against the built-in option
 * list and defaults.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "ocrd/app/Config.h"

using namespace varn::ocrd;

namespace {

// Shared by the whole test program and not cleared between tests, so each test uses a path of its
// own, and /missing.conf must stay out of it.
std::map<std::string, std::string> files;

// An unknown path throws the same type as a bad setting, so a missing file reaches the caller of
// ParseCommandLine as a ConfigError with this text.
std::string FakeRead(const std::string& path) {
    const auto it = files.find(path);
    if (it == files.end()) throw ConfigError("cannot read " + path);
    return it->second;
}

// Starts from a default Config, so a setting the text leaves out keeps its default. The name
// ocrd.conf is not opened; it is the prefix of error messages, as in "ocrd.conf:2:".
Config FromText(const std::string& text) {
    Config c;
    ApplyConfigText(text, "ocrd.conf", c);
    return c;
}

// Input that is wrongly accepted gives "(no error)", which then shows up in the failed comparison.
// Exceptions of another type pass through and fail the test by themselves.
std::string ErrorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const ConfigError& e) {
        return e.what();
    }
    return "(no error)";
}

// Goes to the disk through the program's own reader, unlike FakeRead.
std::string Slurp(const std::string& path) { return ReadConfigFile(path); }

}  // namespace

// The text mixes the layouts a file may have: a comment line, an empty line, a CRLF ending, spaces
// around a line, no spaces around the equals sign, a comment after a value, and a last line
// without a newline.
TEST(Config, FileValuesAreRead) {
    const Config c = FromText(
        "# a studio's settings\n"
        "\n"
        "listen = 0.0.0.0:18601\r\n"
        "  engine=ppocr  \n"
        "workers = 3   # one per core\n"
        "queue = 0\n"
        "memory-budget = 1536\n"
        "max-body-mb = 8\n"
        "read-timeout = 30\n"
        "idle-timeout = 7\n"
        "min-body-rate = 8\n"
        "recognition-timeout = 40\n"
        "max-connections = 100\n"
        "max-per-client = 99\n"
        "instance = ocr-2\n"
        "log-format = json\n"
        "metrics = off");
    // Whole objects are compared, so a value that lands in the wrong field is noticed as well as a
    // missing one. The engine line needs no entry here because it leaves the Config as it was.
    Config want;
    want.host = "0.0.0.0";
    want.port = 18601;
    want.workers = 3;
    want.queue = 0;
    want.memoryBudgetMib = 1536;
    want.maxBodyMb = 8;
    want.readTimeoutS = 30;
    want.idleTimeoutS = 7;
    want.minBodyRateKib = 8;
    want.recognitionTimeoutS = 40;
    want.maxConnections = 100;
    want.maxPerClient = 99;
    want.instance = "ocr-2";
    want.logFormat = LogFormat::Json;
    want.metrics = false;
    EXPECT_EQ(c, want);
    // The brackets around an IPv6 address are syntax and don't reach the host. Port 0 is accepted,
    // and auto gives workers and queue the same values as leaving them out.
    Config v6;
    v6.host = "::1";
    v6.port = 0;
    EXPECT_EQ(FromText("listen = [::1]:0\nworkers = auto\nqueue = auto\n"), v6);
}

TEST(Config, BadFileLinesNameTheLineAndTheReason) {
    // The error is searched for as a part of the message, so later rows give only the piece that
    // matters. Empty lines count towards the line number, a repeated name is refused instead of
    // the last one winning, and an IPv6 host without brackets is refused. The 20-digit number
    // doesn't fit in 64 bits and must be reported, not wrapped. The long instance name has 33
    // characters, one over the limit.
    struct Case {
        const char* text;
        const char* error;
    } cases[] = {
        {"workers = 2\nworkers = 3\n", "ocrd.conf:2: workers is given twice"},
        {"\n\nspeed = 3\n", "ocrd.conf:3: unknown option \"speed\""},
        {"listen 0.0.0.0:1\n", "ocrd.conf:1: expected \"name = value\""},
        {"workers =\n", "ocrd.conf:1: workers has no value"},
        {"workers = 0\n", "ocrd.conf:1: workers expects a whole number from 1 to 64, not \"0\""},
        {"workers = 2x\n", "ocrd.conf:1: workers expects a whole number from 1 to 64, not \"2x\""},
        {"workers = -3\n", "not \"-3\""},
        {"workers = 99999999999999999999\n", "not \"99999999999999999999\""},
        {"queue = 1025\n", "queue expects a whole number from 0 to 1024"},
        {"max-body-mb = 0\n", "max-body-mb expects a whole number from 1 to 4096"},
        {"memory-budget = 0\n", "memory-budget expects a whole number from 1 to 16777216, not \"0\""},
        {"memory-budget = 2G\n", "memory-budget expects a whole number from 1 to 16777216, not \"2G\""},
        {"read-timeout = 1.5\n", "read-timeout expects"},
        {"listen = 0.0.0.0\n", "listen expects HOST:PORT"},
        {"listen = :80\n", "listen expects HOST:PORT"},
        {"listen = ::1:80\n", "listen expects HOST:PORT"},
        {"listen = []:80\n", "listen expects HOST:PORT"},
        {"listen = host:65536\n", "listen expects HOST:PORT"},
        {"engine = paddle\n", "ocrd.conf:1: engine expects ppocr, not \"paddle\""},
        {"instance = Studio\n", "instance expects 1 to 32 of a-z"},
        {"instance = -a\n", "instance expects"},
        {"instance = a/b\n", "instance expects"},
        {"instance = abcdefghijklmnopqrstuvwxyz0123456\n", "instance expects"},
        {"log-format = xml\n", "log-format expects text or json, not \"xml\""},
        {"metrics = yes\n", "metrics expects on or off"},
        {"config = other.conf\n", "unknown option \"config\""},
    };
    for (const Case& c : cases) {
        const std::string error = ErrorOf([&] { FromText(c.text); });
        EXPECT_NE(error.find(c.error), std::string::npos) << c.text << " gave: " << error;
    }
    // A typo is echoed, but a long value only in part.
    const std::string error = ErrorOf([] { FromText("instance = " + std::string(5000, '!') + "\n"); });
    // The value has 5000 characters, so a message below 200 proves that it was shortened.
    EXPECT_LT(error.size(), 200u) << error;
}

TEST(Config, TheCommandLineWinsOverTheFile) {
    files["/etc/ocrd.conf"] = "workers = 2\nmetrics = off\ninstance = a\n";
    // The option --workers stands before --config and still wins, so precedence doesn't depend on
    // the order of arguments. Both spellings, "--name value" and "--name=value", are used. Metrics
    // is set in the file alone and keeps the file's value.
    const Invocation inv = ParseCommandLine({"--workers", "3", "--config", "/etc/ocrd.conf", "--instance=b"}, FakeRead);
    EXPECT_EQ(inv.configFile, "/etc/ocrd.conf");
    EXPECT_EQ(inv.config.workers, 3);
    EXPECT_FALSE(inv.config.metrics);
    EXPECT_EQ(inv.config.instance, "b");
    EXPECT_FALSE(inv.help);
    EXPECT_EQ(ParseCommandLine({}, FakeRead).config, Config{});
    EXPECT_TRUE(ParseCommandLine({"--workers", "2", "--help"}, FakeRead).help);
}

TEST(Config, BadCommandLinesSayWhy) {
    files["/bad.conf"] = "workers = 2\nmetrics = maybe\n";
    // Errors from the command line name the option with its dashes, while errors from a file name
    // the path and line. An argument without dashes is refused as well.
    struct Case {
        std::vector<std::string> args;
        const char* error;
    } cases[] = {
        {{"--workers"}, "--workers needs a value"},
        {{"--speed", "3"}, "unknown option \"--speed\""},
        {{"serve"}, "unexpected argument \"serve\""},
        {{"--workers", "many"}, "--workers expects a whole number from 1 to 64, not \"many\""},
        {{"--listen=nowhere"}, "--listen expects HOST:PORT"},
        {{"--config", "/missing.conf"}, "cannot read /missing.conf"},
        {{"--config="}, "--config needs a file"},
        // The file is checked even when the command line would override it.
        {{"--config", "/bad.conf", "--metrics", "on"}, "/bad.conf:2: metrics expects on or off"},
    };
    for (const Case& c : cases) {
        const std::string error = ErrorOf([&] { ParseCommandLine(c.args, FakeRead); });
        EXPECT_NE(error.find(c.error), std::string::npos) << c.args[0] << " gave: " << error;
    }
}

// A settings file or command line written for the retired tesseract engine
// stops the start with one line that says what to change, without the
// usage line an unknown option gets.
TEST(Config, SettingsOfTheRetiredEngineSayWhatToChange) {
    files["/old.conf"] = "workers = 2\nengine = tesseract\n";
    files["/lang.conf"] = "# tuned for the old engine\nlang = chi_sim+eng\n";
    // The file rows expect the advice to remove the line, the command-line rows to leave the
    // option out. Both spellings of --engine give the same text, and --lang is refused for its
    // name, with a value other than the one in the file.
    struct Case {
        std::vector<std::string> args;
        const char* error;
    } cases[] = {
        {{"--config", "/old.conf"},
         "/old.conf:2: engine = tesseract: the tesseract engine was retired and ppocr is the only one; remove the "
         "line"},
        {{"--config", "/lang.conf"},
         "/lang.conf:2: lang: it named the tesseract engine's languages, and that engine was retired (ppocr needs "
         "none); remove the line"},
        {{"--engine", "tesseract"},
         "--engine tesseract: the tesseract engine was retired and ppocr is the only one; leave the option out"},
        {{"--engine=tesseract"},
         "--engine tesseract: the tesseract engine was retired and ppocr is the only one; leave the option out"},
        {{"--lang", "HanS"},
         "--lang: it named the tesseract engine's languages, and that engine was retired (ppocr needs none); leave "
         "the option out"},
    };
    for (const Case& c : cases) {
        try {
            ParseCommandLine(c.args, FakeRead);
            ADD_FAILURE() << c.args[0] << " " << c.args.back() << " started";
        } catch (const ConfigError& e) {
            // The whole message is compared here, not a part of it, since the advice in it is what
            // is being tested.
            EXPECT_EQ(std::string(e.what()), c.error);
            EXPECT_FALSE(e.usageHelps()) << c.error;
        }
    }
    // The one engine may still be named; a typo keeps the usage line.
    EXPECT_EQ(ParseCommandLine({"--engine", "ppocr"}, FakeRead).config, Config{});
    try {
        // A shortened option name is not completed to the real one, so --engin is an unknown
        // option.
        ParseCommandLine({"--engin", "ppocr"}, FakeRead);
        ADD_FAILURE() << "--engin started";
    } catch (const ConfigError& e) {
        EXPECT_TRUE(e.usageHelps()) << e.what();
    }
}

// The front's limits come from the options alone: a default config gives
// the limits the man page names, and each option reaches its own field.
TEST(Config, ServiceOptionsFollowTheConfig) {
    // The numbers in the second row all differ from one another, so two options that were swapped
    // on their way to the fields would be noticed.
    struct Case {
        std::vector<std::string> args;
        std::string host;
        int port;
        size_t bodyMib;
        int readS, idleS, recognitionS;
        size_t rateKib, connections, perClient;
        std::string instance;
    } cases[] = {
        {{}, "127.0.0.1", 18600, 48, 10, 5, 20, 32, 512, 64, ""},
        {{"--listen=[::1]:0",
          "--max-body-mb=2",
          "--read-timeout=3",
          "--idle-timeout=4",
          "--recognition-timeout=7",
          "--min-body-rate=1",
          "--max-connections=9",
          "--max-per-client=8",
          "--instance=ocr-2"},
         "::1",
         0,
         2,
         3,
         4,
         7,
         1,
         9,
         8,
         "ocr-2"},
    };
    for (const Case& c : cases) {
        const ServiceOptions o = ServiceOptionsFrom(ParseCommandLine(c.args, FakeRead).config);
        const std::string what = c.args.empty() ? "defaults" : "options";
        EXPECT_EQ(o.host, c.host) << what;
        EXPECT_EQ(o.port, c.port) << what;
        // The option is in MiB and the service counts bytes: the default 48 becomes 48 << 20 =
        // 50331648.
        EXPECT_EQ(o.maxBodyBytes, c.bodyMib << 20) << what;
        // The one read-timeout option sets the limit for the head and for the body alike.
        EXPECT_EQ(o.headTimeout, std::chrono::seconds(c.readS)) << what;
        EXPECT_EQ(o.bodyTimeout, std::chrono::seconds(c.readS)) << what;
        EXPECT_EQ(o.idleTimeout, std::chrono::seconds(c.idleS)) << what;
        EXPECT_EQ(o.recognitionTimeout, std::chrono::seconds(c.recognitionS)) << what;
        // The option is in KiB, so the default 32 becomes 32 << 10 = 32768 bytes.
        EXPECT_EQ(o.minBodyRate, c.rateKib << 10) << what;
        EXPECT_EQ(o.maxConnections, c.connections) << what;
        EXPECT_EQ(o.maxConnectionsPerClient, c.perClient) << what;
        EXPECT_EQ(o.instance, c.instance) << what;
    }
}

TEST(Config, AutoWorkersAndQueue) {
    // Left to themselves, workers follow the cores up to kMaxDefaultWorkers and the queue holds
    // two requests per worker. A given worker count is not cut to the cores: 6 workers on 2 cores
    // stay 6, with a queue of 12. A queue of 0 is a real setting and must not be taken for auto.
    struct Case {
        std::vector<std::string> args;
        int cores, workers;
        size_t queue;
    } cases[] = {
        {{}, 1, 1, 2},
        {{}, 2, 2, 4},
        {{}, 16, Config::kMaxDefaultWorkers, 2 * Config::kMaxDefaultWorkers},
        {{"--workers", "6"}, 2, 6, 12},
        {{"--queue", "0"}, 2, 2, 0},
        {{"--workers", "3", "--queue", "5"}, 16, 3, 5},
    };
    for (const Case& c : cases) {
        const Config config = ParseCommandLine(c.args, FakeRead).config;
        // The worker count has to be settled first, because an automatic queue length is worked
        // out from it.
        const int workers = WorkerCount(config, c.cores);
        EXPECT_EQ(workers, c.workers) << c.cores;
        EXPECT_EQ(QueueLength(config, workers), c.queue) << c.cores;
    }
}

TEST(Config, InstanceNames) {
    // The longest good name has 32 characters and the last bad one 33, which pins the limit from
    // both sides. The empty string is no valid name, although an unset instance is stored as one.
    for (const char* good : {"a", "0", "ocr-1", "abcdefghijklmnopqrstuvwxyz012345"}) EXPECT_TRUE(IsInstanceName(good));
    for (const char* bad : {"", "-a", "A", "a.b", "a b", "a_b", "a/b", "abcdefghijklmnopqrstuvwxyz0123456"})
        EXPECT_FALSE(IsInstanceName(bad)) << bad;
}

// The shipped file, the man page and --help describe the binary's options.
TEST(Config, ShippedFileAndManPageCoverEveryOption) {
    const std::string conf = Slurp(VARN_SOURCE_DIR "/ocrd/deploy/readlet-ocrd.conf");
    const std::string man = Slurp(VARN_SOURCE_DIR "/ocrd/deploy/readlet-ocrd.8");
    const std::string usage = UsageText();

    // Each option's line, "#name = default" (or set, for the address),
    // taken out of its comment gives back the defaults.
    std::string uncommented = "\n";
    // Walks the file line by line and builds the text that would result if each option's line were
    // switched on.
    size_t pos = 0;
    while (pos < conf.size()) {
        const size_t eol = conf.find('\n', pos);
        // The newline stays part of the line, so the pieces can be joined again as they are. A
        // last line without one is taken up to the end of the text.
        std::string line = conf.substr(pos, eol == std::string::npos ? std::string::npos : eol - pos + 1);
        pos = eol == std::string::npos ? conf.size() : eol + 1;
        // What separates an option from prose is the character after the hash sign: "#name =
        // value" is an option, while "# " starts a remark even if it contains an equals sign.
        if (line.starts_with("#") && line.find(" = ") != std::string::npos && !line.starts_with("# ")) {
            uncommented += line.substr(1);
        } else if (!line.starts_with("#")) {
            uncommented += line;
        }
    }
    Config fromFile;
    // Unknown and repeated names are refused here, so a stale or doubled option in the shipped
    // file fails the test with a ConfigError.
    ApplyConfigText(uncommented, "readlet-ocrd.conf", fromFile);
    // The instance has no default; its line shows a name. The model folder's
    // default is the build's own; the file shows the package's.
    EXPECT_FALSE(fromFile.instance.empty());
    fromFile.instance.clear();
    EXPECT_EQ(fromFile.modelDir, "/usr/share/readlet-ocrd");
    fromFile.modelDir.clear();
    // With the two exceptions cleared, each value shown in the file must equal the built-in
    // default, so changing a default means changing the file too.
    EXPECT_EQ(fromFile, Config{});

    // The built-in list leads the check: an option added there has to appear in the file, the man
    // page and the usage text before this passes.
    for (const OptionInfo& o : Options()) {
        const std::string name(o.name);
        // The newline in front ties the name to the start of a line, so an option can't be found
        // inside a longer name. The text begins with a newline of its own to make this work for
        // the first line.
        EXPECT_NE(uncommented.find("\n" + name + " = "), std::string::npos) << name << " missing from the file";
        std::string roff = "\\-\\-";  // troff spells a hyphen "\-"
        // For example, log-format becomes \-\-log\-format. The space searched for after it keeps a
        // longer option with the same beginning from counting as this one.
        for (const char c : name) roff += c == '-' ? std::string("\\-") : std::string(1, c);
        EXPECT_NE(man.find(roff + " "), std::string::npos) << name << " missing from the man page";
        EXPECT_NE(usage.find("--" + name + " "), std::string::npos) << name;
    }
    // The config option can't be covered by the loop, since a settings file may not contain it, so
    // it is looked up by itself.
    EXPECT_NE(man.find("\\-\\-config"), std::string::npos);
}
