// One synchronous HTTP or HTTPS request over libcurl, which is loaded at the first request
// (host/dynamic.h): redirects followed here (10 at most), 60 seconds to connect, 30 seconds
// without data aborts, certificates checked against the system's, a body held to what a series
// can hold. Exactly the caller's headers go: no User-Agent of its own.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace nuv::host::http {

using Headers = std::vector<std::pair<std::string, std::string>>;

struct Response {
    long status = 0;
    Headers headers;     // the final response's, in arrival order
    std::string body;
    std::string reason;  // why no response came (Outcome::Failed): "timeout", "refused", ...
};

// The longest body a response may bring: a series holds no more bytes.
inline constexpr size_t kMaxBody = INT32_MAX;

enum class Outcome : uint8_t {
    Answered,  // `out` holds the final response
    TooLarge,  // its body passed kMaxBody, as announced or as it came: nothing more was read
    Failed,    // no response came; `out.reason` says why
};

// The User-Agent callers send by default.
extern const char* const kUserAgent;

// Sends the request; `body` nullptr sends none. Header names and values hold no CR, LF or NUL
// (the caller checks). A redirect is followed with the same method and body, except a 303 (of
// any method but HEAD) and a 301 or 302 of a POST, which are followed with a GET and no body.
// Authorization and Cookie headers go only to the first request's scheme, host and port.
Outcome request(const std::string& method, const std::string& url, const Headers& headers,
                const std::string* body, Response& out);

// A body as it comes, held to `limit` bytes: a length announced past it, or bytes that would
// take it past it, are refused and mark it too large.
class BodySink {
  public:
    BodySink(std::string& body, size_t limit) : body_(body), limit_(limit) {}
    // The length the response announces, -1 when none; false when past the limit.
    bool announce(int64_t length);
    // Appends the bytes; false (and nothing appended) when they would pass the limit.
    bool take(const char* data, size_t n);
    bool too_large() const { return too_large_; }

  private:
    std::string& body_;
    size_t limit_;
    bool too_large_ = false;
};

// Header names compared as HTTP compares them, ignoring ASCII case.
struct NameHash {
    size_t operator()(std::string_view name) const;
};
struct SameName {
    bool operator()(std::string_view a, std::string_view b) const;
};

// The headers grouped by name: one group per name, in the order names first came, each the
// indexes of its headers in arrival order. Linear in the headers; `same` compares two names of
// equal hash.
template <class Same = SameName>
std::vector<std::vector<size_t>> group_by_name(const Headers& headers, Same same = {}) {
    std::unordered_map<std::string_view, size_t, NameHash, Same> found(headers.size(), NameHash{}, same);
    std::vector<std::vector<size_t>> groups;
    for (size_t i = 0; i < headers.size(); i++) {
        const auto [at, fresh] = found.try_emplace(headers[i].first, groups.size());
        if (fresh) groups.emplace_back();
        groups[at->second].push_back(i);
    }
    return groups;
}

}  // namespace nuv::host::http
