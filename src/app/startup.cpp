// Start-up: the layers come up bottom to top, each once, then the configuration, the
// screen mode, the panel settings, and last the main screen with the current directory.
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "app/abend.h"
#include "app/color_schemes.h"
#include "app/command_line.h"
#include "app/config_menu.h"
#include "app/error_text.h"
#include "app/program.h"
#include "app/settings.h"
#include "dos/drives.h"
#include "dos/lfn.h"
#include "dos/pick_drive.h"
#include "dos/stack_guard.h"
#include "dos/temp_names.h"
#include "help/help_viewer.h"
#include "exec/history.h"
#include "exec/run_program.h"
#include "panel/lfn_info.h"
#include "panel/previous_dir.h"
#include "panel/status_panel.h"
#include "fileops/compare.h"
#include "fileops/fileops_services.h"
#include "fileops/find_files.h"
#include "fileops/print.h"
#include "panel/command_bar.h"
#include "panel/command_context.h"
#include "panel/dir_read.h"
#include "panel/file_filter.h"
#include "panel/file_table.h"
#include "panel/panel_display.h"
#include "platform/cp437.h"
#include "platform/dos_calls.h"
#include "platform/process/host_events.h"
#include "platform/terminal/screen_backend.h"
#include "tree/tree_model.h"
#include "tui/colors.h"
#include "tui/key_bar.h"
#include "tui/line_edit.h"
#include "tui/screen.h"
#include "tui/window.h"
#include "viewedit/viewedit.h"

namespace quim {

uint8_t HelpContext = 0;
bool QuitRequested = false;
uint8_t LastKeyChar = 0;
uint8_t LastKeyScan = 0;

namespace {

struct StartupState {
  std::string programDir;
  std::string swapDir;
};
StartupState st;

void ShowThreeLines(const std::array<std::string, 3>& lines) {
  ShowMessage(MessageColors, lines[0], lines[1], lines[2]);
}

void StackMessage(std::string_view l1, std::string_view l2, std::string_view l3) {
  ShowMessage(MessageColors, l1, l2, l3);
}

// Read inside the fatal handler: a view of the panel record, nothing allocated.
std::string_view AbendPanelPath() {
  return CurrentPanel != nullptr ? CurrentPanel->longPath.view() : std::string_view();
}
// The editor reads the settings it needs at the moment it runs.
EditorSettings EditorSettingsNow() {
  EditorSettings s;
  s.useExternalEditor = Settings.useExternalEditor != 0;
  s.editorFile = Settings.editorFile;
  s.waitAfterExec = Settings.waitAfterExec != 0;
  s.useIdleTime = Settings.useIdleTime != 0;
  return s;
}

std::string_view AbendSwapDir() { return st.swapDir; }

void OnTermination() {
  ShutdownSavingSteps();
  ScreenDone();
  std::exit(TerminationExitCode());
}

// Drives A and B are present when mapped (the floppies of the equipment word); C to Z
// when their free space can be had, with their type recorded.
void FillDriveTable() {
  ClearDriveTable();
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    DriveEntry* e = DriveEntryOf(letter);
    if (letter <= 'B') {
      e->present = DosDriveMapped(letter - 'A') ? 1 : 0;
      continue;
    }
    e->present = DriveReady(letter) ? 1 : 0;
    if (e->present) e->driveType = static_cast<uint8_t>(ClassifyDrive(letter));
  }
}

// Step 10: the configured panel settings become those of the current panel.
void ApplyPanelSettings() {
  const StartupSettingValues& v = ApplyStartupSettings(LfnActive != 0);
  CurrentPanel->sortOrder = v.sortOrder;
  CurrentPanel->prevSortOrder = v.sortOrder;
  CurrentFileFilter.nameFilter = v.nameFilter;
  CurrentFileFilter.dateFrom = v.dateFrom;
  CurrentFileFilter.dateTo = v.dateTo;
  CurrentFileFilter.sizeFrom = v.sizeFrom;
  CurrentFileFilter.sizeTo = v.sizeTo;
  CurrentFileFilter.attrSelect = v.attrSelect;
  LineEditInsert = v.insertMode;
  SetLfnDisplayMode(v.longNameMode);
  ApplyBoxFrame(Settings.boxFrame);
}

}  // namespace

const std::string& ProgramDirectory() { return st.programDir; }

void ErrorBeep() {
  Tone(440);
  Pause(10);
  ToneOff();
}

bool Startup(StartupOptions options, int& exitCode) {
  exitCode = 0;
  // Screen and keyboard; the terminal itself is entered only when something is shown.
  ScreenInit(std::move(options.backend));
  // Files and drives, the long-name decision, the dialog layers.
  HostFilesInit();
  DetectLfn();
  StackGuardInit();
  SetStackMessageHook(StackMessage);
  ResetWindows();
  LineEditReset();
  SetHelpHook(ShowHelp, &HelpContext);
  // The abend report stands in front of every other way out.
  InstallAbendReport();
  SetAbendSources({AbendPanelPath, AbendSwapDir, &LastKeyChar, &LastKeyScan});
  SetTerminationHandler(OnTermination);

  // Program initialisation proper.
  st.programDir = ProgramDir();
  CursorHidden();
  InitFileTable();
  ResetDirectoryReading();
  QuitRequested = false;
  CommandItem = 1;
  FillDriveTable();
  ApplyColorScheme(Monochrome ? 3 : 1);
  (void)ShiftFlags();

  std::string help;
  CommandLineResult cmd = ParseCommandLine(options.args, st.programDir, help);
  if (!cmd.refusal.empty()) {
    std::string err = Cp437ToUtf8(cmd.refusal);
    std::fwrite(err.data(), 1, err.size(), stderr);
  }
  if (cmd.exitNow) {
    std::string out = Cp437ToUtf8(help);
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fflush(stdout);
    exitCode = cmd.exitCode;
    return false;
  }

  // The configuration: loaded, or created with the standard settings.
  SettingsHostFacts facts;
  facts.monochrome = Monochrome;
  facts.font8x8 = Font8x8Active();
  facts.longNames = LfnActive != 0;
  facts.xmsOver128k = XmsPresent() && XmsFreeKilobytes() > 128;
  facts.programDir = st.programDir;
  SetSettingsHostFacts(facts);
  SetApplyColorSchemeHook([](uint8_t scheme) { ApplyColorScheme(scheme); });
  SetConfigFileName(cmd.cfgFile);
  SettingsLoadResult loaded = LoadOrCreateSettings();
  if (loaded.helpContext != 0) HelpContext = loaded.helpContext;
  // The write error belongs to the first start's save, which the not-found message
  // already reports as done: it comes first.
  if (!loaded.saveFailure.ok) ShowThreeLines(loaded.saveFailure.message);
  if (!loaded.message[0].empty() || !loaded.message[1].empty()) ShowThreeLines(loaded.message);

  // Screen mode, then the panel geometry from it.
  if (Settings.condensedDisplay || LastRow > 28) SelectFont8x8(Settings.condensedDisplay != 0);
  SetPanelGeometry();
  SetScreenRowsHook(FollowScreenRows);

  ApplyPanelSettings();
  MakeTempNames();
  st.swapDir = TempDirectory().str();
  AllocateTableStore(Settings.useXms != 0);
  InitExecution([](int code) { return ErrorText(code); });
  LoadHistory();
  MainKeyLabels[2] = LfnActive ? "DisLFN" : "      ";
  TreeKeyLabels[2] = MainKeyLabels[2];

  SetErrorTextHook([](int code) { return ErrorText(code); });
  SetPickDriveExplodingHook([] { return Settings.explodingMenus != 0; });
  InstallTreeServices({&HelpContext, &Settings.saveTree, &Settings.verifyDrives, ErrorBeep,
                       [](int code) { return ErrorText(code); },
                       [](std::string_view title, char first, char last) {
                         return static_cast<char>(PickDrive(title, first, last));
                       },
                       LongNameInfo});
  SetPreviousDirectoryHook(PreviousDirectory);
  SetViewEditHooks(EditorSettingsNow, [](int code) { return ErrorText(code); }, &HelpContext);
  InstallPanelDisplay();
  InstallPanelCommands({&HelpContext, &Settings.explodingMenus});
  InstallFileOps({&HelpContext, &Settings.verifyWrite, [](int code) { return ErrorText(code); }});
  SetPrinterSetup({&Settings.printDevice, &Settings.printHeader, &Settings.printTrailer});
  SetFindFilter(CurrentFileFilter);
  SetCompareNameHook([] { return CompareFirstFile.shown(); });
  InstallRemotePrompts();
  DrawMainScreen();
  DrawCommandBar();
  RefreshF11Label();
  DrawKeyBar(MainKeyLabels);
  RereadDirectory();
  return true;
}

}  // namespace quim
