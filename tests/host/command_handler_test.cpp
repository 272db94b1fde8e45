/*
 * Drives CommandHandler with named commands and JSON arguments and checks the reply and what
 * changed behind it. The scroll store, asset scope and files are real and live in a temporary
 * folder, while window, dialogs, opener and association list are fakes that record calls or hold
 * callbacks. Most tests use call(), which expects the reply before handle() returns; those for
 * dialogs and background work keep the reply and let the test decide when the answer comes. State
 * carries over from call to call: reading a document makes it current, and save_scroll then writes
 * to that one.
 */
#include "host/commands/command_handler.hpp"

#include "host/app/asset_scope.hpp"
#include "host/commands/reply_store.hpp"
#include "host/commands/scroll_store.hpp"
#include "host/commands/startup_file.hpp"
#include "host/common/text.hpp"

#include "tests/host/temp_folder.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace lumadoc::host {
namespace {

namespace fs = std::filesystem;

// Notes the requests in order and answers with a fixed state. maximize() does not change
// `maximized`, so a test sets the state before the command and reads `calls` afterwards.
class FakeWindow : public platform::WindowOps {
public:
    // An empty value plays a window whose state cannot be read.
    std::optional<bool> maximized = false;
    std::vector<std::string> calls;
    std::function<void()> on_close; // what the window's close request runs

    // The hook runs inside the request, so whatever it does is finished by the time the close
    // command has replied.
    void request_close() override {
        calls.push_back("close");
        if (on_close)
            on_close();
    }
    void minimize() override { calls.push_back("minimize"); }
    void maximize() override { calls.push_back("maximize"); }
    void unmaximize() override { calls.push_back("unmaximize"); }
    std::optional<bool> is_maximized() const override { return maximized; }
};

// Keeps the callbacks so that a test can answer late, twice or not at all. Clearing `pending`
// destroys them, which is how a dialog that vanished is played.
class FakePicker : public platform::DocumentPicker {
public:
    std::vector<std::function<void(std::optional<std::string>)>> pending;
    void pick_document(std::function<void(std::optional<std::string>)> done) override {
        pending.push_back(std::move(done));
    }
};

// Accepts any extension and leaves the verdict to the test, so a refusal seen in a reply was
// supplied through the callback.
class FakeChooser : public platform::AssocChooser {
public:
    std::vector<std::string> extensions;
    std::vector<std::function<void(Result<void>)>> pending;
    void choose(const std::string& extension, platform::WindowOps*,
                std::function<void(Result<void>)> done) override {
        extensions.push_back(extension);
        pending.push_back(std::move(done));
    }
};

// `answer` starts as a success and is returned for every target until a test replaces it.
class FakeOpener : public platform::SystemOpener {
public:
    std::vector<std::string> opened;
    Result<void> answer;
    Result<void> open(const std::string& target) override {
        opened.push_back(target);
        return answer;
    }
};

// One row has a handler and one has none, so the JSON form of both texts and absent values is
// covered.
class FakeAssocStatus : public platform::AssocStatusSource {
public:
    std::vector<platform::AssocEntry> assoc_status() override {
        return {{".md", "Lumadoc", "/usr/bin/lumadoc", true},
                {".pdf", std::nullopt, std::nullopt, false}};
    }
};

// The replies a call produced; a correct handler produces exactly one.
struct Replies {
    std::vector<Result<Json>> results;
    // The returned function points to this object, which therefore has to outlive the pending
    // reply.
    CommandReply sink() {
        return [this](Result<Json> result) { results.push_back(std::move(result)); };
    }
};

// Joins the handler to real state and fake services. No background service is given, so file
// commands finish within the call; tests of the worker build a second handler over the same state.
class CommandHandlerTest : public testing::Test {
protected:
    // The handler receives plain pointers to the other members. The state folder does not exist
    // yet, so the store starts without a saved file.
    CommandHandlerTest()
        : m_scroll(ScrollStore(m_folder.path() / "state" / "scroll.json")),
          m_startup(std::string("notes.md")),
          m_handler(CommandState{&m_scroll, &m_startup, &m_assets},
                    CommandServices{&m_opener, &m_picker, &m_chooser, &m_status}) {}

    // Sends one request and returns its only reply.
    Result<Json> call(std::string_view name, const Json& args = Json::object()) {
        // One reply is a rule for every command, so it is checked here for all callers. The check
        // does not stop the test, and the empty case is caught separately because front() on an
        // empty vector is undefined.
        Replies replies;
        m_handler.handle(name, args, m_context, replies.sink());
        EXPECT_EQ(replies.results.size(), 1u) << name;
        if (replies.results.empty())
            return make_error("no reply");
        return std::move(replies.results.front());
    }
    // An existing file is replaced. The folder part of `name` must be there already, since opening
    // a stream creates no folders.
    std::string file(const std::string& name, const std::string& bytes) {
        fs::path path = m_folder.path() / name;
        std::ofstream(path, std::ios::binary) << bytes;
        return path.string();
    }
    std::optional<std::string> current() const {
        return m_scroll.with_store([](const ScrollStore& store) { return store.current(); });
    }
    std::size_t stored_count() const {
        return m_scroll.with_store(
            [](const ScrollStore& store) { return store.entries().positions.size(); });
    }

    // The order of these members matters. `m_scroll` is built from the path of `m_folder`, and the
    // handler stands last so that it is destroyed before the objects it points to.
    TempFolder m_folder;
    ScrollState m_scroll;
    StartupFile m_startup;
    AssetScope m_assets;
    FakeWindow m_window;
    FakePicker m_picker;
    FakeChooser m_chooser;
    FakeOpener m_opener;
    FakeAssocStatus m_status;
    CommandContext m_context{&m_window};
    CommandHandler m_handler;
};

TEST_F(CommandHandlerTest, RefusesNamesOutsideTheTableByteForByte) {
    // Wrong case, a trailing blank or line break, another spelling and the empty name: none may be
    // bent to fit a known command.
    const char* names[] = {"READ_MARKDOWN", "Read_markdown", "read_markdown ", "readMarkdown", "",
                           "save_scroll\n", "unknown"};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        // The arguments would suit read_markdown and save_scroll, so a name matched too loosely
        // would open the file and show up in current().
        auto result = call(name, Json{{"path", file("a.md", "x")}, {"y", 5}});
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error(), "command " + std::string(name) + " not found");
    }
    EXPECT_FALSE(current().has_value());
    EXPECT_TRUE(m_window.calls.empty());
}

TEST_F(CommandHandlerTest, DecodesTheOffsetOnlyFromAWholeNumberInRange) {
    std::string document = file("long.md", std::string(600, 'a'));
    // save_scroll has no path of its own and writes to the current document, so one must be opened
    // first.
    ASSERT_TRUE(call("read_markdown", {{"path", document}}).ok());
    const std::string expected = "expected a whole number from 0 to 4294967295";
    struct Case {
        const char* args;
        const char* error; // empty when accepted
    };
    // What counts is how the number is written: `1.0` and `1e3` have whole values but are read as
    // floating point and refused. 4294967295 is the largest 32-bit value and the next one is
    // refused. 18446744073709551616 is one more than 64 bits can hold, so the parser turns it into
    // a floating point number and the message shows it that way. An additional key such as `x` is
    // ignored.
    const Case cases[] = {
        {R"({"y": 10})", ""},
        {R"({"y": 4294967295})", ""},
        {R"({"y": 0})", ""},
        {R"({"y": 10, "x": 3})", ""},
        {R"({"y": 1.5})", "invalid type: floating point `1.5`, "},
        {R"({"y": 1.0})", "invalid type: floating point `1.0`, "},
        {R"({"y": 1e3})", "invalid type: floating point `1000.0`, "},
        {R"({"y": -1})", "invalid value: integer `-1`, "},
        {R"({"y": 4294967296})", "invalid value: integer `4294967296`, "},
        {R"({"y": 18446744073709551616})",
         "invalid type: floating point `1.8446744073709552e+19`, "},
        {R"({"y": "10"})", "invalid type: string \"10\", "},
        {R"({"y": null})", "invalid type: null, "},
        {R"({"y": true})", "invalid type: boolean `true`, "},
        {R"({"y": [10]})", "invalid type: sequence, "},
        {R"({"y": {}})", "invalid type: map, "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        Json args = Json::parse(c.args);
        // A copy of the offsets from before the call shows that a refused value leaves them as
        // they were.
        auto before =
            m_scroll.with_store([](const ScrollStore& s) { return s.entries().positions; });
        auto result = call("save_scroll", args);
        if (std::string(c.error).empty()) {
            ASSERT_TRUE(result.ok()) << result.error();
            EXPECT_TRUE(result.value().is_null());
        } else {
            ASSERT_FALSE(result.ok());
            EXPECT_EQ(result.error(), "invalid args `y` for command `save_scroll`: " +
                                          std::string(c.error) + expected);
            EXPECT_EQ(
                m_scroll.with_store([](const ScrollStore& s) { return s.entries().positions; }),
                before);
        }
    }
    // The last accepted row has offset 10, and none of the refused rows after it replaced that.
    EXPECT_EQ(m_scroll.with_store(
                  [&](const ScrollStore& s) { return s.entries().positions.at(*s.current()); }),
              10u);
}

TEST_F(CommandHandlerTest, RefusesMissingOrIllTypedPathsBeforeAnyStateChanges) {
    std::string opened = file("opened.md", "x");
    ASSERT_TRUE(call("read_markdown", {{"path", opened}}).ok());
    struct Case {
        const char* command;
        Json args;
        const char* error;
    };
    // Null arguments count as an object without keys, and key names are matched by case, so `Path`
    // is reported as missing. A value of the wrong type is named with its JSON type in the
    // message.
    const Case cases[] = {
        {"read_markdown", Json::object(),
         "invalid args `path` for command `read_markdown`: command read_markdown missing "
         "required key path"},
        {"read_markdown", Json(nullptr),
         "invalid args `path` for command `read_markdown`: command read_markdown missing "
         "required key path"},
        {"read_markdown",
         {{"path", 5}},
         "invalid args `path` for command `read_markdown`: invalid type: integer `5`, expected a "
         "string"},
        {"read_markdown",
         {{"Path", opened}},
         "invalid args `path` for command `read_markdown`: command read_markdown missing "
         "required key path"},
        {"open_binary",
         {{"path", Json::array()}},
         "invalid args `path` for command `open_binary`: invalid type: sequence, expected a "
         "string"},
        {"allow_asset_dir",
         {{"path", false}},
         "invalid args `path` for command `allow_asset_dir`: invalid type: boolean `false`, "
         "expected a string"},
        {"open_external", Json::object(),
         "invalid args `path` for command `open_external`: command open_external missing "
         "required key path"},
        {"assoc_choose",
         {{"ext", 1.5}},
         "invalid args `ext` for command `assoc_choose`: invalid type: floating point `1.5`, "
         "expected a string"},
        {"save_scroll", Json::object(),
         "invalid args `y` for command `save_scroll`: command save_scroll missing required key y"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        auto result = call(c.command, c.args);
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error(), c.error);
    }
    EXPECT_EQ(current(), scroll_key(opened));
    // The one folder is that of the document opened at the start; allow_asset_dir added none when
    // its path was refused.
    EXPECT_EQ(m_assets.folders().size(), 1u);
    EXPECT_TRUE(m_opener.opened.empty());
    EXPECT_TRUE(m_chooser.extensions.empty());
}

TEST_F(CommandHandlerTest, QuotesOnlyTheStartOfALongStringArgument) {
    auto result = call("save_scroll", {{"y", std::string(200, 'x')}});
    ASSERT_FALSE(result.ok());
    // Of the 200 characters the message repeats 64 and then an ellipsis, so a large argument
    // cannot swell the error text.
    EXPECT_EQ(result.error(),
              "invalid args `y` for command `save_scroll`: invalid type: string \"" +
                  std::string(64, 'x') + "…\", expected a whole number from 0 to 4294967295");
}

TEST_F(CommandHandlerTest, ReadMarkdownRepliesADocumentWithKeysInOrder) {
    // These two bytes are the Korean syllable 가 in EUC-KR and not valid UTF-8, so the reply shows
    // that the text was converted.
    std::string path = file("문서.md", "\xB0\xA1");
    auto result = call("read_markdown", {{"path", path}});
    ASSERT_TRUE(result.ok()) << result.error();
    Json expected = Json::object();
    expected["content"] = "가";
    expected["dir"] = m_folder.path().string();
    expected["name"] = "문서.md";
    expected["scroll"] = 0;
    // Comparing the dumped text includes the order of the keys; the JSON type keeps them as they
    // were inserted.
    EXPECT_EQ(result.value().dump(), expected.dump());
    // Reading the document has also admitted its folder, in resolved form, so that the pictures
    // beside it can be served.
    EXPECT_TRUE(m_assets.contains(fs::canonical(m_folder.path()).string() + "/img/a.png"));

    auto missing = call("read_markdown", {{"path", "a.md"}});
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error(), "a.md: No such file or directory (os error 2)");
}

TEST_F(CommandHandlerTest, StartupFileGivesTheSamePathEveryTime) {
    EXPECT_EQ(call("startup_file").value(), Json("notes.md"));
    EXPECT_EQ(call("startup_file", {{"ignored", 1}}).value(), Json("notes.md"));

    // Without a startup file the reply is null and still a success. This handler is given no
    // services, which the command does not need.
    StartupFile none;
    CommandHandler without_file(CommandState{&m_scroll, &none, &m_assets});
    Replies replies;
    without_file.handle("startup_file", Json::object(), m_context, replies.sink());
    ASSERT_EQ(replies.results.size(), 1u);
    EXPECT_TRUE(replies.results[0].value().is_null());
}

TEST_F(CommandHandlerTest, AllowAssetDirAdmitsTheFolderWithoutSwitchingDocuments) {
    std::string markdown = file("long.md", std::string(600, 'a'));
    ASSERT_TRUE(call("read_markdown", {{"path", markdown}}).ok());
    fs::create_directories(m_folder.path() / "pdfs");
    std::string pdf = (m_folder.path() / "pdfs" / "report.pdf").string();

    // The PDF itself is never created; the folder is what gets admitted, and admitting it a second
    // time is a success as well.
    EXPECT_TRUE(call("allow_asset_dir", {{"path", pdf}}).value().is_null());
    EXPECT_TRUE(call("allow_asset_dir", {{"path", pdf}}).value().is_null());
    EXPECT_EQ(current(), scroll_key(markdown));
    // This offset carries no document name. It lands on the Markdown file because allow_asset_dir
    // left that one current, as the next read confirms with 30.
    ASSERT_TRUE(call("save_scroll", {{"y", 30}}).ok());
    EXPECT_EQ(call("read_markdown", {{"path", markdown}}).value()["scroll"], 30);
    std::string canonical = fs::canonical(m_folder.path() / "pdfs").string();
    EXPECT_TRUE(m_assets.contains(canonical + "/img/a.png"));
    // Admission reaches downwards: the parent of the test's folder is still outside.
    EXPECT_FALSE(
        m_assets.contains(fs::canonical(m_folder.path()).parent_path().string() + "/b.png"));
}

TEST_F(CommandHandlerTest, AllowAssetImagesAdmitsOnlyPictureFilesAndKeepsTheDocument) {
    // The document lies in `docs` and the picture in `img`, so opening the document does not cover
    // the picture and the result must come from allow_asset_images.
    fs::create_directories(m_folder.path() / "docs");
    std::string markdown = file("docs/long.md", std::string(600, 'a'));
    ASSERT_TRUE(call("read_markdown", {{"path", markdown}}).ok());
    fs::create_directories(m_folder.path() / "img");
    std::string picture = file("img/a.png", "png");
    std::string text = file("img/notes.txt", "text");

    // The reply counts the admitted paths. A text file and a missing picture in the list are
    // passed over without failing the call, which leaves 1 of 3.
    EXPECT_EQ(call("allow_asset_images", {{"paths", Json::array({picture, text, "/no/such.png"})}})
                  .value(),
              Json(1));
    EXPECT_EQ(current(), scroll_key(markdown));
    EXPECT_TRUE(m_assets.contains(fs::canonical(picture).string()));
    EXPECT_FALSE(m_assets.contains(fs::canonical(text).string()));

    // The list itself is checked more strictly than its paths: it must be present, be an array,
    // contain strings and stay below 10001 entries, even when all of them are alike.
    const Json refused[] = {Json::object(), Json{{"paths", "a.png"}},
                            Json{{"paths", Json::array({1})}},
                            Json{{"paths", Json(std::vector<std::string>(10001, "a.png"))}}};
    for (const Json& args : refused) {
        // The trace is cut to 60 characters because the last argument would fill the output with
        // its whole list.
        SCOPED_TRACE(args.dump().substr(0, 60));
        EXPECT_FALSE(call("allow_asset_images", args).ok());
    }
}

TEST_F(CommandHandlerTest, OpenBinaryRepliesTheSavedOffsetOfATrackedDocument) {
    std::string hwp = file("tiny.hwp", "x");
    // A document opened for the first time starts at 0. Opening it also makes it current, so the
    // 77 below is saved under its path.
    EXPECT_EQ(call("open_binary", {{"path", hwp}}).value(), Json(0));
    ASSERT_TRUE(call("save_scroll", {{"y", 77}}).ok());
    EXPECT_EQ(call("open_binary", {{"path", hwp}}).value(), Json(77));
}

TEST_F(CommandHandlerTest, WindowCommandsActOnTheCallingWindowAndSwallowFailures) {
    struct Case {
        const char* command;
        std::optional<bool> maximized;
        Json reply;
        std::vector<std::string> calls;
    };
    // The toggle replies with the state it asked for: a maximized window gets `unmaximize` and the
    // reply false. A state that cannot be read is treated as not maximized, so the toggle
    // maximizes and the query says false.
    const Case cases[] = {
        {"close_window", false, nullptr, {"close"}},
        {"minimize_window", false, nullptr, {"minimize"}},
        {"toggle_maximize_window", true, false, {"unmaximize"}},
        {"toggle_maximize_window", false, true, {"maximize"}},
        {"toggle_maximize_window", std::nullopt, true, {"maximize"}},
        {"is_window_maximized", true, true, {}},
        {"is_window_maximized", false, false, {}},
        {"is_window_maximized", std::nullopt, false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " " +
                     (c.maximized ? (*c.maximized ? "max" : "normal") : "unreadable"));
        m_window.calls.clear();
        m_window.maximized = c.maximized;
        auto result = call(c.command);
        ASSERT_TRUE(result.ok());
        EXPECT_EQ(result.value(), c.reply);
        EXPECT_EQ(m_window.calls, c.calls);
    }

    // Without a calling window these commands have nothing to act on but still answer with a
    // success.
    CommandContext no_window;
    for (const char* command : {"close_window", "minimize_window", "is_window_maximized"}) {
        Replies replies;
        m_handler.handle(command, Json::object(), no_window, replies.sink());
        ASSERT_EQ(replies.results.size(), 1u);
        EXPECT_TRUE(replies.results[0].ok());
    }
}

TEST_F(CommandHandlerTest, CloseWindowRightAfterAReportStillWritesIt) {
    // The close hook is tied to the fake window in place of a real close event, so close_window
    // alone has to bring the last offset to disk.
    m_window.on_close = [this] { run_scroll_close_hook(&m_scroll); };
    std::string document = file("long.md", std::string(600, 'a'));
    ASSERT_TRUE(call("read_markdown", {{"path", document}}).ok());
    ASSERT_TRUE(call("save_scroll", {{"y", 100}}).ok()); // first report: written at once
    ASSERT_TRUE(call("save_scroll", {{"y", 250}}).ok()); // within the second: memory only
    fs::path store = m_folder.path() / "state" / "scroll.json";
    // The store's file is read and parsed anew at each call, so the value is what has been written
    // and not what is held in memory.
    auto on_disk = [&] {
        std::ifstream in(store);
        std::string text((std::istreambuf_iterator<char>(in)), {});
        return parse_scroll_file(text).value().positions.at(scroll_key(document));
    };
    // This has to hold before the window closes; otherwise 250 would already be on disk and the
    // last check would prove nothing about closing.
    EXPECT_EQ(on_disk(), 100u);
    EXPECT_TRUE(call("close_window").value().is_null());
    EXPECT_EQ(on_disk(), 250u);
}

TEST_F(CommandHandlerTest, PickDocumentRepliesOnceWhenTheDialogAnswers) {
    Replies first;
    m_handler.handle("pick_document", Json::object(), m_context, first.sink());
    EXPECT_TRUE(first.results.empty()) << "the dialog has not answered yet";
    // Other commands are answered while the dialog is open.
    EXPECT_EQ(call("is_window_maximized").value(), Json(false));

    // Two requests are open at once, and each must get the answer given to its own dialog.
    Replies second;
    m_handler.handle("pick_document", Json::object(), m_context, second.sink());
    ASSERT_EQ(m_picker.pending.size(), 2u);
    m_picker.pending[0]("/home/u/문서/a.md");
    m_picker.pending[0]("/again.md"); // a second answer is dropped
    // An empty answer means that no document was chosen; it is replied as null, not as an error.
    m_picker.pending[1](std::nullopt);
    ASSERT_EQ(first.results.size(), 1u);
    EXPECT_EQ(first.results[0].value(), Json("/home/u/문서/a.md"));
    ASSERT_EQ(second.results.size(), 1u);
    EXPECT_TRUE(second.results[0].value().is_null());

    // Destroying the unanswered callback is what sends this reply. Without it the caller would
    // wait for ever.
    Replies dropped;
    m_handler.handle("pick_document", Json::object(), m_context, dropped.sink());
    m_picker.pending.clear(); // the dialog went away without answering
    ASSERT_EQ(dropped.results.size(), 1u);
    EXPECT_TRUE(dropped.results[0].value().is_null());
}

// The handler passes the extension on unchecked, so `.MD` reaches the chooser as written and the
// refusal comes back from there. Three requests stay open together and get their outcomes
// separately.
TEST_F(CommandHandlerTest, AssocChooseRepliesTheChoosersOutcome) {
    Replies shown;
    m_handler.handle("assoc_choose", {{"ext", ".md"}}, m_context, shown.sink());
    Replies failed;
    m_handler.handle("assoc_choose", {{"ext", ".MD"}}, m_context, failed.sink());
    Replies dropped;
    m_handler.handle("assoc_choose", {{"ext", ".pdf"}}, m_context, dropped.sink());
    EXPECT_EQ(m_chooser.extensions, (std::vector<std::string>{".md", ".MD", ".pdf"}));
    EXPECT_TRUE(shown.results.empty());

    m_chooser.pending[0](Result<void>());
    m_chooser.pending[1](make_error("지원하지 않는 확장자입니다: .MD"));
    // The first two callbacks have answered, so destroying them adds no reply. The third has not,
    // and its destruction is reported as an error, whereas a lost document dialog gives null.
    m_chooser.pending.clear();
    ASSERT_EQ(shown.results.size(), 1u);
    EXPECT_TRUE(shown.results[0].value().is_null());
    ASSERT_EQ(failed.results.size(), 1u);
    EXPECT_EQ(failed.results[0].error(), "지원하지 않는 확장자입니다: .MD");
    ASSERT_EQ(dropped.results.size(), 1u);
    EXPECT_EQ(dropped.results[0].error(),
              "대화상자 스레드 실패: the chooser ended without an answer");
}

TEST_F(CommandHandlerTest, SystemCommandsGoToTheirServices) {
    // The target goes to the opener unchanged, with its relative part, blank and Korean letters.
    EXPECT_TRUE(call("open_external", {{"path", "../a b/문서.docx"}}).value().is_null());
    EXPECT_EQ(m_opener.opened, (std::vector<std::string>{"../a b/문서.docx"}));
    // A failure of the opener is returned word for word as the command's error.
    m_opener.answer = make_error("no application for this file");
    auto failed = call("open_external", {{"path", "x.xyz"}});
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error(), "no application for this file");

    // The dumped text fixes the names and order of the keys and shows that absent values appear as
    // null instead of being left out.
    EXPECT_EQ(call("assoc_status").value().dump(),
              R"([{"ext":".md","app":"Lumadoc","exe":"/usr/bin/lumadoc","is_ours":true},)"
              R"({"ext":".pdf","app":null,"exe":null,"is_ours":false}])");
}

// A handler built without state or services still answers every request. The two kinds of absence
// have their own messages, and for missing state the message names the type that was looked for.
TEST(CommandHandlerWithoutServices, RepliesThatTheCommandIsNotAvailable) {
    CommandHandler handler;
    CommandContext context;
    struct Case {
        const char* command;
        Json args;
        const char* error;
    };
    const Case cases[] = {
        {"pick_document", Json::object(), "command pick_document is not available in this build"},
        {"assoc_choose", {{"ext", ".md"}}, "command assoc_choose is not available in this build"},
        {"assoc_status", Json::object(), "command assoc_status is not available in this build"},
        {"open_external", {{"path", "a"}}, "command open_external is not available in this build"},
        {"read_markdown",
         {{"path", "a"}},
         "host state ScrollState is not registered for command read_markdown"},
        {"startup_file", Json::object(),
         "host state StartupFile is not registered for command startup_file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        Replies replies;
        handler.handle(c.command, c.args, context, replies.sink());
        ASSERT_EQ(replies.results.size(), 1u);
        ASSERT_FALSE(replies.results[0].ok());
        EXPECT_EQ(replies.results[0].error(), c.error);
    }
}

// Holds jobs until the test runs them; completions run when the test says so, like the UI
// thread's loop would.
class ManualBackground : public platform::BackgroundWork {
public:
    std::vector<Job> jobs;
    void run(Job job) override { jobs.push_back(std::move(job)); }
};

TEST_F(CommandHandlerTest, ReadsMarkdownOnTheWorkerAndChangesStateOnlyInTheCompletion) {
    ManualBackground background;
    CommandHandler handler(
        CommandState{&m_scroll, &m_startup, &m_assets},
        CommandServices{&m_opener, &m_picker, &m_chooser, &m_status, &background});
    // The three files get different names because current() is compared by path after their
    // completions.
    std::string first = file("first.md", "# First\n");
    std::string second = file("second.md", std::string(600, 'b'));
    std::string binary = file("third.hwp", "x");
    Replies replies;
    handler.handle("read_markdown", {{"path", first}}, m_context, replies.sink());
    handler.handle("read_markdown", {{"path", second}}, m_context, replies.sink());
    handler.handle("open_binary", {{"path", binary}}, m_context, replies.sink());
    // Binary documents take the queue as well. That keeps commands in order: a quick open cannot
    // overtake a slow read sent before it.
    ASSERT_EQ(background.jobs.size(), 3u);
    EXPECT_TRUE(replies.results.empty());

    // The worker's part reads the file but leaves the host state alone.
    std::vector<std::function<void()>> completions;
    // The jobs run here on the test's own thread. What is tested is the division of the work, not
    // the threading.
    for (auto& job : background.jobs)
        completions.push_back(job());
    EXPECT_TRUE(replies.results.empty());
    EXPECT_FALSE(current().has_value());
    EXPECT_TRUE(m_assets.folders().empty());

    // Scroll state, asset scope and reply change together in this step. The completions run in the
    // order of the requests, so the document asked for last ends up current.
    completions[0]();
    ASSERT_EQ(replies.results.size(), 1u);
    ASSERT_TRUE(replies.results[0].ok()) << replies.results[0].error();
    EXPECT_EQ(replies.results[0].value(), (Json{{"content", "# First\n"},
                                                {"dir", m_folder.path().string()},
                                                {"name", "first.md"},
                                                {"scroll", 0}}));
    EXPECT_EQ(current(), scroll_key(first));
    completions[1]();
    completions[2]();
    EXPECT_EQ(current(), scroll_key(binary));
    ASSERT_EQ(replies.results.size(), 3u);
    EXPECT_EQ(replies.results[1].value()["content"], std::string(600, 'b'));
    EXPECT_EQ(replies.results[2].value(), 0);
}

TEST_F(CommandHandlerTest, RefusesMarkdownWhoseReplyWouldDwarfTheFile) {
    // Each control character other than the usual whitespace becomes a six-byte escape.
    struct Case {
        const char* name;
        std::string bytes;
        bool shown;
    };
    // 200000 quotes and as many backslashes double to 800000 bytes and are accepted; 200000 NUL
    // bytes would grow sixfold to 1200000 and are refused. The measure is growth through escapes,
    // so a few control characters in a long text do no harm.
    const Case cases[] = {
        {"a few control characters", "a\x01b\x1f\tc\r\n" + std::string(1000, 'x'), true},
        {"quotes and backslashes", std::string(200000, '"') + std::string(200000, '\\'), true},
        {"mostly NUL bytes", std::string(200000, '\0'), false},
        {"mostly control characters", std::string(200000, '\x02') + "text", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = file("control.md", c.bytes);
        auto result = call("read_markdown", {{"path", path}});
        if (c.shown) {
            ASSERT_TRUE(result.ok()) << result.error();
            // Accepted text comes back complete, with its control characters neither removed nor
            // replaced.
            EXPECT_EQ(result.value()["content"], c.bytes);
        } else {
            ASSERT_FALSE(result.ok());
            EXPECT_EQ(result.error(), path + ": 제어 문자가 너무 많아 보여 줄 수 없습니다 — too "
                                             "many control characters to show");
        }
    }
}

TEST_F(CommandHandlerTest, RefusesFolderPathsTheSystemCannotTakeWithShortMessages) {
    struct Case {
        const char* name;
        std::string path;
        std::string error;
    };
    // The name is far longer than a file system takes, so the system call fails, and the path must
    // not be repeated in full in the message.
    const std::string long_name = "/" + std::string(5 * 1000 * 1000, 'n');
    // The lengths 6 and 13 are passed because the literals contain a NUL that would end them
    // early. For the long name the error keeps the first MAX_MESSAGE_VALUE_BYTES bytes, then an
    // ellipsis and the system's reason.
    const Case cases[] = {
        // Without a separator the folder part is empty, which means the working folder.
        {"NUL in a bare name", std::string("a\0b.md", 6),
         "asset scope 등록 실패: path contains a NUL character"},
        {"NUL in a folder", std::string("/tmp/a\0b/c.md", 13),
         "asset scope 등록 실패: path contains a NUL character"},
        {"a 5 MB name", long_name + "/doc.md",
         "asset scope 등록 실패: " + long_name.substr(0, MAX_MESSAGE_VALUE_BYTES) +
             "…: File name too long"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto result = call("allow_asset_dir", {{"path", c.path}});
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error(), c.error);
    }
    EXPECT_TRUE(m_assets.folders().empty());
}

TEST_F(CommandHandlerTest, WritesTheMarkdownAnswerAtItsFinalSizeOnTheWorker) {
    // Names whose JSON text is longer than the name itself: a quote or backslash doubles, a
    // control character becomes six bytes, a byte that is not UTF-8 becomes three.
    struct Case {
        const char* name;
        std::string folder;
        std::string file;
    };
    // Folder and file names go into the answer beside the text, so their escaped length has to be
    // included when room is set aside. A hundred quotes and a hundred backslashes take 400 bytes,
    // and 40 control characters take 240.
    const Case cases[] = {
        {"plain names", "plain", "doc.md"},
        {"quotes and backslashes", std::string(100, '"') + std::string(100, '\\'), "a\"b\\c.md"},
        {"control characters", "tab\there" + std::string(40, '\x01'), "new\nline.md"},
        {"bytes that are not UTF-8", std::string(60, '\xFF'), "\xC3.md"},
    };
    ManualBackground background;
    CommandHandler handler(
        CommandState{&m_scroll, &m_startup, &m_assets},
        CommandServices{&m_opener, &m_picker, &m_chooser, &m_status, &background});
    const std::string text = "# 제목\n\n" + std::string(3000, 'x') + "\n\"quoted\" \\ \x01";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::create_directories(m_folder.path() / c.folder);
        std::string path = file(c.folder + "/" + c.file, text);
        std::vector<std::string> envelopes;
        // This reply has two receivers, one for a JSON value and one for finished text. The answer
        // must take the second way, so the first fails the test if it is called.
        CommandReply reply(
            [](Result<Json>) { ADD_FAILURE() << "answered as a value"; },
            [&envelopes](ReplyText answer) { envelopes.push_back(std::move(answer.envelope)); });
        handler.handle("read_markdown", {{"path", path}}, m_context, std::move(reply));
        ASSERT_EQ(background.jobs.size(), 1u);
        // The first call runs the job and yields the completion. The queue is emptied before the
        // completion runs, so the next case again finds exactly one job.
        auto completion = background.jobs.front()();
        background.jobs.clear();
        completion();
        ASSERT_EQ(envelopes.size(), 1u);
        const std::string& envelope = envelopes.front();
        // Grown on the UI thread, the string would have been copied there to twice its capacity.
        EXPECT_LE(envelope.capacity() - envelope.size(), 16u);
        // Parsing without exceptions turns broken text into a value that is not an object, and the
        // next line reports it with the start of the envelope.
        Json parsed = Json::parse(envelope, nullptr, false);
        ASSERT_TRUE(parsed.is_object()) << envelope.substr(0, 200);
        EXPECT_EQ(parsed["ok"]["content"], text);
    }
}

TEST_F(CommandHandlerTest, HandsALongDocumentsTextOverApartFromItsAnswer) {
    // Longer than one piece of an answer, with what JSON text would have escaped.
    std::string text = "# 제목 \"quoted\" \\ \x01\n";
    // Adds whole lines until the text has just passed REPLY_PIECE_BYTES, so the length follows
    // that constant if it changes.
    while (text.size() <= REPLY_PIECE_BYTES)
        text += "한국어 문장과 \"따옴표\" \\ 그리고 \t 탭.\n";
    std::string path = file("long.md", text);
    ManualBackground background;
    CommandHandler handler(
        CommandState{&m_scroll, &m_startup, &m_assets},
        CommandServices{&m_opener, &m_picker, &m_chooser, &m_status, &background});
    // Sends the same request for either kind of receiver and plays the worker and the UI thread in
    // turn.
    auto run = [&](CommandReply reply) {
        handler.handle("read_markdown", {{"path", path}}, m_context, std::move(reply));
        ASSERT_EQ(background.jobs.size(), 1u);
        auto completion = background.jobs.front()();
        background.jobs.clear();
        completion();
    };

    std::vector<ReplyText> answers;
    run(CommandReply([](Result<Json>) { ADD_FAILURE() << "answered as a value"; },
                     [&answers](ReplyText answer) { answers.push_back(std::move(answer)); }));
    ASSERT_EQ(answers.size(), 1u);
    // A text of this length travels as raw content beside the envelope, which spares the escaping
    // that JSON would need.
    ASSERT_TRUE(answers.front().content.has_value());
    EXPECT_TRUE(*answers.front().content == text);
    Json parsed = Json::parse(answers.front().envelope, nullptr, false);
    // The envelope has no `content` key at all in this form. The folder is dumped through Json so
    // that special characters in its path are escaped as in the answer.
    EXPECT_EQ(parsed, Json::parse(R"({"ok":{"dir":)" + Json(m_folder.path().string()).dump() +
                                  R"(,"name":"long.md","scroll":0}})"));

    // A receiver of values gets the text back in the answer.
    std::optional<Result<Json>> value;
    // With one receiver there is no place for separate text, so the content is put back into the
    // value under its usual key.
    run(CommandReply([&value](Result<Json> result) { value = std::move(result); }));
    ASSERT_TRUE(value && value->ok());
    EXPECT_TRUE(value->value()["content"] == text);
    EXPECT_EQ(value->value()["name"], "long.md");
}

} // namespace
} // namespace lumadoc::host
