#include "Workspace.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <thread>
#include <unistd.h>

using cookies::Workspace;

namespace fs = std::filesystem;

namespace {

// A program that writes its arguments, one a line, followed by its session
// and parent process ids, into `output` (renamed into place when complete).
fs::path writeRecorder(const qmtest::TempDir& temp, const std::string& name, const fs::path& output) {
    const fs::path script = temp.write(name, "#!/bin/sh\nPATH=/usr/bin:/bin\n"
                                             "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" +
                                                 output.string() +
                                                 ".tmp'\n"
                                                 "set -- $(sed 's/.*) //' /proc/$$/stat)\n"
                                                 "echo \"session $4 parent $2\" >> '" +
                                                 output.string() + ".tmp'\n" + "mv '" + output.string() +
                                                 ".tmp' '" + output.string() + "'\n");
    fs::permissions(script, fs::perms::owner_all);
    return script;
}

// Waits (boundedly) for the detached program to leave its record.
std::optional<std::string> awaitRecord(const fs::path& output) {
    for (int attempt = 0; attempt < 200; ++attempt) {
        if (fs::exists(output)) {
            return qmtest::readFile(output);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return std::nullopt;
}

const std::string kAwkwardURL = "http://example.com/a b?c=1&d=$(touch pwned);e'f\"g`id`";

std::string expectedRecord(const std::string& url) {
    return url + "\n";
}

TEST(Workspace, StartsTheBrowserDetachedWithTheAddressAsOneArgument) {
    qmtest::TempDir temp;
    const fs::path output = temp.path() / "record";
    const fs::path browser = writeRecorder(temp, "my browser", output);

    ASSERT_TRUE(Workspace::openURLWithApplication(browser, kAwkwardURL));
    const auto record = awaitRecord(output);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->substr(0, record->find("session")), expectedRecord(kAwkwardURL));
    EXPECT_FALSE(fs::exists(temp.path() / "pwned"));

    long session = -1;
    long parent = -1;
    ASSERT_EQ(
        std::sscanf(record->c_str() + record->find("session"), "session %ld parent %ld", &session, &parent),
        2);
    EXPECT_NE(session, static_cast<long>(::getsid(0))) << "runs in a session of its own";
    EXPECT_NE(parent, static_cast<long>(::getpid())) << "is not our child";
}

TEST(Workspace, RefusesAddressesThatCouldBeOptionsAndBadPrograms) {
    qmtest::TempDir temp;
    const fs::path output = temp.path() / "record";
    const fs::path browser = writeRecorder(temp, "browser", output);
    const fs::path plainFile = temp.write("plain", "#!/bin/sh\n");
    const fs::path badInterpreter = temp.write("broken", "#!/nonexistent/interpreter\n");
    fs::permissions(badInterpreter, fs::perms::owner_all);

    struct Case {
        const char* what;
        fs::path program;
        std::string url;
    };
    const std::vector<Case> cases = {
        {"option-like address", browser, "--remote-debugging-port=9222"},
        {"single dash", browser, "-"},
        {"empty address", browser, ""},
        {"embedded NUL", browser, std::string("http://a\0b", 10)},
        {"missing program", temp.path() / "absent", "http://example.com"},
        {"not executable", plainFile, "http://example.com"},
        {"relative program", "browser", "http://example.com"},
        {"exec fails", badInterpreter, "http://example.com"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        qmtest::LogCapture log;
        EXPECT_FALSE(Workspace::openURLWithApplication(c.program, c.url));
        EXPECT_FALSE(log.lines().empty()) << "the refusal is logged";
    }
    EXPECT_FALSE(fs::exists(output));
}

// Sets PATH for one test and puts the old value back.
class ScopedPath {
  public:
    explicit ScopedPath(const std::string& value) {
        if (const char* old = std::getenv("PATH")) {
            saved_ = old;
        }
        ::setenv("PATH", value.c_str(), 1);
    }
    ~ScopedPath() {
        if (saved_) {
            ::setenv("PATH", saved_->c_str(), 1);
        } else {
            ::unsetenv("PATH");
        }
    }

  private:
    std::optional<std::string> saved_;
};

TEST(Workspace, OpensAddressesWithXdgOpenFromThePath) {
    qmtest::TempDir temp;
    const fs::path output = temp.path() / "record";
    writeRecorder(temp, "bin/xdg-open", output);
    {
        ScopedPath path("relative/ignored:" + (temp.path() / "empty").string() + ":" +
                        (temp.path() / "bin").string());
        qmtest::LogCapture log;
        EXPECT_FALSE(Workspace::openURL("-x"));
        ASSERT_TRUE(Workspace::openURL(kAwkwardURL));
    }
    const auto record = awaitRecord(output);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->substr(0, record->find("session")), expectedRecord(kAwkwardURL));

    ScopedPath path((temp.path() / "empty").string());
    qmtest::LogCapture log;
    EXPECT_FALSE(Workspace::openURL("http://example.com"));
    EXPECT_TRUE(log.contains("xdg-open"));
}

} // namespace
