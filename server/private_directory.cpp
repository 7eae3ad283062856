// Makes, fills and removes the private directory of one run.
#include "server/private_directory.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

namespace server {

// Creates, fills, reads back and deletes a temporary directory that lives as long as its object.
// The constructor leaves path_ empty when creation fails, and valid() and the destructor rely on
// that. Files are created once under a name joined to path_ and read back under a size bound, and
// the destructor then removes the whole tree.
PrivateDirectory::PrivateDirectory() {
  std::error_code ec;
  std::filesystem::path base = std::filesystem::temp_directory_path(ec);
  if (ec) base = "/tmp";
  std::string pattern = (base / "quarvelin-serve-XXXXXX").string();
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (::mkdtemp(buffer.data())) path_ = buffer.data();  // mode 0700
}

// The error_code overload keeps a failed removal from throwing out of the destructor.
PrivateDirectory::~PrivateDirectory() {
  if (path_.empty()) return;
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

bool PrivateDirectory::write(const std::string& name, const std::string& contents) const {
  std::string file = path_ + "/" + name;
  // O_EXCL makes a second write to the same name fail.
  int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  std::size_t done = 0;
  // ::write may take fewer bytes than asked, so the loop continues from the count already written.
  while (done < contents.size()) {
    ssize_t n = ::write(fd, contents.data() + done, contents.size() - done);
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  bool fine = ::close(fd) == 0 && done == contents.size();
  return fine;
}

std::optional<std::string> PrivateDirectory::read(const std::string& name, std::size_t limit) const {
  std::string file = path_ + "/" + name;
  int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string contents;
  char buffer[65536];
  bool fine = true;
  while (true) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) fine = false;
    if (n <= 0) break;
    contents.append(buffer, static_cast<std::size_t>(n));
    // Checked after the append, so a file of exactly limit bytes passes. An empty file gives an
    // empty string, not nullopt.
    if (contents.size() > limit) {
      fine = false;
      break;
    }
  }
  ::close(fd);
  if (!fine) return std::nullopt;
  return contents;
}

}  // namespace server
