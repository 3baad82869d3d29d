// File exchange with the payment networks over SFTP: key login, known host keys only.
#pragma once

#include <chrono>
#include <string>

#include "helper/curl_easy.h"
#include "helper/result.h"

namespace ov::helper {

// Where the known host keys are kept (OpenSSH known_hosts form, "[host]:port" entries for
// ports other than 22) and the time limits of a transfer.
struct SftpSettings {
  std::string known_hosts;  // empty: "known_hosts" in the program folder
  std::chrono::seconds connect_timeout{20};
  std::chrono::seconds stall_timeout{60};    // a transfer that moves nothing for this long fails
  std::size_t max_listing = kPeerBodyLimit;  // a longer folder listing fails the download
};
void SetSftpSettings(SftpSettings settings);
SftpSettings GetSftpSettings();

// Sends one local file to the remote path, creating or emptying the remote file. A relative
// remote path is taken from the user's home folder.
Status SFTPUploadFile(const std::string& host, int port, const std::string& user,
                      const std::string& private_key_file, const std::string& local_path,
                      const std::string& remote_path);

// Fetches every file of the remote folder (folders skipped) for which the local folder holds
// neither a file of that name nor one named "bak_" + that name. The first failing copy ends
// the run; the files fetched before it stay.
Status SFTPDownloadFiles(const std::string& host, int port, const std::string& user,
                         const std::string& private_key_file, const std::string& remote_folder,
                         const std::string& local_folder);

}  // namespace ov::helper
