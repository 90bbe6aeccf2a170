/*
 * Sends HTTP requests through libcurl and keeps an optional file cache of GET answers. send picks
 * the path for each request. Non-GET requests, and clients without a cache folder, go straight to
 * transfer. Otherwise the cache policy chooses between a stored entry, a fresh load, or a
 * conditional revalidation with the stored ETag and Last-Modified. transfer builds one easy handle
 * per call and collects fields and body through callbacks into a TransferState. It also enforces
 * the size limit, the public-address check and the same-site redirect rule. Each cache entry is a
 * file named by the SHA-256 of its address, holding a magic line, a JSON metadata line and the raw
 * body, written to a temporary file and then renamed.
 */
#include "HTTPClient.h"

#include "Crypto.h"

#include "Date.h"
#include "Log.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <nlohmann/json.hpp>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <charconv>
#include <climits>
#include <cmath>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>

#ifndef QM_VERSION
// Used in the default User-Agent when the build defines no version.
#define QM_VERSION "0"
#endif

namespace cookies {

namespace {

constexpr std::string_view kClassName = "HTTPClient";
// The cap applies both to libcurl's own following and to the same-site loop in transfer.
constexpr long kMaximumRedirects = 10;
// First line of every cache entry; a file without it is not ours or is damaged.
constexpr std::string_view kEntryMagic = "QMHTTPCACHE1\n";

using Header = HTTPResponse::Header;
using Bytes = HTTPResponse::Bytes;

// Compares names without regard to ASCII case. The cast to unsigned char keeps tolower defined for
// bytes above 127.
bool sameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// Trailing CR and LF are removed as well, since libcurl hands over each header line with its line
// ending.
std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() &&
           (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
        text.remove_suffix(1);
    return text;
}

// The first match wins, so a field sent twice answers with its first value.
std::optional<std::string> headerValue(const std::vector<Header>& headers, std::string_view name) {
    for (const auto& [fieldName, value] : headers)
        if (sameName(fieldName, name))
            return value;
    return std::nullopt;
}

void ensureCurlInitialized() {
    static std::once_flag once;
    // call_once runs the global initialisation a single time, however many threads reach it at
    // once.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// ---------------------------------------------------------------------------
// Transfers

struct TransferState {
    // Holds only the latest answer's fields; receiveHeader empties it at each new status line.
    std::vector<Header> headers;
    Bytes body;
    // Zero means the body has no limit.
    std::size_t maximumBodySize = 0;
    // The tooLarge and privateAddress flags are set by the callbacks. They let transfer tell its
    // own aborts apart from other failures that libcurl reports with a generic code.
    bool tooLarge = false;
    bool privateAddress = false;
};

// Whether an address (as libcurl prints it) is loopback, private, link-local,
// shared (carrier-grade NAT) or unspecified: none of them is the public web.
bool isPrivateAddress(const std::string& address) {
    in6_addr six{};
    in_addr four{};
    if (::inet_pton(AF_INET, address.c_str(), &four) == 1) {
        // Host byte order makes the prefix shifts below work on the numeric address.
        const std::uint32_t ip = ntohl(four.s_addr);
        const auto in = [ip](std::uint32_t network, int bits) {
            // Matches when the top `bits` bits of the address equal those of `network`. bits == 0
            // is handled apart, because shifting a 32-bit value by 32 is undefined.
            return bits == 0 || (ip >> (32 - bits)) == (network >> (32 - bits));
        };
        return in(0x00000000, 8) || in(0x0A000000, 8) || in(0x7F000000, 8) || in(0xA9FE0000, 16) ||
               in(0xAC100000, 12) || in(0xC0A80000, 16) || in(0x64400000, 10);
    }
    if (::inet_pton(AF_INET6, address.c_str(), &six) != 1) {
        return true; // not an address at all: refuse
    }
    // An IPv4-mapped IPv6 address is judged by the IPv4 address in its last four bytes. This way a
    // private IPv4 target is refused in either form.
    if (IN6_IS_ADDR_V4MAPPED(&six)) {
        char mapped[INET_ADDRSTRLEN] = {};
        ::inet_ntop(AF_INET, &six.s6_addr[12], mapped, sizeof mapped);
        return isPrivateAddress(mapped);
    }
    return IN6_IS_ADDR_LOOPBACK(&six) || IN6_IS_ADDR_UNSPECIFIED(&six) || IN6_IS_ADDR_LINKLOCAL(&six) ||
           (six.s6_addr[0] & 0xFE) == 0xFC;
}

// Called by libcurl once connected, before the request is sent.
int checkConnectedAddress(void* user, char* primaryIP, char*, int, int) {
    auto* state = static_cast<TransferState*>(user);
    // The address here is the one libcurl actually connected to. A host name that resolves to a
    // private address is therefore caught as well as a literal address.
    if (isPrivateAddress(primaryIP)) {
        state->privateAddress = true;
        return CURL_PREREQFUNC_ABORT;
    }
    return CURL_PREREQFUNC_OK;
}

size_t receiveBody(char* data, size_t size, size_t count, void* user) {
    auto* state = static_cast<TransferState*>(user);
    const size_t length = size * count;
    // Example: with a limit of 1000 and 900 bytes held, a 200-byte chunk is refused whole rather
    // than cut to 100.
    if (state->maximumBodySize != 0 && state->body.size() + length > state->maximumBodySize) {
        // Answering fewer bytes than offered makes libcurl end the transfer.
        state->tooLarge = true;
        return 0;
    }
    state->body.insert(state->body.end(), data, data + length);
    return length;
}

size_t receiveHeader(char* data, size_t size, size_t count, void* user) {
    auto* state = static_cast<TransferState*>(user);
    const size_t length = size * count;
    const std::string_view line = trimmed(std::string_view(data, length));
    if (line.starts_with("HTTP/")) {
        // A new answer begins (after a redirect or an interim 1xx): only the
        // final answer's fields are kept, and only its body.
        state->headers.clear();
        state->body.clear();
    } else if (const auto colon = line.find(':'); colon != std::string_view::npos && colon > 0) {
        // Only the first colon splits, so a value that holds colons, such as a time or a host with
        // a port, is kept whole. The blank line ending the block, and lines starting with a colon,
        // add no field.
        state->headers.emplace_back(std::string(trimmed(line.substr(0, colon))),
                                    std::string(trimmed(line.substr(colon + 1))));
    }
    // Answering the full length keeps libcurl going; anything less would end the transfer.
    return length;
}

// Maps libcurl results onto the response's error codes; any code not listed becomes ErrorUnknown.
long errorCodeFor(CURLcode code) {
    switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
        return HTTPResponse::ErrorTimedOut;
    case CURLE_COULDNT_CONNECT:
        return HTTPResponse::ErrorCannotConnectToHost;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
        return HTTPResponse::ErrorCannotFindHost;
    case CURLE_URL_MALFORMAT:
        return HTTPResponse::ErrorBadURL;
    case CURLE_UNSUPPORTED_PROTOCOL:
        return HTTPResponse::ErrorUnsupportedURL;
    case CURLE_TOO_MANY_REDIRECTS:
        return HTTPResponse::ErrorHTTPTooManyRedirects;
    case CURLE_GOT_NOTHING:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_PARTIAL_FILE:
        return HTTPResponse::ErrorNetworkConnectionLost;
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_BAD_CONTENT_ENCODING:
        return HTTPResponse::ErrorBadServerResponse;
    // A refusal from checkConnectedAddress also ends as this code. transfer reports that case
    // through state.privateAddress before it gets here.
    case CURLE_ABORTED_BY_CALLBACK:
        return HTTPResponse::ErrorCancelled;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
        return HTTPResponse::ErrorSecureConnectionFailed;
    default:
        return HTTPResponse::ErrorUnknown;
    }
}

// Builds a response carrying only an error in the client's error domain, plus the requested
// address.
HTTPResponse failure(long code, std::string description, std::string url) {
    HTTPResponse response;
    response.url = std::move(url);
    response.errorCode = code;
    response.errorDomain = std::string(HTTPResponse::kErrorDomain);
    response.errorDescription = std::move(description);
    return response;
}

// The scheme and the host of an http or https address, the host without a
// leading "www."; nothing for any other address.
struct Site {
    bool secure = false;
    std::string host;
};
std::optional<Site> siteOf(const std::string& address) {
    CURLU* url = curl_url();
    if (url == nullptr) {
        return std::nullopt;
    }
    std::optional<Site> site;
    char* scheme = nullptr;
    char* host = nullptr;
    if (curl_url_set(url, CURLUPART_URL, address.c_str(), 0) == CURLUE_OK &&
        curl_url_get(url, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
        curl_url_get(url, CURLUPART_HOST, &host, 0) == CURLUE_OK &&
        (std::string_view(scheme) == "http" || std::string_view(scheme) == "https")) {
        std::string name(host);
        std::transform(name.begin(), name.end(), name.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        site = Site{std::string_view(scheme) == "https", name.starts_with("www.") ? name.substr(4) : name};
    }
    curl_free(scheme);
    curl_free(host);
    curl_url_cleanup(url);
    return site;
}

// These deleters let unique_ptr release the handle and the header list on every return from
// transfer.
struct CurlDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct HeaderListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// Performs one exchange with libcurl. extraHeaders are added after the
// request's own fields (the cache's conditional fields).
HTTPResponse transfer(const HTTPRequest& request, const std::vector<Header>& extraHeaders) {
    ensureCurlInitialized();
    std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    if (!curl)
        return failure(HTTPResponse::ErrorUnknown, "Could not create a transfer handle.", request.url);
    CURL* handle = curl.get();

    TransferState state;
    state.maximumBodySize = request.maximumBodySize;
    char errorBuffer[CURL_ERROR_SIZE] = {};
    std::unique_ptr<curl_slist, HeaderListDeleter> headerList;
    bool hasUserAgent = false;
    bool hasExpect = false;
    // curl_slist_append answers the list's head. The owner lets go of the old pointer before
    // adopting the new one, since both point into one list and freeing the old would free all of
    // it. A failed append leaves the list as it was.
    auto appendLine = [&](const std::string& line) {
        if (curl_slist* list = curl_slist_append(headerList.get(), line.c_str())) {
            (void)headerList.release();
            headerList.reset(list);
        }
    };
    auto appendHeader = [&](const std::string& name, const std::string& value) {
        // "Name;" is libcurl's way of sending a field with an empty value.
        appendLine(value.empty() ? name + ";" : name + ": " + value);
        // Noting these names keeps the defaults below from overriding or duplicating a field the
        // caller set.
        hasUserAgent = hasUserAgent || sameName(name, "User-Agent");
        hasExpect = hasExpect || sameName(name, "Expect");
    };
    for (const auto& [name, value] : request.headers)
        appendHeader(name, value);
    for (const auto& [name, value] : extraHeaders)
        appendHeader(name, value);
    if (!hasExpect)
        appendLine("Expect:"); // "Name:" removes a field: no "100-continue" round trip for large bodies

    curl_easy_setopt(handle, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, errorBuffer);
    // Time-outs must not use signals: requests run on many threads.
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    // libcurl follows every redirect itself; a narrower policy is applied
    // hop by hop below.
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION,
                     request.redirects == HTTPRequest::RedirectPolicy::Follow ? 1L : 0L);
    curl_easy_setopt(handle, CURLOPT_MAXREDIRS, kMaximumRedirects);
#if LIBCURL_VERSION_NUM >= 0x075500
    // Only http and https are allowed, for the first request and for redirects alike. Newer
    // libcurl takes this as text, older libcurl as a bit mask.
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
#else
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS, static_cast<long>(CURLPROTO_HTTP | CURLPROTO_HTTPS));
    curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS, static_cast<long>(CURLPROTO_HTTP | CURLPROTO_HTTPS));
#endif
    if (request.timeoutInterval > 0) {
        // Rounding up keeps a tiny positive interval from becoming 0, which libcurl treats as no
        // limit. For example, 0.0001 s becomes 1 ms. Huge values are clamped to LONG_MAX.
        const double milliseconds = std::ceil(request.timeoutInterval * 1000.0);
        const long limit =
            milliseconds >= static_cast<double>(LONG_MAX) ? LONG_MAX : static_cast<long>(milliseconds);
        curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, limit);
    }
    // Every encoding libcurl can decode; the body is handed out decoded.
    curl_easy_setopt(handle, CURLOPT_ACCEPT_ENCODING, "");
    // The default is set only when the caller gave no User-Agent field of its own.
    if (!hasUserAgent)
        curl_easy_setopt(handle, CURLOPT_USERAGENT, "Quillmoor/" QM_VERSION);
    if (request.handleCookies)
        curl_easy_setopt(handle, CURLOPT_COOKIEFILE, ""); // in memory, for this handle only
    if (request.publicAddressesOnly) {
        // When publicAddressesOnly is off, no check is installed, and local addresses stay
        // reachable.
        curl_easy_setopt(handle, CURLOPT_PREREQFUNCTION, checkConnectedAddress);
        curl_easy_setopt(handle, CURLOPT_PREREQDATA, &state);
    }
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headerList.get());
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, receiveBody);
    // Both callbacks write into one state that lives in this frame and outlives every
    // curl_easy_perform call below.
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &state);
    curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, receiveHeader);
    curl_easy_setopt(handle, CURLOPT_HEADERDATA, &state);

    const bool hasBody = !request.body.empty();
    // GET and HEAD use their own options. Other methods go out as custom verbs. POST, or any
    // method with a body, sends the bytes with an explicit size, so zero bytes inside the body are
    // kept.
    if (request.method == "GET") {
        curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
    } else if (request.method == "HEAD") {
        curl_easy_setopt(handle, CURLOPT_NOBODY, 1L);
    } else {
        if (request.method != "POST")
            curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, request.method.c_str());
        if (request.method == "POST" || hasBody) {
            curl_easy_setopt(handle, CURLOPT_POST, 1L);
            curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE,
                             static_cast<curl_off_t>(request.body.size()));
            curl_easy_setopt(handle, CURLOPT_POSTFIELDS,
                             hasBody ? reinterpret_cast<const char*>(request.body.data()) : "");
        }
    }

    CURLcode result = curl_easy_perform(handle);
    // Each hop is judged from the address before it: once on https, it stays there.
    std::string current = request.url;
    // With SameSite, libcurl does not follow redirects, so each perform stops at a redirect answer
    // and this loop decides whether to go on. Each hop must be same-site from both the previous
    // address and the first one. Example: plain http to https on the same host is followed. A
    // later hop back to plain http is refused, since the previous address was https. When a hop is
    // refused, the redirect answer itself is returned.
    for (long hop = 0; result == CURLE_OK && request.redirects == HTTPRequest::RedirectPolicy::SameSite &&
                       hop < kMaximumRedirects;
         ++hop) {
        char* next = nullptr;
        curl_easy_getinfo(handle, CURLINFO_REDIRECT_URL, &next);
        if (next == nullptr || !HTTPClient::followsSameSiteRedirect(current, next) ||
            !HTTPClient::followsSameSiteRedirect(request.url, next)) {
            break;
        }
        const std::string address(next);
        current = address;
        // The previous hop's fields and body are dropped, so the response holds only the final
        // answer's.
        state.headers.clear();
        state.body.clear();
        curl_easy_setopt(handle, CURLOPT_URL, address.c_str());
        result = curl_easy_perform(handle);
    }
    // The client's own aborts are checked first, because the libcurl code alone would not say why
    // the transfer ended.
    if (result != CURLE_OK && state.privateAddress) {
        return failure(HTTPResponse::ErrorCannotConnectToHost,
                       "The server is on a private or local network address.", request.url);
    }
    if (result != CURLE_OK && state.tooLarge) {
        return failure(HTTPResponse::ErrorDataLengthExceedsMaximum,
                       "The answer is larger than " + std::to_string(request.maximumBodySize) + " bytes.",
                       request.url);
    }
    if (result != CURLE_OK) {
        // Uses libcurl's detailed message when it wrote one, else the generic text for the code.
        std::string description =
            errorBuffer[0] != '\0' ? std::string(errorBuffer) : curl_easy_strerror(result);
        return failure(errorCodeFor(result), std::move(description), request.url);
    }

    HTTPResponse response;
    long status = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    response.statusCode = status;
    char* effectiveURL = nullptr;
    curl_easy_getinfo(handle, CURLINFO_EFFECTIVE_URL, &effectiveURL);
    // This is the last address requested, which differs from request.url after followed redirects.
    response.url = effectiveURL ? std::string(effectiveURL) : request.url;
    response.headers = std::move(state.headers);
    response.body = std::move(state.body);
    return response;
}

// ---------------------------------------------------------------------------
// Cache entries

struct CacheEntry {
    // Must equal the address the entry is looked up by; readEntry checks this so a mismatched file
    // is never served.
    std::string url;
    long statusCode = 0;
    std::vector<Header> headers;
    Bytes body;
    std::string etag;
    std::string lastModified;
    double storedAt = 0; // seconds since 1970
};

std::string sha256Hex(std::string_view text) {
    return Crypto::hex(Crypto::sha256(Crypto::bytes(text)));
}

// Exactly 64 lower-case hex digits, the form sha256Hex produces. This is how
// removeAllCachedResponses tells its own files from others.
bool isEntryFileName(const std::string& name) {
    return name.size() == 64 && std::all_of(name.begin(), name.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

// Hashing gives each address one fixed-length file name, whatever characters the address holds.
std::filesystem::path entryPath(const std::filesystem::path& folder, const std::string& url) {
    return folder / sha256Hex(url);
}

// The entry for the address, or nothing. A file that cannot be read as an
// entry for exactly this address is removed.
std::optional<CacheEntry> readEntry(const std::filesystem::path& folder, const std::string& url) {
    const auto path = entryPath(folder, url);
    std::ifstream stream(path, std::ios::binary);
    if (!stream)
        return std::nullopt;
    const std::string contents((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
    const bool readFailed = stream.bad();
    stream.close();

    // The parse is a lambda so that every rejection falls through to the same removal below.
    auto parse = [&]() -> std::optional<CacheEntry> {
        if (readFailed || !std::string_view(contents).starts_with(kEntryMagic))
            return std::nullopt;
        // The metadata is the single line after the magic. The body follows byte for byte and may
        // itself contain newlines.
        const auto lineEnd = contents.find('\n', kEntryMagic.size());
        if (lineEnd == std::string::npos)
            return std::nullopt;
        // With exceptions disabled, bad JSON yields a discarded value instead of throwing, and the
        // is_object check rejects it.
        const auto meta =
            nlohmann::json::parse(contents.begin() + static_cast<std::ptrdiff_t>(kEntryMagic.size()),
                                  contents.begin() + static_cast<std::ptrdiff_t>(lineEnd), nullptr, false);
        if (!meta.is_object())
            return std::nullopt;
        try {
            CacheEntry entry;
            entry.url = meta.at("url").get<std::string>();
            entry.statusCode = meta.at("status").get<long>();
            // Each field is a two-element array of name and value. at throws on a missing element
            // and get on a wrong type; both are caught below.
            for (const auto& field : meta.at("headers"))
                entry.headers.emplace_back(field.at(0).get<std::string>(), field.at(1).get<std::string>());
            entry.etag = meta.at("etag").get<std::string>();
            entry.lastModified = meta.at("lastModified").get<std::string>();
            entry.storedAt = meta.at("storedAt").get<double>();
            const auto bodySize = meta.at("bodySize").get<std::size_t>();
            const std::size_t bodyStart = lineEnd + 1;
            // Example: in a 100-byte file whose metadata line ends at index 59, the body starts at
            // 60, so bodySize must be 40. A truncated file fails this check and is removed.
            if (entry.url != url || contents.size() - bodyStart != bodySize)
                return std::nullopt;
            entry.body.assign(contents.begin() + static_cast<std::ptrdiff_t>(bodyStart), contents.end());
            return entry;
        } catch (const nlohmann::json::exception&) {
            return std::nullopt;
        }
    };
    auto entry = parse();
    // Any failure, a wrong address included, deletes the file, so the next send loads afresh
    // instead of meeting it again.
    if (!entry) {
        std::error_code error;
        std::filesystem::remove(path, error);
        Log::message(kClassName, "Removed unreadable cache entry \"" + path.string() + "\" for " + url);
    }
    return entry;
}

// Writes the entry under a temporary name and renames it into place, so a
// reader sees either the old entry or the new one, never a part.
void writeEntry(const std::filesystem::path& folder, const CacheEntry& entry) {
    // Process id plus a counter shared by all threads gives each write its own temporary name, so
    // concurrent writers of one address do not share a temporary file.
    static std::atomic<unsigned long> counter{0};
    std::error_code error;
    // An error here is left to the open below, which then fails and is logged.
    std::filesystem::create_directories(folder, error);
    const auto path = entryPath(folder, entry.url);
    auto temporary = path;
    temporary += ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(counter.fetch_add(1));

    nlohmann::json headers = nlohmann::json::array();
    for (const auto& [name, value] : entry.headers)
        headers.push_back({name, value});
    // Headers are stored as pairs in an array, so their order and any repeated names survive the
    // round trip.
    const nlohmann::json meta = {
        {"url", entry.url},
        {"status", entry.statusCode},
        {"headers", std::move(headers)},
        {"etag", entry.etag},
        {"lastModified", entry.lastModified},
        {"storedAt", entry.storedAt},
        {"bodySize", entry.body.size()},
    };
    // Field values are bytes from the network: anything that is not UTF-8 is replaced.
    const std::string metaText = meta.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);

    bool written = false;
    {
        std::ofstream stream(temporary, std::ios::binary | std::ios::trunc);
        if (stream) {
            stream.write(kEntryMagic.data(), static_cast<std::streamsize>(kEntryMagic.size()));
            stream.write(metaText.data(), static_cast<std::streamsize>(metaText.size()));
            stream.put('\n');
            stream.write(reinterpret_cast<const char*>(entry.body.data()),
                         static_cast<std::streamsize>(entry.body.size()));
            stream.flush();
            // good() after flush covers every write above, so a short write leaves written false.
            written = stream.good();
        }
    }
    if (written)
        std::filesystem::rename(temporary, path, error);
    if (!written || error) {
        // The temporary file is removed whether writing or the rename failed, so no partial file
        // takes the entry's name.
        std::filesystem::remove(temporary, error);
        Log::message(kClassName, "Could not store the answer for " + entry.url + " in the cache folder \"" +
                                     folder.string() + "\"");
    }
}

// fromCache marks every answer served from disk, including ones just revalidated.
HTTPResponse responseFromEntry(const CacheEntry& entry) {
    HTTPResponse response;
    response.statusCode = entry.statusCode;
    response.headers = entry.headers;
    response.body = entry.body;
    response.url = entry.url;
    response.fromCache = true;
    return response;
}

// ---------------------------------------------------------------------------
// Freshness

struct CacheControl {
    bool noStore = false;
    bool noCache = false;
    std::optional<double> maxAge;
};

CacheControl parseCacheControl(const std::vector<Header>& headers) {
    CacheControl control;
    for (const auto& [name, value] : headers) {
        if (!sameName(name, "Cache-Control") && !sameName(name, "Pragma"))
            continue;
        std::string_view rest(value);
        while (!rest.empty()) {
            const auto comma = rest.find(',');
            const auto directive = trimmed(rest.substr(0, comma));
            rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
            const auto equals = directive.find('=');
            const auto key = trimmed(directive.substr(0, equals));
            auto argument =
                equals == std::string_view::npos ? std::string_view() : trimmed(directive.substr(equals + 1));
            if (argument.size() >= 2 && argument.front() == '"' && argument.back() == '"')
                argument = argument.substr(1, argument.size() - 2);
            if (sameName(key, "no-store")) {
                control.noStore = true;
            } else if (sameName(key, "no-cache")) {
                control.noCache = true;
            } else if (sameName(key, "max-age")) {
                // from_chars must consume the whole argument, so "60s" or "-5" gives a maxAge of
                // 0.
                long long seconds = 0;
                const auto [end, error] =
                    std::from_chars(argument.data(), argument.data() + argument.size(), seconds);
                // An unreadable max-age makes the answer stale at once.
                control.maxAge =
                    (error == std::errc() && end == argument.data() + argument.size() && seconds > 0)
                        ? static_cast<double>(seconds)
                        : 0.0;
            }
        }
    }
    return control;
}

std::optional<double> httpDate(const std::vector<Header>& headers, std::string_view name) {
    const auto value = headerValue(headers, name);
    if (!value)
        return std::nullopt;
    // curl_getdate answers -1 for text it cannot read as a date.
    const time_t seconds = curl_getdate(value->c_str(), nullptr);
    if (seconds == static_cast<time_t>(-1))
        return std::nullopt;
    return static_cast<double>(seconds);
}

// Whether a stored answer may be used without asking the server.
bool isFresh(const CacheEntry& entry, double now) {
    // no-cache forces revalidation even for an answer with a lifetime; no-store rules the entry
    // out as well.
    const CacheControl control = parseCacheControl(entry.headers);
    if (control.noCache || control.noStore)
        return false;
    double lifetime = 0;
    if (control.maxAge) {
        lifetime = *control.maxAge;
    } else if (headerValue(entry.headers, "Expires")) {
        const auto expires = httpDate(entry.headers, "Expires");
        if (!expires)
            return false; // an invalid Expires means already expired
        // A lifetime from Expires is measured from the server's Date when present, else from when
        // the entry was stored. Example: Expires 600 seconds after Date gives a lifetime of 600.
        const double origin = httpDate(entry.headers, "Date").value_or(entry.storedAt);
        lifetime = *expires - origin;
    } else {
        return false;
    }
    // Age counts from storing, clamped at zero if the clock went back, plus any positive Age the
    // server sent. Example: stored 100 s ago with Age 50 gives 150, which is not below a max-age
    // of 120, so the entry is stale.
    double age = std::max(0.0, now - entry.storedAt);
    if (const auto ageField = headerValue(entry.headers, "Age")) {
        double initialAge = 0;
        const auto [end, error] =
            std::from_chars(ageField->data(), ageField->data() + ageField->size(), initialAge);
        if (error == std::errc() && initialAge > 0)
            age += initialAge;
    }
    return age < lifetime;
}

bool isStorable(const HTTPResponse& response) {
    // Only successful 200 answers without no-store are written. no-cache answers are stored too,
    // but isFresh never treats them as fresh.
    return !response.failed() && response.statusCode == 200 && !parseCacheControl(response.headers).noStore;
}

CacheEntry entryFromResponse(const std::string& url, const HTTPResponse& response) {
    CacheEntry entry;
    entry.url = url;
    entry.statusCode = response.statusCode;
    entry.headers = response.headers;
    entry.body = response.body;
    // A missing validator is stored as empty text, which send treats as absent.
    entry.etag = response.valueForHeader("ETag").value_or("");
    entry.lastModified = response.valueForHeader("Last-Modified").value_or("");
    entry.storedAt = Date::now().timeIntervalSince1970();
    return entry;
}

// The fields of a 304 answer replace the stored ones of the same name.
void mergeRevalidationHeaders(CacheEntry& entry, const std::vector<Header>& fresh) {
    // Works in two passes. First, every stored field sharing a name with a new one is dropped.
    // Then the new fields are appended, so a field the 304 repeats keeps all its values. Length
    // and encoding fields stay as stored, since they describe the stored body.
    for (const auto& header : fresh) {
        const std::string& name = header.first;
        if (sameName(name, "Content-Length") || sameName(name, "Transfer-Encoding") ||
            sameName(name, "Content-Encoding"))
            continue;
        std::erase_if(entry.headers, [&](const Header& stored) { return sameName(stored.first, name); });
    }
    for (const auto& header : fresh) {
        if (sameName(header.first, "Content-Length") || sameName(header.first, "Transfer-Encoding") ||
            sameName(header.first, "Content-Encoding"))
            continue;
        entry.headers.push_back(header);
    }
    if (const auto etag = headerValue(fresh, "ETag"))
        entry.etag = *etag;
    if (const auto lastModified = headerValue(fresh, "Last-Modified"))
        entry.lastModified = *lastModified;
    // Resetting the time makes the entry's freshness count from this revalidation.
    entry.storedAt = Date::now().timeIntervalSince1970();
}

} // namespace

bool HTTPClient::followsSameSiteRedirect(const std::string& from, const std::string& to) {
    // An address siteOf rejects, such as one with a non-http scheme, refuses the redirect.
    const auto origin = siteOf(from);
    const auto target = siteOf(to);
    // https never goes back to plain http: what was asked for encrypted is
    // not sent or read in the clear.
    return origin && target && origin->host == target->host && (target->secure || !origin->secure);
}

HTTPClient::HTTPClient(std::filesystem::path cacheFolder) : cacheFolder_(std::move(cacheFolder)) {
    ensureCurlInitialized();
}

HTTPResponse HTTPClient::send(const HTTPRequest& request) const {
    using Policy = HTTPRequest::CachePolicy;
    // Only GET is cached. Other methods, and a client built with an empty folder, always go to the
    // network.
    if (cacheFolder_.empty() || request.method != "GET")
        return transfer(request, {});

    auto loadAndStore = [&](const std::vector<Header>& extraHeaders) {
        HTTPResponse response = transfer(request, extraHeaders);
        if (isStorable(response))
            writeEntry(cacheFolder_, entryFromResponse(request.url, response));
        return response;
    };

    // This policy skips reading the entry but still stores the new answer.
    if (request.cachePolicy == Policy::ReloadIgnoringLocalCacheData)
        return loadAndStore({});

    // readEntry removes a damaged entry, and it is then treated as missing.
    std::optional<CacheEntry> entry = readEntry(cacheFolder_, request.url);
    if (!entry)
        return loadAndStore({});
    // This policy returns the stored answer whatever its age.
    if (request.cachePolicy == Policy::ReturnCacheDataElseLoad)
        return responseFromEntry(*entry);
    // Under any other policy, or when the entry is stale, the entry is revalidated.
    if (request.cachePolicy == Policy::UseProtocolCachePolicy &&
        isFresh(*entry, Date::now().timeIntervalSince1970()))
        return responseFromEntry(*entry);

    // Revalidate: ask whether the stored answer is still current.
    std::vector<Header> conditions;
    // A condition the caller already set is left as it is, not doubled.
    if (!entry->etag.empty() && !request.valueForHeader("If-None-Match"))
        conditions.emplace_back("If-None-Match", entry->etag);
    if (!entry->lastModified.empty() && !request.valueForHeader("If-Modified-Since"))
        conditions.emplace_back("If-Modified-Since", entry->lastModified);
    // Without validators nothing can be asked conditionally, so a plain load replaces the entry.
    if (conditions.empty())
        return loadAndStore({});

    HTTPResponse response = transfer(request, conditions);
    // Anything but a 304 is the server's new answer: it is stored when storable and returned. A
    // failure is returned without touching the entry.
    if (response.failed() || response.statusCode != 304) {
        if (isStorable(response))
            writeEntry(cacheFolder_, entryFromResponse(request.url, response));
        return response;
    }
    // The stored body is served with the 304's fields, and rewritten so the new validators and
    // time persist.
    mergeRevalidationHeaders(*entry, response.headers);
    writeEntry(cacheFolder_, *entry);
    return responseFromEntry(*entry);
}

// Reads the entry regardless of freshness; a damaged entry is removed as a side effect.
std::optional<HTTPResponse> HTTPClient::cachedResponse(const std::string& url) const {
    if (cacheFolder_.empty())
        return std::nullopt;
    if (auto entry = readEntry(cacheFolder_, url))
        return responseFromEntry(*entry);
    return std::nullopt;
}

void HTTPClient::removeCachedResponse(const std::string& url) const {
    if (cacheFolder_.empty())
        return;
    std::error_code error;
    std::filesystem::remove(entryPath(cacheFolder_, url), error);
}

void HTTPClient::removeAllCachedResponses() const {
    if (cacheFolder_.empty())
        return;
    std::error_code error;
    std::filesystem::directory_iterator it(cacheFolder_, error);
    if (error)
        return;
    for (const auto& item : it) {
        // Only the client's own files: entries and left-over temporary files.
        const std::string name = item.path().filename().string();
        // Leftover temporary files are the 64-digit hash followed by ".tmp-". Files of any other
        // name in the folder are left alone.
        if (isEntryFileName(name) || (name.size() > 64 && isEntryFileName(name.substr(0, 64)) &&
                                      std::string_view(name).substr(64).starts_with(".tmp-"))) {
            std::error_code removeError;
            std::filesystem::remove(item.path(), removeError);
        }
    }
}

} // namespace cookies
