// The first half of a run: every design table of one platform build and one version, from the
// server that the mode selects, into the download folder, one request at a time; the server
// list of the build is fetched at its fixed place in the list. Failures are logged and the list
// goes on. Runs on the export's single task.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vandrel::exportjson {

struct DownloadEntry {
  std::string_view remote;
  std::string_view local;  // empty: saved under the remote name
};

inline constexpr std::size_t kDownloadCount = 260;
// The server list is fetched after this many entries of the list.
inline constexpr std::size_t kServerListAfter = 185;
const std::array<DownloadEntry, kDownloadCount>& DownloadList();

// Settings: base addresses (scheme and host) of the two download servers.
inline constexpr const char* kConfigServerEnv = "VANDREL_CONFIG_SERVER";
inline constexpr const char* kMirrorServerEnv = "VANDREL_MIRROR_SERVER";

// The setting that holds the download server of the mode; null for a mode that has none.
const char* ServerSetting(std::int64_t mode);
// Base URL of a download for the mode; empty for a mode that has none.
std::string BaseUrl(std::int64_t mode, std::string_view version);
// Remote name of the build's server list; it is always saved as "Server_WX.json".
std::string_view ServerListRemoteName(std::int64_t mode);

void DownloadJson();
void HttpDownloadFile(std::string_view remote, std::string_view local);
std::optional<std::string> HttpRequestToFile(const std::string& url, const std::string& dest);
void DownloadServerConfig();

}  // namespace vandrel::exportjson
