// A run's private temporary directory: made fresh, readable only by this user, removed with
// everything in it when the run is over.
#pragma once

#include <optional>
#include <string>

namespace server {

class PrivateDirectory {
 public:
  // Makes a new directory under the system's temporary directory (TMPDIR); check valid().
  PrivateDirectory();
  ~PrivateDirectory();
  PrivateDirectory(const PrivateDirectory&) = delete;
  PrivateDirectory& operator=(const PrivateDirectory&) = delete;

  bool valid() const { return !path_.empty(); }
  const std::string& path() const { return path_; }

  // Writes a new file of the directory under a fixed `name` (never a path from a request);
  // refuses to follow or replace anything already there.
  bool write(const std::string& name, const std::string& contents) const;
  // Reads a file of the directory (a fixed relative name), up to `limit` bytes; nothing when
  // it is missing or larger.
  std::optional<std::string> read(const std::string& name, std::size_t limit) const;

 private:
  std::string path_;
};

}  // namespace server
