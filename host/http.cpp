/*
 * Sends one HTTP or HTTPS request and follows its redirects. It calls libcurl only through a table
 * of function pointers, which request fills once on its first call before anything else here runs.
 * request loops over hops, and each hop goes through perform. perform builds a fresh easy handle
 * and lets take_header and take_body fill the Response, the body through a BodySink held to
 * kMaxBody. It hands back the status and any redirect target without letting libcurl follow it.
 * Between hops request rewrites the method and body by status, and drops Authorization and Cookie
 * once the URL leaves the first origin.
 */
#include "host/http.h"

#include <curl/curl.h>

#include <strings.h>

#include <cctype>
#include <cerrno>
#include <mutex>

#include "host/dynamic.h"

namespace nuv::host::http {

const char* const kUserAgent = "Nuv (Linux)";

namespace {

// libcurl and the many libraries it needs are loaded at the first request, so start-up never
// pays for them; only its header is used here, for the types and option numbers.
struct Curl {
    CURLcode (*global_init)(long);
    CURL* (*easy_init)();
    CURLcode (*easy_setopt)(CURL*, CURLoption, ...);
    CURLcode (*easy_perform)(CURL*);
    CURLcode (*easy_getinfo)(CURL*, CURLINFO, ...);
    void (*easy_cleanup)(CURL*);
    curl_slist* (*slist_append)(curl_slist*, const char*);
    void (*slist_free_all)(curl_slist*);
    const char* (*easy_strerror)(CURLcode);
};

// All null until load fills it. Every function below calls through it, so they may run only after
// request's call_once has seen load succeed.
Curl g_curl{};

bool load() {
    if (!load_library("libcurl.so.4", Entry{"curl_global_init", &g_curl.global_init},
                      Entry{"curl_easy_init", &g_curl.easy_init}, Entry{"curl_easy_setopt", &g_curl.easy_setopt},
                      Entry{"curl_easy_perform", &g_curl.easy_perform},
                      Entry{"curl_easy_getinfo", &g_curl.easy_getinfo},
                      Entry{"curl_easy_cleanup", &g_curl.easy_cleanup},
                      Entry{"curl_slist_append", &g_curl.slist_append},
                      Entry{"curl_slist_free_all", &g_curl.slist_free_all},
                      Entry{"curl_easy_strerror", &g_curl.easy_strerror}))
        return false;
    // global_init runs once, inside that call_once. If it fails, the load counts as failed and
    // every request answers "no libcurl".
    return g_curl.global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
}

// Each header line: a status line starts a new response (an interim one came first), so only
// the final response's headers stay. A name runs to the first ":", its value follows with its
// leading blanks trimmed; the line end is not part of it.
size_t take_header(char* data, size_t size, size_t count, void* user) {
    // libcurl treats any return other than the byte count it passed as an error and aborts the
    // transfer, so every path returns n, even for lines that are ignored.
    size_t n = size * count;
    Headers& headers = *static_cast<Headers*>(user);
    std::string line(data, n);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    if (line.rfind("HTTP/", 0) == 0) {
        headers.clear();
        return n;
    }
    size_t colon = line.find(':');
    // The blank line that closes each header block has no colon, so it is skipped here, as is any
    // other line without one.
    if (colon == std::string::npos) return n;
    // Example: "Content-Type:  text/html" gives the name "Content-Type" and the value "text/html".
    // "X-Empty:" finds no non-blank character (npos) and gets an empty value.
    size_t value = line.find_first_not_of(" \t", colon + 1);
    headers.emplace_back(line.substr(0, colon),
                         value == std::string::npos ? std::string() : line.substr(value));
    return n;
}

// One transfer's body: the length announced is looked at with the first bytes, before any is
// kept.
struct Transfer {
    CURL* curl;
    BodySink sink;
    bool started = false;
};

size_t take_body(char* data, size_t size, size_t count, void* user) {
    Transfer& transfer = *static_cast<Transfer*>(user);
    if (!transfer.started) {
        transfer.started = true;
        // The length stays -1 when libcurl knows none, for example with chunked bodies; announce
        // skips the limit check for it.
        curl_off_t length = -1;
        g_curl.easy_getinfo(transfer.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
        // Returning 0 makes libcurl abort with a write error. perform checks too_large before that
        // error, so the result is TooLarge and not Failed.
        if (!transfer.sink.announce(length)) return 0;
    }
    return transfer.sink.take(data, size * count) ? size * count : 0;
}

// The words a failed transfer is reported with.
std::string reason_of(CURL* curl, CURLcode rc) {
    switch (rc) {
    case CURLE_OPERATION_TIMEDOUT: return "timeout";
    case CURLE_COULDNT_RESOLVE_HOST: return "host not found";
    case CURLE_COULDNT_RESOLVE_PROXY: return "proxy not found";
    case CURLE_COULDNT_CONNECT: {
        long error = 0;
        // The OS error of the failed connect decides the words. ECONNREFUSED, or any error not
        // named here, reads "refused".
        g_curl.easy_getinfo(curl, CURLINFO_OS_ERRNO, &error);
        if (error == ENETUNREACH || error == EHOSTUNREACH) return "unreachable";
        if (error == ETIMEDOUT) return "timeout";
        return "refused";
    }
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CLIENTCERT:
    case CURLE_USE_SSL_FAILED: return "TLS";
    case CURLE_UNSUPPORTED_PROTOCOL: return "unsupported protocol";
    case CURLE_URL_MALFORMAT: return "malformed URL";
    case CURLE_GOT_NOTHING: return "no response";
    case CURLE_WEIRD_SERVER_REPLY: return "bad response";
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_PARTIAL_FILE: return "connection lost";
    case CURLE_OUT_OF_MEMORY: return "no memory";
    default: return g_curl.easy_strerror(rc);
    }
}

// The scheme, host and port a URL names, lower-cased, the port made explicit.
std::string origin_of(const std::string& url) {
    const size_t colon = url.find("://");
    if (colon == std::string::npos) return {};
    std::string scheme = url.substr(0, colon);
    const size_t from = colon + 3;
    size_t end = url.find_first_of("/?#", from);
    if (end == std::string::npos) end = url.size();
    std::string authority = url.substr(from, end - from);
    const size_t at = authority.rfind('@');
    if (at != std::string::npos) authority.erase(0, at + 1);
    for (char& c : scheme) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    for (char& c : authority) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    // A colon counts as a port only after the last "]", so "[::1]:8080" keeps its port while
    // "[::1]" gets ":80" for http.
    const size_t bracket = authority.rfind(']');
    const size_t port = authority.rfind(':');
    if (port == std::string::npos || (bracket != std::string::npos && port < bracket))
        authority += scheme == "https" ? ":443" : ":80";
    return scheme + "://" + authority;
}

bool is_credential(const std::string& name) {
    // The comparison ignores case, so "cookie" or "AUTHORIZATION" also count.
    return SameName{}(name, "Authorization") || SameName{}(name, "Cookie");
}

// One request, redirects not followed: `location` gets the URL a redirect names, else stays
// empty.
Outcome perform(const std::string& method, const std::string& url, const Headers& headers,
                const std::string* body, Response& out, std::string& location) {
    const Curl& c = g_curl;
    // out is reset first, so a hop never keeps headers, body or reason from the hop before it.
    out = Response{};
    CURL* curl = c.easy_init();
    if (!curl) {
        out.reason = "no memory";
        return Outcome::Failed;
    }
    curl_slist* list = nullptr;
    for (const auto& [name, value] : headers) {
        // "Name;" is libcurl's form for sending a header with an empty value. "Name:" with nothing
        // after it would make libcurl leave the header out.
        std::string line = name + (value.empty() ? ";" : ": " + value);
        list = c.slist_append(list, line.c_str());
    }
    // libcurl adds an Accept header and an Expect for large bodies unless told not to.
    list = c.slist_append(list, "Accept:");
    list = c.slist_append(list, "Expect:");
    c.easy_setopt(curl, CURLOPT_URL, url.c_str());
    // Keeps libcurl from using signals for its timeouts.
    c.easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    c.easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 60L);
    // Together with the next option: the transfer aborts once it averages under 1 byte per second
    // for 30 seconds.
    c.easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    c.easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, 30L);
    c.easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    c.easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    // Applies to each hop's URL, so a Location naming another scheme fails that hop as
    // "unsupported protocol".
    c.easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    c.easy_setopt(curl, CURLOPT_HTTPHEADER, list);
    // HEAD uses NOBODY so libcurl reads no body. GET is libcurl's default, and any other method
    // goes as a custom request line.
    if (method == "HEAD") {
        c.easy_setopt(curl, CURLOPT_NOBODY, 1L);
    } else if (method != "GET") {
        c.easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
    }
    if (body) {
        // libcurl reads these bytes during easy_perform without copying them, and the explicit
        // size lets the body hold NUL bytes.
        c.easy_setopt(curl, CURLOPT_POSTFIELDS, body->data());
        c.easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->size()));
        // POSTFIELDS makes a POST; the method asked for stays.
        if (method == "GET") c.easy_setopt(curl, CURLOPT_CUSTOMREQUEST, "GET");
    }
    // transfer lives on this frame, and libcurl holds its address only until easy_perform returns.
    Transfer transfer{curl, BodySink(out.body, kMaxBody)};
    c.easy_setopt(curl, CURLOPT_WRITEFUNCTION, take_body);
    c.easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
    c.easy_setopt(curl, CURLOPT_HEADERFUNCTION, take_header);
    c.easy_setopt(curl, CURLOPT_HEADERDATA, &out.headers);
    const CURLcode rc = c.easy_perform(curl);
    Outcome outcome = Outcome::Answered;
    // too_large is checked before rc because the refused write is what made rc fail. Checked the
    // other way, an oversized body would read as a failure with a reason.
    if (transfer.sink.too_large()) {
        outcome = Outcome::TooLarge;
    } else if (rc != CURLE_OK) {
        out.reason = reason_of(curl, rc);
        outcome = Outcome::Failed;
    } else {
        // Status and redirect target are read only after a completed transfer. REDIRECT_URL is the
        // absolute URL libcurl would have gone to, or null when there is none.
        c.easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &out.status);
        const char* next = nullptr;
        c.easy_getinfo(curl, CURLINFO_REDIRECT_URL, &next);
        location = next ? next : "";
    }
    // The header list and handle are released on every outcome, after libcurl is done with both.
    c.slist_free_all(list);
    c.easy_cleanup(curl);
    return outcome;
}

// The statuses whose Location is followed (a 300 too, which names a preferred choice).
bool is_redirect(long status) {
    // 304 and any other 3xx are answered as they are, not followed.
    return (status >= 300 && status <= 303) || status == 307 || status == 308;
}

// Redirects followed at most, so a chain makes at most 11 requests.
constexpr int kMaxRedirects = 10;

}  // namespace

bool BodySink::announce(int64_t length) {
    if (length >= 0 && static_cast<uint64_t>(length) > limit_) too_large_ = true;
    return !too_large_;
}

bool BodySink::take(const char* data, size_t n) {
    if (n > limit_ - body_.size()) too_large_ = true;
    if (too_large_) return false;
    body_.append(data, n);
    return true;
}

size_t NameHash::operator()(std::string_view name) const {
    uint64_t h = 14695981039346656037ull;
    for (const char c : name) {
        h ^= static_cast<uint8_t>(tolower(static_cast<unsigned char>(c)));
        h *= 1099511628211ull;
    }
    return static_cast<size_t>(h);
}

bool SameName::operator()(std::string_view a, std::string_view b) const {
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

Outcome request(const std::string& method, const std::string& url, const Headers& headers,
                const std::string* body, Response& out) {
    // call_once runs load a single time, even across threads. A failed load is not retried, and
    // every later call takes the branch below.
    static std::once_flag started;
    static bool loaded = false;
    std::call_once(started, [] { loaded = load(); });
    if (!loaded) {
        out = Response{};
        out.reason = "no libcurl";
        return Outcome::Failed;
    }
    std::string verb = method;
    std::string at = url;
    const std::string* sending = body;
    // Fixed from the first URL. Each hop compares its own origin against it, so coming back to the
    // first origin sends the full headers again.
    const std::string origin = origin_of(url);
    Headers elsewhere;  // the headers for another origin, made at the first redirect there
    bool made = false;
    for (int hops = 0;; hops++) {
        const bool home = origin_of(at) == origin;
        // The reduced list is built once, at the first hop away from home, and reused for every
        // later hop that is away.
        if (!home && !made) {
            for (const auto& header : headers)
                if (!is_credential(header.first)) elsewhere.push_back(header);
            made = true;
        }
        std::string location;
        const Outcome outcome = perform(verb, at, home ? headers : elsewhere, sending, out, location);
        // A redirect status without a usable target comes back Answered, with that status.
        if (outcome != Outcome::Answered || !is_redirect(out.status) || location.empty()) return outcome;
        // hops counts redirects already followed. When the 11th response redirects again, the call
        // fails, while out still holds that last response.
        if (hops == kMaxRedirects) {
            out.reason = "too many redirects";
            return Outcome::Failed;
        }
        // Trace: POST with 302 becomes GET with no body. PUT with 302 keeps PUT and its body. HEAD
        // with 303 stays HEAD. 307 and 308 keep method and body for every verb.
        if (out.status == 303 ? verb != "HEAD" : (out.status == 301 || out.status == 302) && verb == "POST") {
            verb = "GET";
            sending = nullptr;
        }
        // The target is libcurl's absolute form, so a relative Location has already been resolved
        // against the current URL.
        at = std::move(location);
    }
}

}  // namespace nuv::host::http
