#include "printer/send_steps.hpp"

// Keeps a job as a numbered file in a spool directory, written whole before it is named.

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "base/paths.hpp"

namespace talvorin::send_steps {

// The spool directory, opened without following a symbolic link: a DOS path is taken inside
// the installation, component by component; an absolute host path as the map names it, its
// last component not a link. A missing last directory is made.
int openSpoolDirectory(const std::string& value, std::string& shown, std::string& error) {
  std::vector<std::string> parts;
  const bool absolute = !value.empty() && value.front() == '/';
  std::string dos = value;
  if (!absolute) {
    if (dos.size() >= 2 && dos[1] == ':') dos.erase(0, 2);
    std::replace(dos.begin(), dos.end(), '\\', '/');
  }
  std::size_t from = 0;
  while (from <= dos.size()) {
    std::size_t slash = dos.find('/', from);
    if (slash == std::string::npos) slash = dos.size();
    std::string part = dos.substr(from, slash - from);
    while (!part.empty() && part.back() == ' ') part.pop_back();
    if (!part.empty() && part != ".") {
      if (part == ".." && !absolute) {
        error = "is outside the installation ('..' in the spool directory).";
        return -1;
      }
      parts.push_back(part);
    }
    from = slash + 1;
  }
  int dir = -1;
  if (absolute) {
    std::string parent = "/";
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) parent += parts[i] + "/";
    dir = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    shown = parent;
  } else {
    dir = ::open(driveRoot().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  }
  if (dir < 0) {
    error = "cannot be opened (" + std::string(std::strerror(errno)) + ").";
    return -1;
  }
  for (std::size_t i = absolute && !parts.empty() ? parts.size() - 1 : 0; i < parts.size(); ++i) {
    const bool last = i + 1 == parts.size();
    int next = ::openat(dir, parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (next < 0 && errno == ENOENT && last) {
      if (::mkdirat(dir, parts[i].c_str(), 0755) != 0 && errno != EEXIST) {
        const int err = errno;
        ::close(dir);
        error = "does not exist and cannot be created (" + std::string(std::strerror(err)) + ").";
        return -1;
      }
      next = ::openat(dir, parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    }
    const int err = errno;
    ::close(dir);
    if (next < 0) {
      error = err == ELOOP || err == ENOTDIR ? "is not a directory of its own (a symbolic link or a file is refused)."
                                             : "cannot be opened (" + std::string(std::strerror(err)) + ").";
      return -1;
    }
    dir = next;
    shown += parts[i] + "/";
  }
  if (!shown.empty() && shown.back() == '/' && shown.size() > 1) shown.pop_back();
  if (shown.empty()) shown = ".";
  return dir;
}

namespace {

// The highest number of a job in the spool directory (JOB00042.PCL), 0 when it holds none.
int lastJobNumber(int dir) {
  int last = 0;
  if (DIR* d = ::fdopendir(::dup(dir))) {
    while (const dirent* e = ::readdir(d)) {
      const std::string_view n = e->d_name;
      if (n.size() == 12 && n.starts_with("JOB") && n.ends_with(".PCL") &&
          std::all_of(n.begin() + 3, n.begin() + 8, [](char c) { return c >= '0' && c <= '9'; })) {
        last = std::max(last, static_cast<int>(number(n.substr(3, 5))));
      }
    }
    ::closedir(d);
  }
  return last;
}

}  // namespace

SendReport sendToSpool(const std::string& value, int port, std::string_view stream, const SendOptions& options) {
  SendReport r;
  r.total = stream.size();
  std::string shown, error;
  const int dir = openSpoolDirectory(value, shown, error);
  const std::string name = "the spool directory " + value + " of " + lpt(port);
  r.where = lpt(port) + " (" + value + ")";
  if (dir < 0) {
    r.message = name + " " + error;
    return r;
  }
  struct Close {
    int fd;
    ~Close() { ::close(fd); }
  } close{dir};
  Progress progress(options, r.total);
  // The job is written whole under a temporary name, then linked to the next free number, so
  // no reader sees half a job and no earlier job is overwritten.
  std::string temp;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    temp = ".JOB" + std::to_string(::getpid()) + "-" + std::to_string(attempt);
    fd = ::openat(dir, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) {
    r.message = "cannot write in " + name + " (" + std::strerror(errno) + "); is it writable?";
    return r;
  }
  struct Remove {
    int dir;
    const std::string& name;
    ~Remove() { ::unlinkat(dir, name.c_str(), 0); }
  } remove{dir, temp};
  std::size_t written = 0;
  while (written < stream.size()) {
    const ssize_t n = ::write(fd, stream.data() + written, stream.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int err = errno;
      ::close(fd);
      r.message = "cannot write in " + name + " (" + std::strerror(err) + ").";
      return r;
    }
    written += static_cast<std::size_t>(n);
  }
  ::fchmod(fd, 0644);
  if (::close(fd) != 0) {
    r.message = "cannot write in " + name + " (" + std::strerror(errno) + ").";
    return r;
  }
  for (int next = lastJobNumber(dir) + 1; next <= 99999; ++next) {
    char job[32];
    std::snprintf(job, sizeof job, "JOB%05d.PCL", next);
    if (::linkat(dir, temp.c_str(), dir, job, 0) == 0) {
      r.outcome = SendOutcome::Sent;
      r.taken = r.total;
      r.where = lpt(port) + " (" + shown + "/" + job + ")";
      progress.report(r.taken, true);
      return r;
    }
    if (errno != EEXIST) {
      r.message = "cannot name the job in " + name + " (" + std::strerror(errno) + ").";
      return r;
    }
  }
  r.message = name + " holds job number 99999; empty it first.";
  return r;
}

}  // namespace talvorin::send_steps
