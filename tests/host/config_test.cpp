/*
 * Pins down the application's fixed configuration: the exact content security policy, the identity
 * strings, and the shell calls that the permission set lets through. The configuration arrives as
 * a result, so the tests assert success before they read its value. In the permission table each
 * refused row differs from an allowed call in a single field, which ties the refusal to that
 * field.
 */
#include "host/app/config.hpp"

#include <gtest/gtest.h>

namespace lumadoc::host {
namespace {

TEST(ContentSecurityPolicy, ListsDirectivesAndBothSchemeFormsInOrder) {
    // The whole text is compared, so a changed order or space fails here even where a browser
    // would read the policy the same way. 'wasm-unsafe-eval' lets WebAssembly compile without
    // opening eval() to scripts, and 'unsafe-inline' is granted to styles alone.
    EXPECT_EQ(build_content_security_policy(),
              "default-src 'self'; "
              "script-src 'self' 'wasm-unsafe-eval'; "
              "style-src 'self' 'unsafe-inline'; "
              "img-src 'self' asset: http://asset.localhost https: data: blob:; "
              "connect-src 'self' ipc: http://ipc.localhost asset: http://asset.localhost; "
              "object-src 'self' asset: http://asset.localhost; "
              "frame-src 'self' asset: http://asset.localhost");
}

TEST(AppConfig, CarriesTheIdentity) {
    auto config = build_app_config();
    ASSERT_TRUE(config.ok());
    const auto& id = config.value().identity;
    EXPECT_EQ(id.product_name, "Lumadoc");
    EXPECT_EQ(id.version.text(), "3.0.1");
    EXPECT_EQ(id.package_name, "lumadoc");
    EXPECT_EQ(id.description, "Lumadoc — 한글·마크다운·PDF를 하나로 보는 뷰어");
    EXPECT_EQ(id.identifier, "org.lumadoc.lumadoc");
    // Ties the configured policy to the builder whose text is pinned above, so the two cannot
    // drift apart unnoticed.
    EXPECT_EQ(config.value().content_security_policy, build_content_security_policy());
}

TEST(PermissionSet, ConsultedForEveryShellCall) {
    auto config = build_app_config();
    ASSERT_TRUE(config.ok());
    const PermissionSet& permissions = config.value().permissions;
    const std::string own = "lumadoc://localhost";
    struct Case {
        const char* name;
        ShellCall call;
        bool allowed;
    };
    // The last field is the URL and stays empty for calls that take none. "https:x" has an allowed
    // scheme name but no "//", so comparing the scheme alone would wrongly admit it, whereas mail
    // and phone links pass without slashes.
    const Case cases[] = {
        {"drag from the page", {ShellService::StartDrag, own, "main", ""}, true},
        {"maximise toggle", {ShellService::ToggleMaximize, own, "main", ""}, true},
        {"https link", {ShellService::OpenUrl, own, "main", "https://example.org/a#b"}, true},
        {"http link", {ShellService::OpenUrl, own, "main", "http://example.org/"}, true},
        {"mail link", {ShellService::OpenUrl, own, "main", "mailto:someone@example.org"}, true},
        {"phone link", {ShellService::OpenUrl, own, "main", "tel:+821012345678"}, true},
        {"file URL refused", {ShellService::OpenUrl, own, "main", "file:///etc/passwd"}, false},
        {"ftp URL refused", {ShellService::OpenUrl, own, "main", "ftp://example.org/"}, false},
        {"scheme-less text refused", {ShellService::OpenUrl, own, "main", "/usr/bin/xterm"}, false},
        {"prefix look-alike refused", {ShellService::OpenUrl, own, "main", "https:x"}, false},
        {"remote origin refused", {ShellService::StartDrag, "https://example.org", "main", ""}, false},
        {"other window refused", {ShellService::StartDrag, own, "second", ""}, false},
        {"service outside the set", {ShellService::FileSystem, own, "main", ""}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Only the verdict is compared, so the wording of a refusal can change without touching
        // this table.
        EXPECT_EQ(permissions.check(c.call).ok(), c.allowed);
    }
}

} // namespace
} // namespace lumadoc::host
