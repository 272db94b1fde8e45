/*
 * Finds a page's command by name in a constant table and runs it, either as a function whose
 * result is replied at once or as a task that takes the reply along and answers later. Commands
 * that depend on host state or a service check for it before they read their arguments, and
 * failures go back to the page as error replies. Opening a document has two halves: the background
 * half touches no host state, and the UI half changes the asset scope and the scroll store. Going
 * through the same background queue keeps the openings in the order the page asked for them.
 */
#include "host/commands/command_handler.hpp"

#include "host/app/asset_scope.hpp"
#include "host/commands/documents.hpp"
#include "host/commands/reply_store.hpp"
#include "host/commands/scroll_store.hpp"
#include "host/commands/startup_file.hpp"
#include "host/common/file_io.hpp"
#include "host/common/json_text.hpp"
#include "host/common/paths.hpp"
#include "host/common/text.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <utility>

namespace lumadoc::host {

namespace {

constexpr std::string_view EXPECTED_STRING = "a string";
constexpr std::string_view EXPECTED_OFFSET = "a whole number from 0 to 4294967295";
// Long strings are cut in argument errors so that a stray document cannot flood the message.
constexpr std::size_t MAX_QUOTED_BYTES = 64;

// Dumping as JSON adds the quotation marks and escapes. The replace handler turns invalid UTF-8
// into U+FFFD, where the default handler would throw while an error message is being built.
std::string quoted(const std::string& text) {
    return Json(shorten_for_message(text, MAX_QUOTED_BYTES))
        .dump(-1, ' ', false, Json::error_handler_t::replace);
}

// The JSON value in the words of the decoder's messages, e.g. "integer `5`".
std::string describe(const Json& value) {
    switch (value.type()) {
    case Json::value_t::null:
        return "null";
    case Json::value_t::boolean:
        return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
    case Json::value_t::number_integer:
        return "integer `" + std::to_string(value.get<std::int64_t>()) + "`";
    case Json::value_t::number_unsigned:
        return "integer `" + std::to_string(value.get<std::uint64_t>()) + "`";
    case Json::value_t::number_float:
        return "floating point `" + value.dump() + "`";
    case Json::value_t::string:
        return "string " + quoted(value.get_ref<const std::string&>());
    case Json::value_t::array:
        return "sequence";
    case Json::value_t::object:
        return "map";
    case Json::value_t::binary:
        return "bytes";
    // The JSON library uses this type for the result of a failed parse without exceptions; it gets
    // the general word below.
    case Json::value_t::discarded:
        break;
    }
    return "value";
}

// For a value of the wrong JSON type: the number 5 given as a path reads "invalid type: integer
// `5`, expected a string".
std::string invalid_type(const Json& value, std::string_view expected) {
    return "invalid type: " + describe(value) + ", expected " + std::string(expected);
}

// For a value of the right type but out of range: -1 given as an offset reads "invalid value:
// integer `-1`, expected a whole number from 0 to 4294967295".
std::string invalid_value(const Json& value, std::string_view expected) {
    return "invalid value: " + describe(value) + ", expected " + std::string(expected);
}

// The argument under `key`, or the missing-key error.
Result<const Json*> find_argument(const Json& args, std::string_view command,
                                  std::string_view key) {
    // Arguments that are not an object, such as null, end in the missing-key error too. The
    // pointer returned on success points into `args` and is valid only as long as they are.
    if (args.is_object()) {
        auto found = args.find(std::string(key));
        if (found != args.end())
            return &*found;
    }
    return make_error(invalid_args_message(key, command,
                                           "command " + std::string(command) +
                                               " missing required key " + std::string(key)));
}

std::string not_available_message(std::string_view command) {
    return "command " + std::string(command) + " is not available in this build";
}

std::string not_registered_message(std::string_view state, std::string_view command) {
    return "host state " + std::string(state) + " is not registered for command " +
           std::string(command);
}

// Gives a task's reply to the page exactly once: the first answer wins, and a task that is
// dropped without answering replies `fallback` when its last handle goes away.
class ReplyOnce {
public:
    ReplyOnce(CommandReply reply, Result<Json> fallback)
        : m_reply(std::move(reply)), m_fallback(std::move(fallback)) {}
    // A copy would hold a second reply and could answer again, so tasks share one instance through
    // a shared_ptr.
    ReplyOnce(const ReplyOnce&) = delete;
    ReplyOnce& operator=(const ReplyOnce&) = delete;
    // After an earlier send the reply is empty, so this call does nothing; otherwise the page gets
    // the fallback.
    ~ReplyOnce() { send(std::move(m_fallback)); }

    void send(Result<Json> result) {
        CommandReply reply;
        {
            // The reply is taken out under the lock but called after it is released. Of two
            // threads that answer together only one finds it, and a reply that leads back into
            // send meets an empty one instead of a held lock.
            std::lock_guard guard(m_lock);
            reply = std::move(m_reply);
            // Reset explicitly, because a moved-from callable is not guaranteed to be empty.
            m_reply = CommandReply();
        }
        if (reply)
            reply(std::move(result));
    }

private:
    std::mutex m_lock;
    CommandReply m_reply;
    Result<Json> m_fallback;
};

// What a command sees of one call. All members but the name are references, so a task that goes on
// after the handler returns must copy what it needs and not keep the Request.
struct Request {
    std::string_view name;
    const Json& args;
    CommandContext& context;
    const CommandState& state;
    const CommandServices& services;
};

// The returned function refers to `assets` without owning it, so it must not outlive the scope.
// The callers here use it within a single call.
FolderAdmission admission_through(AssetScope& assets) {
    return [&assets](std::string_view path) { return assets.admit_document_folder(path); };
}

// A reply may be at most this many times the size of its text, and a little more: quotes and
// backslashes double, control characters become six-byte escapes, and a file of those is no
// document to show.
constexpr std::size_t MAX_REPLY_GROWTH = 2;
// Lets small files through whatever they contain: 10,000 control characters grow to about 60,000
// bytes, under the limit of 2 * 10,000 + 65,536 = 85,536. With 20,000 of them the text grows to
// about 120,000 bytes and passes its limit of 105,536.
constexpr std::size_t REPLY_SLACK_BYTES = 64 * 1024;

// Puts the error into the same text form as a finished document answer, so both leave through
// send_text.
ReplyText error_reply(std::string message) {
    return ReplyText{reply_envelope_text(make_error(std::move(message)))};
}

// A read_markdown answer is `{ANSWER_OPENING}content,dir,name,scroll:{offset}{ANSWER_CLOSING}`;
// a long document's text goes apart, and its answer leaves `content` out.
constexpr std::string_view ANSWER_OPENING = R"({"ok":{"content":)";
constexpr std::string_view ANSWER_OPENING_WITHOUT_CONTENT = R"({"ok":{)";
constexpr std::string_view ANSWER_CLOSING = "}}";
// digits10 is 9 for 32 bits, the number of digits that always fit; one more gives the 10 digits of
// 4294967295.
constexpr std::size_t MAX_OFFSET_DIGITS = std::numeric_limits<std::uint32_t>::digits10 + 1;

// Everything of a read_markdown answer that does not depend on host state: the answer's text up
// to the saved offset, which only the UI thread can know.
struct MarkdownAnswer {
    // When set, the UI half sends this and stops before it changes the current document or the
    // asset scope.
    std::optional<ReplyText> failure;
    std::string head;                   // {"ok":{"content":…,"dir":…,"name":…,"scroll":
    std::optional<std::string> content; // a long text, sent apart; then the head has no content
    // Worked out from the text on the worker and handed to begin_markdown on the UI thread.
    Tracking tracking = Tracking::Off;
};

// Does the work that grows with the document and uses nothing but the path, so it can run on any
// thread. The head it leaves is deliberately unfinished JSON:
// `{"ok":{"content":"hi","dir":"/d","name":"a.md","scroll":` becomes complete once the UI half
// adds, say, `120}}`.
MarkdownAnswer prepare_markdown_answer(const std::string& path) {
    MarkdownAnswer answer;
    Result<DecodedText> decoded = load_markdown_text(path);
    if (!decoded) {
        answer.failure = error_reply(decoded.error());
        return answer;
    }
    std::string text = std::move(decoded.value().text);
    std::size_t content_size = json_string_size(text);
    // The escaped size is computed before anything is written, so a text that would grow too much
    // is refused without first allocating its answer.
    if (content_size > MAX_REPLY_GROWTH * text.size() + REPLY_SLACK_BYTES) {
        answer.failure = error_reply(path_error(
            path,
            "제어 문자가 너무 많아 보여 줄 수 없습니다 — too many control characters to show"));
        return answer;
    }
    // Has to come before the text is moved into the answer or cleared below.
    answer.tracking = tracking_for_text(text);
    PathParts parts = split_document_path(path);
    // Starts with a comma because it normally follows the content value. It is built first so that
    // its length can be counted in the reservation.
    std::string tail = R"(,"dir":)";
    append_json_string(tail, parts.dir);
    tail += R"(,"name":)";
    append_json_string(tail, parts.name);
    tail += R"(,"scroll":)";
    std::string& head = answer.head;
    // In this form the text is moved out unescaped and the envelope stays small; whoever receives
    // the reply puts the content back under its key, as reply_value does.
    if (reply_form(text) == ReplyForm::Pieces) {
        head.reserve(ANSWER_OPENING_WITHOUT_CONTENT.size() + tail.size() + MAX_OFFSET_DIGITS +
                     ANSWER_CLOSING.size());
        head += ANSWER_OPENING_WITHOUT_CONTENT;
        head.append(tail, 1); // without the comma
        answer.content = std::move(text);
        return answer;
    }
    // The whole answer at its final size, the offset the UI thread adds included: growing a
    // string of a whole document there would copy it on that thread.
    head.reserve(ANSWER_OPENING.size() + content_size + tail.size() + MAX_OFFSET_DIGITS +
                 ANSWER_CLOSING.size());
    head += ANSWER_OPENING;
    append_json_string(head, text);
    text = std::string(); // the document is held once, in the answer, from here on
    head += tail;
    return answer;
}

// The file is read, decoded and written into the answer on the worker; admitting its folder and
// making it the current document happen on the UI thread, in request order, before the answer.
void read_markdown_task(const Request& request, CommandReply reply) {
    // The checks run before the reply is moved into the job, while it can still be used to report
    // the failure.
    if (!request.state.scroll) {
        reply(make_error(not_registered_message("ScrollState", request.name)));
        return;
    }
    if (!request.state.assets) {
        reply(make_error(not_registered_message("AssetScope", request.name)));
        return;
    }
    auto path = string_argument(request.args, request.name, "path");
    if (!path) {
        reply(make_error(path.error()));
        return;
    }
    // The job owns copies of the path and the state, because the request's references end with the
    // call. The copied state still points at the shared stores, so those must live until the
    // second half has run. What the job returns is that second half, the part for the UI thread.
    platform::BackgroundWork::Job job = [path = std::move(path).value(), state = request.state,
                                         reply = std::move(reply)]() -> std::function<void()> {
        // Shared instead of captured by value: std::function may copy its closure, and each copy
        // would carry the whole document.
        auto answer = std::make_shared<MarkdownAnswer>();
        try {
            *answer = prepare_markdown_answer(path);
        } catch (const std::bad_alloc&) {
            // Running out of memory on a huge document becomes an error reply for this path
            // instead of an exception leaving the worker. The assignment has not happened then, so
            // the other fields still have their defaults.
            answer->failure = error_reply(path_error(path, os_error_text(ENOMEM)));
        }
        return [path, state, reply, answer] {
            if (answer->failure) {
                reply.send_text(std::move(*answer->failure));
                return;
            }
            // Only here do the folder and the current document change, once the text is known to
            // be readable. If this step is refused, the prepared answer is dropped and the page
            // gets the error.
            Result<std::uint32_t> offset = begin_markdown(
                path, answer->tracking, admission_through(*state.assets), *state.scroll);
            if (!offset) {
                reply(make_error(offset.error()));
                return;
            }
            // The digits and the closing braces fit in the room reserved by
            // prepare_markdown_answer, so the long string is not reallocated on the UI thread.
            answer->head += std::to_string(offset.value());
            answer->head += ANSWER_CLOSING;
            reply.send_text(ReplyText{std::move(answer->head), std::move(answer->content)});
        };
    };
    // With a worker the command returns at once and the reply comes later. Without one both halves
    // run here in turn, and the page has its answer before the command returns.
    if (request.services.background) {
        request.services.background->run(std::move(job));
        return;
    }
    if (auto done = job())
        done();
}

Result<Json> save_scroll_command(const Request& request) {
    if (!request.state.scroll)
        return make_error(not_registered_message("ScrollState", request.name));
    auto y = offset_argument(request.args, request.name, "y");
    if (!y)
        return make_error(y.error());
    // The page sends an offset but no path, so the store itself decides which document it belongs
    // to. It is the same store that begin_markdown and open_binary receive when a document is
    // opened.
    request.state.scroll->record_offset(y.value());
    return Json(nullptr);
}

Result<Json> startup_file_command(const Request& request) {
    if (!request.state.startup)
        return make_error(not_registered_message("StartupFile", request.name));
    // Having no start-up file is an ordinary answer, null, and not an error.
    std::optional<std::string> path = request.state.startup->get();
    return path ? Json(std::move(*path)) : Json(nullptr);
}

// Does the whole opening in one step and answers with the bare offset, not an object. It changes
// the same stores as the second half of read_markdown, so it belongs on the UI thread.
Result<Json> open_binary_command(const Request& request) {
    if (!request.state.scroll)
        return make_error(not_registered_message("ScrollState", request.name));
    if (!request.state.assets)
        return make_error(not_registered_message("AssetScope", request.name));
    auto path = string_argument(request.args, request.name, "path");
    if (!path)
        return make_error(path.error());
    auto offset =
        open_binary(path.value(), admission_through(*request.state.assets), *request.state.scroll);
    if (!offset)
        return make_error(offset.error());
    return Json(offset.value());
}

// Runs on the UI thread after every read started before it, so that the document made current
// last is the one the page asked for last.
void open_binary_task(const Request& request, CommandReply reply) {
    // Without a worker, reads also finish within their own call, so the order holds with no queue.
    if (!request.services.background) {
        reply(open_binary_command(request));
        return;
    }
    // The first function does nothing on the worker but return the second; it is queued purely to
    // take its place behind earlier reads. The arguments, context, state and services are copied,
    // since the request is gone by then. The name stays a view, which works because it points at a
    // literal in the command table.
    request.services.background->run(
        [args = request.args, name = request.name, context = request.context, state = request.state,
         services = request.services, reply = std::move(reply)]() mutable -> std::function<void()> {
            return [args, name, context, state, services, reply]() mutable {
                // Builds a new Request over the closure's own copies. The closure is mutable
                // because Request holds a non-const reference to the context.
                reply(open_binary_command(Request{name, args, context, state, services}));
            };
        });
}

Result<Json> allow_asset_dir_command(const Request& request) {
    if (!request.state.assets)
        return make_error(not_registered_message("AssetScope", request.name));
    auto path = string_argument(request.args, request.name, "path");
    if (!path)
        return make_error(path.error());
    // Admits the folder only; the scroll store and the current document are not touched.
    Result<void> admitted = request.state.assets->admit_document_folder(path.value());
    if (!admitted)
        return make_error(asset_scope_error(admitted.error()));
    return Json(nullptr);
}

// Pictures a document shows from outside its folder, admitted one file at a time. Paths that are
// not picture files are skipped: the image stays broken, the rest of the document is unaffected.
constexpr std::size_t MAX_IMAGE_PATHS = 10000;

Result<Json> allow_asset_images_command(const Request& request) {
    if (!request.state.assets)
        return make_error(not_registered_message("AssetScope", request.name));
    auto found = find_argument(request.args, request.name, "paths");
    if (!found)
        return make_error(found.error());
    const Json& paths = *found.value();
    // The order of the tests matters: the size is checked before the elements are walked, so an
    // oversized list is refused cheaply. One element that is not a string rejects the whole list
    // before anything is admitted, which also means get<std::string>() below cannot throw a type
    // error. An empty list passes and gives 0.
    if (!paths.is_array() || paths.size() > MAX_IMAGE_PATHS ||
        !std::all_of(paths.begin(), paths.end(), [](const Json& p) { return p.is_string(); }))
        return make_error(invalid_args_message("paths", request.name,
                                               "expected a list of at most " +
                                                   std::to_string(MAX_IMAGE_PATHS) + " paths"));
    std::size_t admitted = 0;
    for (const Json& path : paths) {
        if (request.state.assets->admit_image_file(path.get<std::string>()))
            ++admitted;
    }
    // The page learns how many were admitted but not which ones: three paths with one skipped give
    // 2.
    return Json(admitted);
}

// Window operations fail silently: the page's title bar has nothing to show for them.
Result<Json> close_window_command(const Request& request) {
    // A context may have no window; the call is then skipped and the answer is still null.
    if (request.context.window)
        request.context.window->request_close();
    return Json(nullptr);
}

Result<Json> minimize_window_command(const Request& request) {
    if (request.context.window)
        request.context.window->minimize();
    return Json(nullptr);
}

// A missing window and a window that cannot tell its state both count as not maximised.
bool window_is_maximized(platform::WindowOps* window) {
    return window && window->is_maximized().value_or(false);
}

Result<Json> toggle_maximize_window_command(const Request& request) {
    platform::WindowOps* window = request.context.window;
    // Read before the change, because both the action and the answer come from it: a maximised
    // window is unmaximised and the page is told false.
    bool was_maximized = window_is_maximized(window);
    if (window) {
        if (was_maximized)
            window->unmaximize();
        else
            window->maximize();
    }
    // The state is not read again: the window manager may apply the change later.
    return Json(!was_maximized);
}

Result<Json> is_window_maximized_command(const Request& request) {
    return Json(window_is_maximized(request.context.window));
}

Result<Json> assoc_status_command(const Request& request) {
    if (!request.services.assoc_status)
        return make_error(not_available_message(request.name));
    Json rows = Json::array();
    // Entries are taken by non-const reference so that their strings can be moved into the rows. A
    // missing app or exe is written as null and not left out, so each row has the same four keys.
    for (auto& entry : request.services.assoc_status->assoc_status()) {
        Json row = Json::object();
        row["ext"] = std::move(entry.ext);
        row["app"] = entry.app ? Json(std::move(*entry.app)) : Json(nullptr);
        row["exe"] = entry.exe ? Json(std::move(*entry.exe)) : Json(nullptr);
        row["is_ours"] = entry.is_ours;
        rows.push_back(std::move(row));
    }
    return rows;
}

Result<Json> open_external_command(const Request& request) {
    if (!request.services.opener)
        return make_error(not_available_message(request.name));
    auto path = string_argument(request.args, request.name, "path");
    if (!path)
        return make_error(path.error());
    // Waits for the opener's result and passes its error text to the page unchanged.
    Result<void> opened = request.services.opener->open(path.value());
    if (!opened)
        return make_error(opened.error());
    return Json(nullptr);
}

void pick_document_task(const Request& request, CommandReply reply) {
    if (!request.services.picker) {
        reply(make_error(not_available_message(request.name)));
        return;
    }
    // A dialog that goes away without an answer reads as no file chosen.
    auto once = std::make_shared<ReplyOnce>(std::move(reply), Json(nullptr));
    // The callback holds the only lasting handle to the reply. If the picker drops it uncalled,
    // the destructor answers null, the same as a cancelled dialog.
    request.services.picker->pick_document([once](std::optional<std::string> path) {
        once->send(path ? Json(std::move(*path)) : Json(nullptr));
    });
}

void assoc_choose_task(const Request& request, CommandReply reply) {
    if (!request.services.assoc_chooser) {
        reply(make_error(not_available_message(request.name)));
        return;
    }
    auto ext = string_argument(request.args, request.name, "ext");
    if (!ext) {
        reply(make_error(ext.error()));
        return;
    }
    // The fallback is an error here, unlike in the file picker, because null is this command's
    // success answer and a lost chooser must not look like one.
    auto once = std::make_shared<ReplyOnce>(
        std::move(reply), make_error("대화상자 스레드 실패: the chooser ended without an answer"));
    request.services.assoc_chooser->choose(ext.value(), request.context.window,
                                           [once](Result<void> chosen) {
                                               if (chosen)
                                                   once->send(Json(nullptr));
                                               else
                                                   once->send(make_error(chosen.error()));
                                           });
}

// Each entry sets exactly one of the two pointers. The handler tests start_task and otherwise
// calls run_now unchecked, so an entry with neither would call through a null pointer.
struct CommandEntry {
    std::string_view name;
    Result<Json> (*run_now)(const Request&);          // runs on the UI thread and replies at once
    void (*start_task)(const Request&, CommandReply); // replies later: a dialog's, a worker's
};

// Searched from the top with the first match winning, so names must be unique. A command is
// reachable from the page only if it is listed here.
constexpr CommandEntry COMMANDS[] = {
    {"read_markdown", nullptr, read_markdown_task},
    {"save_scroll", save_scroll_command, nullptr},
    {"startup_file", startup_file_command, nullptr},
    {"open_binary", nullptr, open_binary_task},
    {"allow_asset_dir", allow_asset_dir_command, nullptr},
    {"allow_asset_images", allow_asset_images_command, nullptr},
    {"close_window", close_window_command, nullptr},
    {"minimize_window", minimize_window_command, nullptr},
    {"toggle_maximize_window", toggle_maximize_window_command, nullptr},
    {"is_window_maximized", is_window_maximized_command, nullptr},
    {"assoc_status", assoc_status_command, nullptr},
    {"assoc_choose", nullptr, assoc_choose_task},
    {"pick_document", nullptr, pick_document_task},
    {"open_external", open_external_command, nullptr},
};

} // namespace

// A reply without a value receiver drops the result silently.
void CommandReply::operator()(Result<Json> result) const {
    if (m_value)
        m_value(std::move(result));
}

// Turns reply text back into a value for receivers that take only values. An envelope
// `{"ok":{"dir":"/d","scroll":0}}` with separate content gives that inner object with `content`
// put back in.
Result<Json> reply_value(ReplyText text) {
    // Malformed text yields a discarded value instead of an exception; it is not an object, so it
    // falls through to the internal error at the end.
    Json envelope = Json::parse(text.envelope, nullptr, /*allow_exceptions=*/false);
    if (envelope.is_object() && envelope.contains("ok")) {
        if (!text.content)
            return std::move(envelope["ok"]);
        // Separate content needs an object to go into; with any other `ok` value the internal
        // error is returned.
        if (envelope["ok"].is_object()) {
            envelope["ok"]["content"] = std::move(*text.content);
            return std::move(envelope["ok"]);
        }
    } else if (envelope.is_object() && envelope.contains("err") && envelope["err"].is_string()) {
        return make_error(envelope["err"].get<std::string>());
    }
    return make_error("internal error: unreadable reply text");
}

// Prefers the text receiver, which takes a long document as it is. Only a reply without one pays
// for parsing the envelope again.
void CommandReply::send_text(ReplyText text) const {
    if (m_text) {
        m_text(std::move(text));
        return;
    }
    if (m_value)
        m_value(reply_value(std::move(text)));
}

std::string unknown_command_message(std::string_view name) {
    return "command " + std::string(name) + " not found";
}

std::string invalid_args_message(std::string_view key, std::string_view command,
                                 std::string_view description) {
    return "invalid args `" + std::string(key) + "` for command `" + std::string(command) +
           "`: " + std::string(description);
}

Result<std::string> string_argument(const Json& args, std::string_view command,
                                    std::string_view key) {
    auto found = find_argument(args, command, key);
    if (!found)
        return make_error(found.error());
    const Json& value = *found.value();
    if (!value.is_string())
        return make_error(invalid_args_message(key, command, invalid_type(value, EXPECTED_STRING)));
    // Returned as a copy, so a task can keep it after the arguments are gone. An empty string is
    // accepted here; judging the content is left to the command.
    return value.get<std::string>();
}

// 5 is accepted, 4294967296 and -1 are reported as invalid values, and 5.0 or "5" as invalid
// types, since a number written with a fraction parses as floating point even when it is whole.
Result<std::uint32_t> offset_argument(const Json& args, std::string_view command,
                                      std::string_view key) {
    auto found = find_argument(args, command, key);
    if (!found)
        return make_error(found.error());
    const Json& value = *found.value();
    // Non-negative numbers without fraction or exponent parse as unsigned; values built in code
    // from a signed type arrive as integers.
    if (value.is_number_unsigned()) {
        auto number = value.get<std::uint64_t>();
        if (number <= UINT32_MAX)
            return static_cast<std::uint32_t>(number);
    } else if (value.is_number_integer()) {
        auto number = value.get<std::int64_t>();
        if (number >= 0 && number <= UINT32_MAX)
            return static_cast<std::uint32_t>(number);
    } else {
        return make_error(invalid_args_message(key, command, invalid_type(value, EXPECTED_OFFSET)));
    }
    // Reached only by integers outside the range; other types have already returned.
    return make_error(invalid_args_message(key, command, invalid_value(value, EXPECTED_OFFSET)));
}

void CommandHandler::handle(std::string_view name, const Json& args, CommandContext& context,
                            CommandReply reply) {
    for (const CommandEntry& entry : COMMANDS) {
        if (entry.name != name)
            continue;
        // Uses the table's name and not the caller's view, so a task may keep it after this call.
        // The remaining members refer to objects that are promised only until the handler returns.
        Request request{entry.name, args, context, m_state, m_services};
        if (entry.start_task)
            entry.start_task(request, std::move(reply));
        else
            reply(entry.run_now(request));
        return;
    }
    // An unknown name is still answered, so the page is not left waiting.
    reply(make_error(unknown_command_message(name)));
}

} // namespace lumadoc::host
