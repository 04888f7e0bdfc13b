/*
 * Turns the argument list into a CommandLine, then matches its host names against the available
 * slots. Parsing collects each problem it finds and joins them into the error field, so a caller
 * must look there before acting on the other fields. SelectSlots throws instead, because only
 * there are the available slots known. Both steps judge names with IsKnownHost, and so by the same
 * kSlotTable.
 */
#include "installer/CommandLine.h"

#include "base/Error.h"
#include "base/ServiceAddress.h"
#include "base/Str.h"

namespace varn::installer {
namespace {

constexpr std::u16string_view kAllHosts = u"all";

// The version part of a slot key: "X7" of "X7_64", all of "X4".
std::u16string_view VersionOf(std::u16string_view slotKey) { return slotKey.substr(0, slotKey.find(u'_')); }

bool IsKnownHost(std::u16string_view name) {
    for (const SlotInfo& info : kSlotTable)
        if (EqualsNoCase(name, VersionOf(info.slotKey)) || EqualsNoCase(name, info.slotKey)) return true;
    return false;
}

// Empty pieces are kept as empty names: "X7,,X8" gives three, so the gap is still put to
// IsKnownHost.
std::vector<std::u16string> SplitHosts(std::u16string_view list) {
    std::vector<std::u16string> names;
    size_t start = 0;
    while (true) {
        const size_t comma = list.find(u',', start);
        // After the last comma the count is huge, and substr cuts it to what remains.
        names.emplace_back(TrimBlanks(list.substr(start, comma - start)));
        if (comma == std::u16string_view::npos) break;
        start = comma + 1;
    }
    return names;
}

// The value after "name=" when `arg` is that switch; nullopt otherwise.
std::optional<std::u16string> ValueOf(std::u16string_view arg, std::u16string_view name) {
    // The length test must come first, since arg[name.size()] needs a character there. A bare
    // "/hosts" gives nullopt and ends as unrecognised; "/hosts=" gives an empty value.
    if (arg.size() <= name.size() || !EqualsNoCase(arg.substr(0, name.size()), name) || arg[name.size()] != u'=')
        return std::nullopt;
    return std::u16string(arg.substr(name.size() + 1));
}

}  // namespace

CommandLine ParseCommandLine(const std::vector<std::u16string>& args) {
    CommandLine line;
    std::vector<std::u16string> problems;
    bool seenHosts = false, seenServer = false, seenLog = false;
    auto twice = [&](bool& seen, std::u16string_view name) {
        if (seen) problems.push_back(std::u16string(name) + u" 只能出现一次");
        seen = true;
    };
    for (const std::u16string& arg : args) {
        if (EqualsNoCase(arg, u"/install") || EqualsNoCase(arg, u"/uninstall")) {
            if (line.command != Command::Window) problems.push_back(u"只能给出 /install 或 /uninstall 之一");
            line.command = EqualsNoCase(arg, u"/install") ? Command::Install : Command::Uninstall;
        } else if (EqualsNoCase(arg, u"/quiet")) {
            line.quiet = true;
        } else if (EqualsNoCase(arg, u"/close-host")) {
            line.closeHost = true;
        } else if (auto hosts = ValueOf(arg, u"/hosts")) {
            twice(seenHosts, u"/hosts");
            // A repeated /hosts is an error, yet its names replace the earlier ones rather than
            // adding to them.
            line.hosts.clear();
            for (std::u16string& name : SplitHosts(*hosts)) {
                if (EqualsNoCase(name, kAllHosts)) continue;
                if (!IsKnownHost(name)) problems.push_back(u"未知的主机版本：“" + name + u"”");
                line.hosts.push_back(std::move(name));
            }
            // "all" stands alone: mixed with names it would mean nothing.
            const bool all = line.hosts.size() != SplitHosts(*hosts).size();
            // "X7,all" splits into two names but stores one, so it is refused. "all" alone leaves
            // the list empty, which SelectSlots takes as every available slot.
            if (all && !line.hosts.empty()) problems.push_back(u"/hosts=all 不能与版本名同时给出");
        } else if (auto server = ValueOf(arg, u"/ocr-server")) {
            twice(seenServer, u"/ocr-server");
            line.ocrServer = *server;
            if (!IsServiceAddress(*server))
                problems.push_back(u"/ocr-server 的值“" + *server + u"”应为 http:// 或 https:// 加主机名及可选的端口");
        } else if (auto log = ValueOf(arg, u"/log")) {
            twice(seenLog, u"/log");
            line.logPath = *log;
            if (log->empty()) problems.push_back(u"/log 需要一个文件路径");
        } else {
            problems.push_back(u"无法识别的参数：“" + arg + u"”");
        }
    }
    // Added only when nothing else is wrong, for example for "/quiet" alone.
    if (line.command == Command::Window && !args.empty() && problems.empty())
        problems.push_back(u"需要 /install 或 /uninstall");
    // Tests the seen flags, not the values: "/hosts=all" leaves hosts as empty as no switch does.
    if (line.command == Command::Uninstall && (seenHosts || seenServer))
        problems.push_back(u"/uninstall 不接受 /hosts 和 /ocr-server");
    for (const std::u16string& p : problems) line.error += (line.error.empty() ? u"" : u"\r\n") + p;
    return line;
}

std::array<bool, kSlotCount> SelectSlots(const std::vector<std::u16string>& hosts,
                                         const std::array<VersionSlot, kSlotCount>& slots) {
    std::array<bool, kSlotCount> selected{};
    if (hosts.empty()) {
        for (size_t i = 0; i < kSlotCount; ++i) selected[i] = slots[i].available;
        return selected;
    }
    for (const std::u16string& name : hosts) {
        // One available slot is enough: "X7" succeeds with only its 64-bit slot on offer, while
        // "X7_32" would then throw.
        bool any = false;
        for (size_t i = 0; i < kSlotCount; ++i) {
            const std::u16string_view key = kSlotTable[i].slotKey;
            if (!EqualsNoCase(name, VersionOf(key)) && !EqualsNoCase(name, key)) continue;
            if (!slots[i].available) continue;
            selected[i] = true;
            any = true;
        }
        if (!any) {
            if (!IsKnownHost(name)) throw Error(u"未知的主机版本：“" + name + u"”");
            throw Error(u"主机版本“" + name + u"”在本机不可安装（未找到该版本，或安装包不支持）");
        }
    }
    return selected;
}

}  // namespace varn::installer
