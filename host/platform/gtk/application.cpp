#include "host/platform/gtk/application.hpp"

#include "host/app/app_folders.hpp"
#include "host/app/command_line.hpp"
#include "host/app/config_thread.hpp"
#include "host/app/embedded_files.hpp"
#include "host/app/logging.hpp"
#include "host/commands/scroll_store.hpp"
#include "host/commands/startup_file.hpp"
#include "host/platform/gtk/main_window.hpp"

#include <spdlog/spdlog.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace lumadoc::host::gtk {

namespace {

constexpr int EXIT_STARTUP_FAILED = 101;

int fail(const std::string& reason) {
    std::fprintf(stderr, "lumadoc: %s\n", reason.c_str());
    return EXIT_STARTUP_FAILED;
}

WebKitWebContext* make_web_context(const platform::UserFolders& folders,
                                   const std::string& identifier) {
    std::string data = web_view_data_folder(folders, identifier);
    std::string cache = web_view_cache_folder(folders, identifier);
    std::error_code ec;
    std::filesystem::create_directories(data, ec);
    WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
        "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
    WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(manager);
    g_object_unref(manager);
    return context;
}

} // namespace

int run_application(int argc, char** argv) {
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i)
        arguments.emplace_back(argv[i]);
    std::optional<std::string> startup = read_startup_document(arguments);

    auto config = build_app_config_on_thread();
    if (!config)
        return fail("cannot build the configuration: " + config.error());
    const AppConfig& app = config.value();

    platform::UserFolders folders = user_folders();
    setup_logging(log_file_path(folders, app.identity.identifier));

    // GTK must not see the arguments: the viewer has no options.
    if (!gtk_init_check(nullptr, nullptr))
        return fail("cannot open a display (is DISPLAY or WAYLAND_DISPLAY set?)");

    std::string data_folder = application_data_folder(folders, app.identity.identifier);
    PageServer pages(embedded_page_files(), app.content_security_policy);
    AssetScope assets;
    auto opener = make_system_opener();
    auto picker = make_document_picker();
    // All host state is registered before the window exists, so no command can find it missing.
    StartupFile startup_file(startup);
    ScrollState scroll(ScrollStore::load(scroll_file_path(data_folder)));
    CommandHandler commands(CommandState{&scroll, &startup_file, &assets},
                            CommandServices{opener.get(), picker.get(), nullptr, nullptr});
    platform::WindowEventHooks hooks;
    hooks.on_close_requested = [&scroll] { run_scroll_close_hook(&scroll); };
    hooks.on_destroyed = [&scroll] { run_scroll_close_hook(&scroll); };

    HostServices services{app, pages, assets, commands, *opener, hooks};
    WebKitWebContext* context = make_web_context(folders, app.identity.identifier);
    if (!context)
        return fail("cannot create the web view's context");
    register_page_schemes(context, services);

    const char* automation_switch = std::getenv("LUMADOC_AUTOMATION");
    Automation automation = automation_switch && std::string_view(automation_switch) == "1"
                                ? Automation::On
                                : Automation::Off;
    auto window = MainWindow::create(services, context, automation);
    if (!window) {
        g_object_unref(context);
        return fail("cannot build the main window and its web view");
    }
    if (automation == Automation::On)
        enable_automation(context, *window);
    spdlog::info("Lumadoc {} started{}", app.identity.version.text(),
                 startup ? " with " + *startup : std::string());
    window->load_first_page();

    gtk_main();
    window.reset();
    g_object_unref(context);
    return 0;
}

} // namespace lumadoc::host::gtk
