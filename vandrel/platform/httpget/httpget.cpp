/*
 * Downloads one URL and puts its body at the destination path only once the whole transfer has
 * succeeded. GetToFile sets up a libcurl handle and blocks while libcurl hands the body, piece by
 * piece, to OnBody, which streams it into a pending file. The two share a Transfer, where OnBody
 * leaves its reason for stopping. A return before the commit destroys the Transfer and with it the
 * pending file, so the old file stays.
 */
#include "vandrel/platform/httpget/httpget.hpp"

#include <curl/curl.h>

#include <cctype>
#include <mutex>

#include <fmt/format.h>

#include "vandrel/platform/fs/fs.hpp"

namespace vandrel::httpget {

namespace {

struct Transfer {
  CURL* curl = nullptr;
  std::string dest;
  std::optional<fs::PendingFile> file;
  std::string write_error;
  long refused_status = 0;  // a status other than 200: the body is not read
};

// Any return other than size * n makes libcurl give up with a write error, so each failure here
// notes its cause and returns 0.
size_t OnBody(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  if (!t->file) {
    long status = 0;
    curl_easy_getinfo(t->curl, CURLINFO_RESPONSE_CODE, &status);
    if (status != 200) {
      t->refused_status = status;
      return 0;
    }
    auto f = fs::PendingFile::Create(t->dest);
    if (!f) {
      t->write_error = f.error();
      return 0;
    }
    t->file.emplace(std::move(*f));
  }
  if (auto err = t->file->Write(std::string_view(data, size * n))) {
    t->write_error = *err;
    return 0;
  }
  return size * n;
}

bool HasHttpScheme(const std::string& url) {
  auto starts = [&](std::string_view p) {
    if (url.size() < p.size()) return false;
    for (std::size_t i = 0; i < p.size(); ++i)
      if (std::tolower(static_cast<unsigned char>(url[i])) != p[i]) return false;
    return true;
  };
  return starts("http://") || starts("https://");
}

}  // namespace

std::optional<std::string> GetToFile(const std::string& url, const std::string& dest, const Limits& limits) {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  if (!HasHttpScheme(url)) return fmt::format("Get \"{}\": unsupported protocol scheme", url);

  Transfer t;
  t.dest = dest;
  t.curl = curl_easy_init();
  if (!t.curl) return fmt::format("Get \"{}\": cannot make an HTTP client", url);
  char errbuf[CURL_ERROR_SIZE] = {0};
  curl_easy_setopt(t.curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(t.curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(t.curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(t.curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(t.curl, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(t.curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits.connect.count()));
  curl_easy_setopt(t.curl, CURLOPT_TIMEOUT_MS, static_cast<long>(limits.deadline.count()));
  // Keeps libcurl from using signals for its time-outs, which would disturb other threads.
  curl_easy_setopt(t.curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(t.curl, CURLOPT_FORBID_REUSE, 1L);
  curl_easy_setopt(t.curl, CURLOPT_WRITEFUNCTION, OnBody);
  curl_easy_setopt(t.curl, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(t.curl, CURLOPT_ERRORBUFFER, errbuf);
  CURLcode rc = curl_easy_perform(t.curl);
  long status = 0;
  curl_easy_getinfo(t.curl, CURLINFO_RESPONSE_CODE, &status);
  curl_easy_cleanup(t.curl);

  // The causes noted by OnBody come first, since for them rc says only that writing failed.
  if (t.refused_status != 0) return std::to_string(t.refused_status);
  if (!t.write_error.empty()) return t.write_error;
  if (rc != CURLE_OK) {
    std::string why = errbuf[0] ? errbuf : curl_easy_strerror(rc);
    return fmt::format("Get \"{}\": {}", url, why);
  }
  // Catches an answer without a body, for which OnBody had nothing to refuse: a bare 404 gives
  // "404".
  if (status != 200) return std::to_string(status);
  if (!t.file) {  // an empty body gives an empty file
    auto f = fs::PendingFile::Create(dest);
    if (!f) return f.error();
    t.file.emplace(std::move(*f));
  }
  return t.file->Commit();
}

}  // namespace vandrel::httpget
