// The widget process: reads its settings (--config, --set, the flags that are other names
// for settings, the settings file and TESSARY_* variables), readies the process for them, and
// hands over to the widget runtime, which hosts TessaryWidget with options made from them;
// --demo runs it offline against the emulator.
#include <CLI/CLI.hpp>

#include <atomic>
#include <iostream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/allocator_settings.h"
#include "base/build_version.h"
#include "base/core_dumps.h"
#include "base/line_writer.h"
#include "base/standard_output.h"
#include "demo.h"
#include "platform/app_group_containers.h"
#include "platform/defaults.h"
#include "settings/process_settings.h"
#include "settings/secret_variables.h"
#include "settings/settings_command_line.h"
#include "widget/account_sign_in.h"
#include "widget/setup_notice.h"
#include "widget/tessary_widget.h"
#include "widget/widget_settings.h"
#include "widgetkit/desktop/desktop_surfaces.h"
#include "widgetkit/desktop/desktop_windows.h"
#include "widgetkit/widget_runtime.h"

namespace tessary {
namespace {

using widgetkit::ProgramStop;

// What main() keeps between the runtime's hooks, all of them on the main thread but
// makeWidget, which runs after them.
struct WidgetProgram {
  std::string settingsFile;
  std::vector<std::string> settingOverrides;  // NAME=VALUE
  SettingFlags settingFlags;                  // --port, --out, --scale, ...
  demo::DemoCommandLine demoCommandLine;
  demo::DemoOptions demo;
  Settings settings;
  Clock clock = systemClock();
  // The desktop windows' largest scale factor, told from their thread (0: none yet).
  std::shared_ptr<std::atomic<int>> desktopScale = std::make_shared<std::atomic<int>>(0);

  void addOptions(CLI::App& app) {
    app.description(
        "tessary-widget: the Tessary widget: the signed-in account's Twitter timeline, as a live "
        "page on this machine, in windows on the desktop, or drawn to files");
    settingFlags.add(app, FlagProgram::widget);
    app.set_version_flag("--version", "tessary-widget " + std::string(buildVersion()),
                         "the version and the commit it was built from");
    demoCommandLine.add(app);
    app.add_option("--config", settingsFile, "settings file (TOML)")->type_name("FILE");
    addSetOption(app, settingOverrides,
                 "a setting and its value (e.g. api_base_address=...); repeatable");
  }

  std::expected<void, ProgramStop> prepare(widgetkit::HostOptions& options) {
    auto demoOptions = demoCommandLine.options();
    if (!demoOptions)
      return std::unexpected(ProgramStop{demoOptions.error(), 2});
    demo = std::move(*demoOptions);
    SettingsSources sources;
    sources.file = settingsFile;
    auto assignments = parseSettingAssignments(settingOverrides);
    if (!assignments) {
      // The item may be a secret given without its name: it is never repeated.
      return std::unexpected(ProgramStop{
          "--set value " + std::to_string(assignments.error().index + 1) + " is not NAME=VALUE",
          2});
    }
    sources.overrides = std::move(*assignments);
    sources.flags = settingFlags.given();
    auto loaded = loadSettings(sources);
    if (!loaded)
      return std::unexpected(ProgramStop{"host: " + loaded.error().message(), 2});
    settings = std::move(*loaded);
    applyHostSettings(settings, options);
    if (auto desktop = applyDesktopSettings(settings, options, processEnvironment()); !desktop)
      return std::unexpected(ProgramStop{"host: " + desktop.error(), 2});
    // Before any thread starts: it sets the environment GTK reads.
    if (options.desktop)
      widgetkit::desktop::preferCairoRenderer();
    if (demo.enabled) {
      options.writeIndexPage = true;
      options.hourSeconds = demo.hourSeconds;
    }
    return {};
  }

  std::expected<std::shared_ptr<void>, ProgramStop> start(
      const widgetkit::HostSurroundings& surroundings) {
    clock = surroundings.clock();
    std::shared_ptr<void> offlineWorld;
    if (demo.enabled) {
      if (demo.hourSeconds && surroundings.lapse())
        LineWriter(&std::cerr).line(demo::timeLapseLine(*demo.hourSeconds, *surroundings.lapse()));
      auto prepared = demo::prepareDemo(demo, settings, clock);
      if (!prepared)
        return std::unexpected(ProgramStop{"host: demo: " + prepared.error(), 1});
      offlineWorld = std::move(*prepared);
    }
    configureProcess(settings);
    // Beside the host's own lines: standard output carries only the widget's diagnostics.
    reportMissingSetup(settings, std::cerr);
    return offlineWorld;
  }

  // Opens the windows, learning the largest scale they are drawn at. When a window goes
  // beyond it later (moved to a denser monitor), or the first report is above the pictures'
  // scale (a timeline may have come before it), the pictures in hand are too small: a new
  // timeline reads them again.
  std::expected<std::unique_ptr<widgetkit::Surface>, std::string> openDesktop(
      widgetkit::DesktopRequest request) {
    request.scaleGrew = [scale = desktopScale, reload = request.reloadNow,
                         picturesScale = settings.scale](int grown) {
      const int previous = scale->exchange(grown);
      if ((previous != 0 || grown > picturesScale) && reload)
        reload();
    };
    return widgetkit::desktop::openDesktopSurfaces(std::move(request));
  }

  // The shared suite holds the sign-in: a new one, or a sign-out, reaches the page at once.
  std::vector<std::filesystem::path> watchedFiles() const {
    const AppGroupContainers containers(settings.appGroupConfiguration());
    auto suite = UserDefaults::suite(kWidgetAppGroup, DefaultsAccess::readOnly, containers);
    if (!suite)
      return {};
    return {suite->file()};
  }
};

}  // namespace
}  // namespace tessary

namespace {

// A host that keeps running (--watch, --serve, --desktop; the modes are flags only) gains from
// the allocator's settings for long runs; a one-off run (--once, --help, --version) would only
// pay a second start-up for them.
bool runsForDays(int argc, char** argv) {
  for (int i = 1; i < argc && std::string_view(argv[i]) != "--"; ++i) {
    const std::string_view word = argv[i];
    if (word == "--watch" || word == "--serve" || word == "--desktop")
      return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  // First of all: it may start the program again, which would undo what follows.
  tessary::settleAllocator(argv, runsForDays(argc, argv));
  // Before the settings, the suite or a reply put a secret in memory.
  tessary::turnOffCoreDumps();
  // Out of the environment before any thread or child (a browser for a link) starts.
  tessary::takeSecretVariables();
  tessary::WidgetProgram program;
  const int status = tessary::widgetkit::widgetMain<tessary::TessaryWidget>(
      argc, argv,
      {.describe = tessary::describeEntry,
       .addOptions = [&program](CLI::App& app) { program.addOptions(app); },
       .prepare =
           [&program](tessary::widgetkit::HostOptions& options) {
             return program.prepare(options);
           },
       .start =
           [&program](const tessary::widgetkit::HostSurroundings& surroundings) {
             return program.start(surroundings);
           },
       .reloadWhenChanged = [&program] { return program.watchedFiles(); },
       .makeWidget =
           [&program] {
             tessary::TessaryWidget widget{program.settings, program.clock};
             widget.desktopScale = [scale = program.desktopScale] { return scale->load(); };
             return widget;
           },
       .openDesktop =
           [&program](tessary::widgetkit::DesktopRequest request) {
             return program.openDesktop(std::move(request));
           },
       .account = [&program] { return tessary::makeAccountActions(program.settings); }});
  return tessary::finishStandardOutput("tessary-widget", status);
}
