#include "base/small_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace talvorin {

SmallFile readSmallFile(const std::string& path, std::size_t limit) {
  SmallFile out;
  // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer before fstat can
  // tell that it is not a regular file.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    out.error = "Cannot read " + path + " (" + std::strerror(errno) + ")";
    return out;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    out.error = "Cannot read " + path + " (" + std::strerror(errno) + ")";
  } else if (S_ISDIR(st.st_mode)) {
    out.error = path + " is a folder, not a file";
  } else if (!S_ISREG(st.st_mode)) {
    out.error = path + " is not a regular file (a device, pipe or socket): name the file itself";
  } else if (static_cast<unsigned long long>(st.st_size) > limit) {
    out.error = path + " is " + std::to_string(st.st_size / (1024 * 1024)) +
                " MB, more than the " + std::to_string(limit / (1024 * 1024)) +
                " MB a file of this kind may have";
  }
  if (!out.error.empty()) {
    ::close(fd);
    return out;
  }
  out.bytes.resize(static_cast<std::size_t>(st.st_size));
  std::size_t got = 0;
  // The file may grow while it is read; what was there at fstat is all that is taken.
  while (got < out.bytes.size()) {
    const ssize_t n = ::read(fd, out.bytes.data() + got, out.bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      out.error = "Cannot read " + path + " (" + std::strerror(errno) + ")";
      break;
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  out.bytes.resize(got);
  ::close(fd);
  if (!out.error.empty()) out.bytes.clear();
  return out;
}

}  // namespace talvorin
