/*
 * Sends a request through libcurl and, when asked, follows redirects itself with one transfer per
 * hop. `send` holds one handle and one deadline for the whole chain, and `perform` runs a hop with
 * the time left. During it libcurl feeds the answer to on_header and on_body, which fill a
 * Transfer on perform's stack. Once the headers are in, a broken transfer still yields a Response
 * that says how it broke; before that it is an error.
 */
#include "services/http/request.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string_view>

#include "util/text.hpp"

namespace dornavelt::services::http {

namespace {

using Clock = std::chrono::steady_clock;
// The message in `send` spells the number out, so the two change together.
constexpr int kMaxRedirects = 10;

struct UrlCleanup {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlCleanup>;

struct ListCleanup {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using HeaderList = std::unique_ptr<curl_slist, ListCleanup>;

// What the two callbacks share during one transfer. `check_headers` is a reference into the
// Request, which must outlive the transfer.
struct Transfer {
    CURL* handle;
    std::size_t cap;
    const std::function<bool(const Response&)>& check_headers;
    Response response;
    // The blank line after the headers of the latest answer has come; a new status line starts over.
    bool headers_done = false;
};

size_t on_body(char* data, size_t, size_t size, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    std::string& body = transfer.response.body;
    // The body never grows past `cap`, so this subtraction can't wrap, as adding `size` to the
    // body's length might. With a cap of 100 and 90 bytes held, a chunk of 10 is kept and one of
    // 11 is refused whole.
    if (size > transfer.cap - body.size()) {
        transfer.response.body_over_cap = true;
        return 0;  // libcurl then ends the transfer with a write error
    }
    body.append(data, size);
    return size;
}

// Returns a view into the same bytes. It takes the line end off too, which is how the blank line
// after the headers becomes empty.
std::string_view strip_blanks(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return text;
}

size_t on_header(char* data, size_t, size_t size, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    const std::string_view line = strip_blanks(std::string_view(data, size));
    if (line.starts_with("HTTP/")) {  // an interim answer came before
        transfer.response.headers.clear();
        transfer.headers_done = false;
    } else if (line.empty()) {
        transfer.headers_done = true;
        if (transfer.check_headers) {
            // `perform` sets the status only after the transfer, so it is fetched here for
            // check_headers to judge.
            curl_easy_getinfo(transfer.handle, CURLINFO_RESPONSE_CODE, &transfer.response.status);
            if (!transfer.check_headers(transfer.response)) {
                transfer.response.refused_at_headers = true;
                return 0;  // ends the transfer before the body
            }
        }
    } else if (const auto colon = line.find(':'); colon != std::string_view::npos && !transfer.headers_done) {
        transfer.response.headers.push_back(
            {std::string(line.substr(0, colon)), std::string(strip_blanks(line.substr(colon + 1)))});
    }
    return size;
}

Result<UrlHandle> parse_url(const std::string& text) {
    UrlHandle url(curl_url());
    if (!url) return fail(AppError::http(curl_url_strerror(CURLUE_OUT_OF_MEMORY)));
    const CURLUcode code = curl_url_set(url.get(), CURLUPART_URL, text.c_str(), CURLU_PATH_AS_IS);
    if (code != CURLUE_OK) return fail(AppError::http(curl_url_strerror(code)));
    return url;
}

std::string scheme_of(CURLU* url) {
    char* scheme = nullptr;
    // An empty result counts as "not https" in `send`, so a redirect from https to such a URL is
    // refused.
    if (curl_url_get(url, CURLUPART_SCHEME, &scheme, 0) != CURLUE_OK) return {};
    std::string text = scheme;
    curl_free(scheme);
    return text;
}

Result<Response> perform(CURL* handle, const Request& request, CURLU* url, Method method,
                         std::chrono::milliseconds budget) {
    HeaderList headers;
    const auto add = [&](const std::string& line) {
        // A failed append leaves the old list as it was, still owned by `headers`.
        curl_slist* list = curl_slist_append(headers.get(), line.c_str());
        if (!list) return false;
        // The first line starts the list; later ones are appended to it, whose head stays.
        if (!headers) headers.reset(list);
        return true;
    };
    for (const auto& header : request.headers) {
        if (!add(header.name + ": " + header.value)) return fail(AppError::http(curl_easy_strerror(CURLE_OUT_OF_MEMORY)));
    }
    // Without it libcurl would wait for a "100 Continue" before sending a large body.
    if (!add("Expect:")) return fail(AppError::http(curl_easy_strerror(CURLE_OUT_OF_MEMORY)));

    Transfer transfer{handle, request.max_body_bytes, request.check_headers, {}, false};
    char detail[CURL_ERROR_SIZE] = "";
    curl_easy_setopt(handle, CURLOPT_CURLU, url);
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, detail);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &on_body);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, &on_header);
    curl_easy_setopt(handle, CURLOPT_HEADERDATA, &transfer);
    // Zero would mean no limit at all.
    curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(std::max<std::chrono::milliseconds::rep>(1, budget.count())));
    if (method == Method::Post) {
        curl_easy_setopt(handle, CURLOPT_POST, 1L);
        curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
        // libcurl doesn't copy these bytes, so `request.body` must stay unchanged until the
        // transfer ends. The size set before it lets the body hold zero bytes.
        curl_easy_setopt(handle, CURLOPT_POSTFIELDS, request.body.data());
    } else {
        // Also undoes the POST an earlier hop may have set on this handle.
        curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
    }
    const CURLcode code = curl_easy_perform(handle);
    // The list and the error buffer end with this call while the handle goes on to the next hop,
    // so both pointers are withdrawn.
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, nullptr);
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, nullptr);
    // A refusal by check_headers or a body over the cap also ends with an error code, but by then
    // headers_done is set, so both come back as a Response with body_complete false.
    if (code != CURLE_OK && !transfer.headers_done) {
        return fail(AppError::http(detail[0] != '\0' ? std::string(detail) : curl_easy_strerror(code)));
    }
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &transfer.response.status);
    transfer.response.body_complete = code == CURLE_OK;
    if (code != CURLE_OK) transfer.response.body_error = detail[0] != '\0' ? std::string(detail) : curl_easy_strerror(code);
    return std::move(transfer.response);
}

// Where a redirect answer points, resolved against the request's URL; none for any other answer.
std::optional<std::string> redirect_target(CURL* handle, const Response& response) {
    switch (response.status) {
        case 301: case 302: case 303: case 307: case 308: break;
        default: return std::nullopt;
    }
    // libcurl fills this in because following redirects is left off on the handle. The text
    // belongs to the handle, hence the copy.
    char* location = nullptr;
    if (curl_easy_getinfo(handle, CURLINFO_REDIRECT_URL, &location) != CURLE_OK || location == nullptr) {
        return std::nullopt;
    }
    return std::string(location);
}

}  // namespace

// Null when no header has that name; otherwise the pointer is into this Response and lasts no
// longer than its `headers`.
const std::string* Response::header(std::string_view name) const {
    const std::string wanted = ascii_lower(name);
    for (const auto& header : headers) {
        if (ascii_lower(header.name) == wanted) return &header.value;
    }
    return nullptr;
}

Result<Response> send(const HttpClient& client, const Request& request) {
    EasyHandle handle = client.new_request();
    if (!handle) return fail(AppError::http(curl_easy_strerror(CURLE_OUT_OF_MEMORY)));
    // One deadline for all hops: with a time-out of 120 s and 50 s spent on the first, the second
    // gets 70 s.
    const auto deadline = Clock::now() + client.timeout();
    auto url = parse_url(request.url);
    if (!url) return fail(url.error());
    Method method = request.method;
    for (int hop = 0;; ++hop) {
        // Can be zero or negative once the time is used up; `perform` raises it to 1 ms.
        const auto budget = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        auto response = perform(handle.get(), request, url->get(), method, budget);
        if (!response || request.redirects == Redirects::Refuse) return response;
        auto target = redirect_target(handle.get(), *response);
        if (!target) return response;
        // Hop 0 is the request itself, so ten redirects are followed in up to eleven transfers,
        // and a redirect in the eleventh fails.
        if (hop == kMaxRedirects) return fail(AppError::http("Maximum (10) redirects followed"));
        auto next = parse_url(*target);
        if (!next) return fail(next.error());
        // A step from http up to https passes. A step from http to some other scheme is left to
        // the handle's protocol list.
        if (scheme_of(url->get()) == "https" && scheme_of(next->get()) != "https") {
            return fail(AppError::http("Refused a redirect from https to " + scheme_of(next->get())));
        }
        url = std::move(next);
        method = Method::Get;
    }
}

}  // namespace dornavelt::services::http
