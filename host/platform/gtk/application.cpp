#include "host/platform/gtk/application.hpp"

#include "host/app/app_folders.hpp"
#include "host/app/background_queue.hpp"
#include "host/app/command_line.hpp"
#include "host/app/compositing.hpp"
#include "host/app/config_thread.hpp"
#include "host/app/embedded_files.hpp"
#include "host/app/logging.hpp"
#include "host/commands/scroll_store.hpp"
#include "host/commands/startup_file.hpp"
#include "host/common/file_io.hpp"
#include "host/platform/gtk/app_icon.hpp"
#include "host/platform/gtk/main_window.hpp"
#include "host/platform/gtk/window_geometry.hpp"

#include <glib-unix.h>

#include <spdlog/spdlog.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace lumadoc::host::gtk {

namespace {

constexpr int EXIT_STARTUP_FAILED = 101;
constexpr unsigned WEB_PROCESS_MEMORY_LIMIT_MB = 1200;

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
    // The web view only gives memory back under pressure, and by default it feels none below a
    // gigabyte: a 10 MB document read to its end kept 660 MB. Past 480 MB the web process drops
    // its caches and collects garbage (514 MB then); it is never killed (no kill threshold). The
    // check every 30 s costs a fraction of a percent of a core while a document that large is open.
    WebKitMemoryPressureSettings* pressure = webkit_memory_pressure_settings_new();
    webkit_memory_pressure_settings_set_memory_limit(pressure, WEB_PROCESS_MEMORY_LIMIT_MB);
    webkit_memory_pressure_settings_set_conservative_threshold(pressure, 0.3);
    webkit_memory_pressure_settings_set_strict_threshold(pressure, 0.4);
    webkit_memory_pressure_settings_set_poll_interval(pressure, 30.0);
    auto* context =
        WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", manager,
                                        "memory-pressure-settings", pressure, nullptr));
    webkit_memory_pressure_settings_free(pressure);
    g_object_unref(manager);
    return context;
}

// A polite end (logout, `kill`) closes the window like the user would, so the reading place and
// the window's geometry are written first.
void close_on_termination(MainWindow& window) {
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        g_unix_signal_add(
            signal,
            +[](gpointer data) -> gboolean {
                static_cast<MainWindow*>(data)->request_close();
                return G_SOURCE_CONTINUE;
            },
            &window);
    }
}

// Runs on the UI thread at the default priority, ahead of idle work such as drawing, and after
// everything posted before it.
void post_to_main_loop(std::function<void()> completion) {
    auto* held = new std::function<void()>(std::move(completion));
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        +[](gpointer data) -> gboolean {
            try {
                (*static_cast<std::function<void()>*>(data))();
            } catch (const std::exception& error) {
                spdlog::error("a background completion failed: {}", error.what());
            } catch (...) {
                spdlog::error("a background completion failed: unknown exception");
            }
            return G_SOURCE_REMOVE;
        },
        held, +[](gpointer data) { delete static_cast<std::function<void()>*>(data); });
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
    set_application_identity(app.identity.identifier, app.identity.product_name);

    std::string data_folder = application_data_folder(folders, app.identity.identifier);
    // A writer killed between writing and renaming leaves its temporary file behind.
    if (std::size_t removed = remove_stale_temporary_files(data_folder))
        spdlog::info("{} stale temporary state files removed", removed);
    const std::filesystem::path state_file = std::filesystem::path(data_folder) / WINDOW_STATE_FILE;
    // Without a folder of its own the table is neither loaded nor saved; the start-up reader
    // still looks in ".".
    auto window_states = std::make_shared<WindowStateFacility>(
        folders.config.empty() ? std::filesystem::path() : state_file);
    window_states->load();
    auto save_queue = std::make_shared<GeometrySaveQueue>();
    PageServer pages(embedded_page_files(), app.content_security_policy);
    AssetScope assets;
    auto opener = make_system_opener();
    auto picker = make_document_picker();
    auto assoc_status = make_assoc_status_source();
    auto assoc_chooser = make_assoc_chooser();
    // All host state is registered before the window exists, so no command can find it missing.
    StartupFile startup_file(startup);
    ScrollState scroll(ScrollStore::load(scroll_file_path(data_folder)));
    // Declared after the state its jobs touch, so it stops first.
    BackgroundQueue background(post_to_main_loop);
    CommandHandler commands(CommandState{&scroll, &startup_file, &assets},
                            CommandServices{opener.get(), picker.get(), assoc_chooser.get(),
                                            assoc_status.get(), &background});
    platform::WindowEventHooks hooks;
    hooks.on_moved_or_resized = [save_queue] { save_queue->send(false); };
    hooks.on_close_requested = [&scroll] { run_scroll_close_hook(&scroll); };
    hooks.on_destroyed = [&scroll] { run_scroll_close_hook(&scroll); };

    auto geometry =
        std::make_shared<GeometryKeeper>(window_states, save_queue, hooks.on_moved_or_resized);
    try {
        start_geometry_saver(geometry, window_states, save_queue);
    } catch (const std::system_error& error) {
        return fail(std::string("cannot start the geometry saver thread: ") + error.what());
    }
    std::optional<StartupGeometry> startup_place =
        read_startup_geometry(state_file, gdk_display_get_default());

    ReplyStore replies;
    HostServices services{app, pages, assets, commands, replies, *opener, hooks};
    WebKitWebContext* context = make_web_context(folders, app.identity.identifier);
    if (!context)
        return fail("cannot create the web view's context");
    register_page_schemes(context, services);

    const char* automation_switch = std::getenv("LUMADOC_AUTOMATION");
    Automation automation = automation_switch && std::string_view(automation_switch) == "1"
                                ? Automation::On
                                : Automation::Off;
    Compositing compositing = choose_compositing(std::getenv("LUMADOC_GPU"), gpu_present());
    if (compositing == Compositing::Software)
        spdlog::info("no GPU found: the page is painted without compositing "
                     "(LUMADOC_GPU=1 composites on the GPU)");
    auto window = MainWindow::create(services, context, automation, compositing,
                                     [&](GtkWindow* built) {
                                         geometry->place_and_follow(built, startup_place);
                                     });
    if (!window) {
        g_object_unref(context);
        return fail("cannot build the main window and its web view");
    }
    // The end of a window-manager move is not reported on this toolkit; only moves started from
    // our own title bar are seen to end. Everything else saves by time and at exit.
    spdlog::info("드래그 종료 감시를 붙이지 못했습니다 — 시간 기반 저장으로 동작합니다");
    window->watch_own_moves([geometry](GtkWidget* widget) { geometry->own_move_started(widget); });
    close_on_termination(*window);
    if (automation == Automation::On)
        enable_automation(context, *window);
    spdlog::info("Lumadoc {} started{}", app.identity.version.text(),
                 startup ? " with " + *startup : std::string());
    window->load_first_page();

    gtk_main();
    // The shell's exit: the table as the close left it.
    (void)window_states->save({});
    window.reset();
    g_object_unref(context);
    return 0;
}

} // namespace lumadoc::host::gtk
