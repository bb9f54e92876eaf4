/*
 * Prepares libcurl for the process and hands out request handles that draw on one share object, so
 * connections, DNS answers and TLS sessions carry over between requests. `create` builds that
 * object together with its locks and stop token in one heap block, and `new_request` ties a fresh
 * handle to it. libcurl keeps raw pointers into the block and a handle does not own it, so a
 * client copy has to outlive the handles it gave out.
 */
#include "services/http/client.hpp"

#include <curl/curl.h>

#include <array>
#include <mutex>

namespace dornavelt::services::http {

void EasyCleanup::operator()(CURL* handle) const { curl_easy_cleanup(handle); }

// Lives behind a shared_ptr and is not moved after `create`, since libcurl holds its address for
// the callbacks.
struct HttpClient::Shared {
    CURLSH* share = nullptr;
    std::stop_token stop;
    // One lock per kind of shared data that libcurl asks for.
    std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;

    // This body runs before the members are destroyed, so `locks` still exists if the clean-up
    // calls the lock callbacks.
    ~Shared() {
        if (share) curl_share_cleanup(share);
    }

    static void lock(CURL*, curl_lock_data data, curl_lock_access, void* self) {
        static_cast<Shared*>(self)->locks[data].lock();
    }
    static void unlock(CURL*, curl_lock_data data, void* self) { static_cast<Shared*>(self)->locks[data].unlock(); }
    // libcurl calls it while it waits too, about once a second; non-zero breaks the transfer off.
    static int progress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
        return static_cast<Shared*>(self)->stop.stop_requested() ? 1 : 0;
    }
};

Result<HttpClient> HttpClient::create(std::chrono::milliseconds timeout, std::stop_token stop) {
    // Initialised once even when several threads arrive together; a failure is kept and returned
    // to later calls too.
    static const CURLcode global = curl_global_init(CURL_GLOBAL_DEFAULT);
    if (global != CURLE_OK) return fail(AppError::http(curl_easy_strerror(global)));

    auto shared = std::make_shared<Shared>();
    shared->stop = std::move(stop);
    shared->share = curl_share_init();
    if (!shared->share) return fail(AppError::http("cannot create the shared connection pool"));
    CURLSHcode code = CURLSHE_OK;
    for (curl_lock_data data : {CURL_LOCK_DATA_CONNECT, CURL_LOCK_DATA_DNS, CURL_LOCK_DATA_SSL_SESSION}) {
        // The first failure stays in `code` and the remaining options are skipped.
        if (code == CURLSHE_OK) code = curl_share_setopt(shared->share, CURLSHOPT_SHARE, data);
    }
    if (code == CURLSHE_OK) code = curl_share_setopt(shared->share, CURLSHOPT_LOCKFUNC, &Shared::lock);
    if (code == CURLSHE_OK) code = curl_share_setopt(shared->share, CURLSHOPT_UNLOCKFUNC, &Shared::unlock);
    if (code == CURLSHE_OK) code = curl_share_setopt(shared->share, CURLSHOPT_USERDATA, shared.get());
    if (code != CURLSHE_OK) return fail(AppError::http(curl_share_strerror(code)));
    return HttpClient(std::move(shared), timeout);
}

EasyHandle HttpClient::new_request() const {
    EasyHandle handle(curl_easy_init());
    if (!handle) return handle;
    curl_easy_setopt(handle.get(), CURLOPT_SHARE, shared_->share);
    // A default for the handle; `perform` replaces it with the time left.
    curl_easy_setopt(handle.get(), CURLOPT_TIMEOUT_MS, static_cast<long>(timeout_.count()));
    curl_easy_setopt(handle.get(), CURLOPT_NOSIGNAL, 1L);  // requests run on worker threads
    curl_easy_setopt(handle.get(), CURLOPT_PROTOCOLS_STR, "http,https");
    // libcurl would drop "." and ".." segments, and a registry slug may be exactly that.
    curl_easy_setopt(handle.get(), CURLOPT_PATH_AS_IS, 1L);
    // A token without a source can't be stopped, so the callback is left out. NOPROGRESS must be 0
    // for libcurl to call it.
    if (shared_->stop.stop_possible()) {
        curl_easy_setopt(handle.get(), CURLOPT_XFERINFOFUNCTION, &Shared::progress);
        curl_easy_setopt(handle.get(), CURLOPT_XFERINFODATA, shared_.get());
        curl_easy_setopt(handle.get(), CURLOPT_NOPROGRESS, 0L);
    }
    return handle;
}

}  // namespace dornavelt::services::http
