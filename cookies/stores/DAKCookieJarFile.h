#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cookies {

// KDE's cookie jar file ("~/.local/share/kcookiejar/cookies"), which KDE's
// cookie server loads at start and saves after changes:
//
//   # KDE Cookie File v2
//   # Host  Domain  Path  Exp.date  Prot  Name  Sec  Value
//   [example.com]
//   www.example.com  ""  "/"  1893456000  0  lang  4  en
//
// Comment lines start with "#", group lines with "["; the server ignores
// both when it loads the file. A cookie line holds the host (with ":port"
// when the cookie named ports), the domain in quotes ("" for a host-only
// cookie), the path in quotes, the expiry in Unix seconds, the protocol
// version, the name, the flags (kSecure, kHttpOnly, kExplicitPath,
// kValueOnly) and the value up to the end of the line.
//
// The file keeps every line it was read with, so that writing it back
// changes only the cookie lines that were removed, changed or added.
class DAKCookieJarFile {
  public:
    static constexpr int kSecure = 1;
    static constexpr int kHttpOnly = 2;
    static constexpr int kExplicitPath = 4;
    // A cookie without a name: its "name" column holds the value.
    static constexpr int kValueOnly = 8;

    struct Cookie {
        std::string host; // as the file has it, ":port" included
        std::string domain;
        std::string path;
        std::int64_t expires = 0;
        int protocol = 0;
        std::string name;
        int flags = 0;
        std::string value;

        // The host without a port, for a host-only cookie; the domain otherwise.
        std::string effectiveDomain() const;
    };

    // Nothing when the text is no KDE cookie file of version 2.
    static std::optional<DAKCookieJarFile> parse(std::string_view text);
    // An empty file with the header the server writes.
    static DAKCookieJarFile empty();

    // The cookies, in file order.
    std::vector<Cookie> cookies() const;
    // Lines of cookie lines that could not be read (kept as they are).
    std::size_t unreadableLines() const { return unreadable_; }

    // Removes the cookies `matches` picks; answers how many went.
    template <typename Predicate> std::size_t remove(Predicate matches) {
        std::size_t removed = 0;
        for (auto it = lines_.begin(); it != lines_.end();) {
            if (it->cookie && matches(*it->cookie)) {
                it = lines_.erase(it);
                ++removed;
            } else {
                ++it;
            }
        }
        return removed;
    }
    // Changes the cookies `change` (a function answering whether it changed
    // the cookie) takes; answers how many changed.
    template <typename Change> std::size_t update(Change change) {
        std::size_t changed = 0;
        for (auto& line : lines_) {
            if (line.cookie && change(*line.cookie)) {
                line.text = lineOf(*line.cookie);
                ++changed;
            }
        }
        return changed;
    }
    // Adds a cookie at the end of its domain's group (a new group at the end
    // when there is none).
    void add(const Cookie& cookie);

    // The file's text: the lines read, changed and added.
    std::string text() const;

    // A cookie line as KDE's cookie server writes it (without the line end).
    static std::string lineOf(const Cookie& cookie);
    // Reads one cookie line; nothing when it is no cookie line.
    static std::optional<Cookie> cookieOfLine(std::string_view line);

  private:
    struct Line {
        std::string text;
        std::optional<Cookie> cookie;
    };

    std::vector<Line> lines_;
    std::size_t unreadable_ = 0;
};

} // namespace cookies
