#include "installer/Main.h"

#include "base/Error.h"
#include "base/SwallowedError.h"
#include "installer/Commands.h"
#include "installer/Discovery.h"
#include "installer/Ini.h"
#include "installer/MachineSettings.h"
#include "installer/Paths.h"
#include "installer/SettingsFolder.h"
#include "installer/StateFile.h"
#include "installer/Utils.h"
#include "installer/WorkFolder.h"
#include "installer/Zip.h"

namespace varn::installer {
namespace {

constexpr std::u16string_view kSupportSection = u"支持";

std::u16string WithoutSlash(const std::u16string& folder) {
    return folder.empty() || folder.back() != u'\\' ? folder : folder.substr(0, folder.size() - 1);
}

// The standard error box for what ended a command: our error's own text, or
// a fixed text for any other (whose own text goes to the debug output).
void ShowCommandError(IMessages& messages, std::u16string_view command, const std::exception& error) noexcept {
    try {
        if (const auto* ours = dynamic_cast<const Error*>(&error)) {
            messages.ShowError(ours->Message());
        } else {
            NoteSwallowedError(command, error);
            messages.ShowError(u"内部错误");
        }
    } catch (const std::exception& e) {
        // The error box itself failed; nothing more can be shown.
        NoteSwallowedError(command, e);
    }
}

// Runs a command so that no error ends it silently or leaves the window.
template <typename Command>
void Guarded(IMessages& messages, std::u16string_view name, Command&& command) noexcept {
    try {
        command();
    } catch (const std::exception& e) {
        ShowCommandError(messages, name, e);
    }
}

}  // namespace

TForm1Logic::TForm1Logic(Platform& platform, IForm1View& view) : p_(platform), view_(view) {}
TForm1Logic::~TForm1Logic() = default;

void TForm1Logic::FormCreate() {
    IFileSystem& files = p_.files;

    workDir_ = MakeWorkFolder(files, p_.system);

    // The payload goes to disk and is extracted there, but nothing is
    // read back from WorkDir: any program of the unelevated user can change
    // it, so the archive's bytes stay in memory and serve every later read.
    const std::u16string archive = workDir_ + u"install.zip";
    const std::string bytes = p_.system.OwnResource(u"install");
    files.WriteBytes(archive, bytes);
    const std::u16string extracted = workDir_ + u"install\\";
    payload_ = Payload(ExtractZip(bytes, workDir_, extracted, files), extracted, files);

    // The StateFile in the settings folder (made when missing), and the
    // payload's install.ini: which versions it supports, what each gets.
    settings_ = std::make_unique<SettingsFolder>(files, p_.system);
    settingsDir_ = settings_->Path();
    stateFile_ = OpenStateFile(*settings_);
    const std::string* config = payload_.Find(extracted + u"install.ini", files);
    if (!config) throw Error(u"安装包中没有 install.ini");
    configFile_ = std::make_unique<IniFile>(IniFile::Parse(*config));

    // A version is offered when install.ini supports it, and a 64-bit one
    // only on 64-bit Windows.
    const bool win64 = p_.system.IsWin64();
    for (size_t i = 0; i < kSlotCount; ++i) {
        const auto value = ParseIniInteger(configFile_->ReadString(kSupportSection, kSlotTable[i].slotKey, u""));
        slots_[i].available = value && *value != 0 && (win64 || !kSlotTable[i].is64);
    }
    // Find each host's Config folder in the registry; an offered version
    // whose host was not found is withdrawn, the others get their copy plan.
    DiscoverHosts(p_.registry, p_.system, slots_);
    for (size_t i = 0; i < kSlotCount; ++i)
        if (slots_[i].available) BuildCopyPlan(slots_[i], kSlotTable[i].slotKey, *configFile_, workDir_);
    // One box per version: ticked and enabled exactly when it is offered.
    for (size_t i = 0; i < kSlotCount; ++i) view_.SetSlotBox(i, slots_[i].available, slots_[i].available);
    // Uninstall is enabled when the StateFile records an installation. An
    // unreadable StateFile shows no records; Install reports it.
    bool recorded = false;
    try {
        recorded = stateFile_->SectionHasKey(kInstalledSection) || stateFile_->SectionHasKey(kSettingsSection);
    } catch (const Error& e) {
        NoteSwallowedError(u"FormCreate", e);
    }
    view_.SetUninstallEnabled(recorded);
}

void TForm1Logic::FormClose() noexcept {
    if (workDir_.empty()) return;
    try {
        if (!p_.files.RemoveTree(WithoutSlash(workDir_))) NoteSwallowedError(u"FormClose: cannot remove", workDir_);
    } catch (const std::exception& e) {
        NoteSwallowedError(u"FormClose", e);
    }
}

void TForm1Logic::btn_InstallClick() noexcept {
    Guarded(p_.messages, u"btn_InstallClick", [this] { InstallSelected(); });
}

void TForm1Logic::btn_UninstallClick() noexcept {
    Guarded(p_.messages, u"btn_UninstallClick", [this] { UninstallRecorded(); });
}

void TForm1Logic::InstallSelected() {
    IFileSystem& files = p_.files;
    if (!CloseRunningHost(p_.processes, p_.messages)) return;
    view_.SetUninstallEnabled(true);
    // The version is written first: a StateFile that cannot be written stops
    // the command before anything is copied that could not be recorded.
    stateFile_->WriteString(kVersionSection, u"ID", view_.Caption());

    std::vector<std::u16string> failed;
    const std::u16string source = workDir_ + u"install\\";
    // With the user's rights and checked: the folder is the user's.
    if (!CopyToSettings(files, payload_, source + u"CT.exe", *settings_, u"CT.exe", true))
        failed.push_back(settingsDir_ + u"CT.exe");
    if (!CopyToSettings(files, payload_, source + u"Readlet.bak", *settings_, u"Readlet.bak", false))
        failed.push_back(settingsDir_ + u"Readlet.bak");

    for (size_t i = 0; i < kSlotCount; ++i) {
        if (!view_.IsSlotTicked(i) || !slots_[i].plan) continue;
        InstallCopyPlan(files,
                        payload_,
                        *stateFile_,
                        *slots_[i].plan,
                        kSlotTable[i].slotKey,
                        HostRoot(slots_[i].configDir),
                        failed);
    }
    if (!ocrServer_.empty()) WriteOcrServer(p_.registry, *stateFile_, ocrServer_);
    if (failed.empty())
        p_.messages.Show(
            std::u16string(kInstalledText), std::u16string(kNoticeCaption), MsgButtons::Ok, MsgIcon::Information);
    else
        p_.messages.Show(ListMessage(kInstallIncompleteText, failed),
                         std::u16string(kNoticeCaption),
                         MsgButtons::Ok,
                         MsgIcon::Warning);
}

void TForm1Logic::UninstallRecorded() {
    if (!CloseRunningHost(p_.processes, p_.messages)) return;
    const UninstallOutcome out = RemoveRecordedFiles(p_.files, *stateFile_, slots_);
    RemoveRecordedSettings(p_.registry, *stateFile_);
    if (!out.recordsLeft) {
        stateFile_->EraseSection(kInstalledSection);
        view_.SetUninstallEnabled(false);
    }
    if (!out.notDeleted.empty())
        p_.messages.Show(ListMessage(kUninstallIncompleteText, out.notDeleted),
                         std::u16string(kNoticeCaption),
                         MsgButtons::Ok,
                         MsgIcon::Warning);
    else if (out.records > 0)
        p_.messages.Show(
            std::u16string(kUninstalledText), std::u16string(kNoticeCaption), MsgButtons::Ok, MsgIcon::Information);
}

}  // namespace varn::installer
