#include "static_file_server.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "http_text.h"
#include "kxlogging.h"

namespace webserver {

namespace {

struct MimeEntry {
  const char* ext;
  const char* type;
};

constexpr MimeEntry kMimeTypes[] = {
    {".html", "text/html"},
    {".htm", "text/html"},
    {".css", "text/css"},
    {".js", "application/javascript"},
    {".json", "application/json"},
    {".txt", "text/plain"},
    {".xml", "text/xml"},
    {".png", "image/png"},
    {".jpg", "image/jpeg"},
    {".jpeg", "image/jpeg"},
    {".gif", "image/gif"},
    {".bmp", "image/bmp"},
    {".ico", "image/x-icon"},
    {".svg", "image/svg+xml"},
    {".woff", "font/woff"},
    {".woff2", "font/woff2"},
    {".ttf", "font/ttf"},
    {".mp4", "video/mp4"},
    {".bin", "application/octet-stream"},
};

const char* Connection(const HttpRequest& request) {
  return request.keep_alive ? "keep-alive" : "close";
}

// Opens a regular file; for a directory, its index.html, whose path then
// replaces *path. -1 when neither exists.
int OpenFile(std::string* path, struct stat* st) {
  int fd = open(path->c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  if (fstat(fd, st) == 0 && S_ISREG(st->st_mode)) return fd;
  bool dir = S_ISDIR(st->st_mode);
  close(fd);
  if (!dir) return -1;
  *path += (path->back() == '/' ? "" : "/");
  *path += "index.html";
  fd = open(path->c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  if (fstat(fd, st) == 0 && S_ISREG(st->st_mode)) return fd;
  close(fd);
  return -1;
}

}  // namespace

StaticFileServer::StaticFileServer(std::string document_root) : root_(std::move(document_root)) {
  while (root_.size() > 1 && root_.back() == '/') root_.pop_back();
}

std::optional<std::string> StaticFileServer::Resolve(std::string_view request_path) const {
  std::string path = RemoveDotSegments(request_path);
  if (path.find('\0') != std::string::npos) return std::nullopt;
  return root_ + path;
}

std::string_view StaticFileServer::MimeType(std::string_view path) {
  size_t slash = path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  size_t dot = name.rfind('.');
  if (dot != std::string_view::npos) {
    std::string_view ext = name.substr(dot);
    for (const MimeEntry& m : kMimeTypes) {
      if (EqualsIgnoreCase(ext, m.ext)) return m.type;
    }
  }
  return "text/plain";
}

void StaticFileServer::Serve(HttpConnection& conn, const HttpRequest& request) const {
  std::optional<std::string> path = Resolve(request.uri);
  if (path && ServeSmall(conn, request, *path)) return;
  struct stat st;
  int fd = path ? OpenFile(&*path, &st) : -1;
  if (fd < 0) {
    NotFound(conn, request);
    return;
  }
  std::string head = Head(request, *path, static_cast<uint64_t>(st.st_size), 0);
  if (request.method == "HEAD") {
    close(fd);
    conn.Send(head);
  } else {
    conn.SendFile(std::move(head), fd, static_cast<uint64_t>(st.st_size));
  }
  if (!request.keep_alive) conn.SetSendAndClose();
}

bool StaticFileServer::ServeSmall(HttpConnection& conn, const HttpRequest& request,
                                  const std::string& path) const {
  struct stat st;
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
      static_cast<uint64_t>(st.st_size) > StaticFileCache::kMaxFile) {
    return false;
  }
  const std::string* contents = cache_.Find(path, st);
  std::string read_now;
  if (!contents) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
        static_cast<uint64_t>(st.st_size) > StaticFileCache::kMaxFile) {
      close(fd);
      return false;
    }
    read_now.resize(static_cast<size_t>(st.st_size));
    ssize_t n = pread(fd, &read_now[0], read_now.size(), 0);
    close(fd);
    if (n != static_cast<ssize_t>(read_now.size())) return false;
    cache_.Keep(path, st, read_now);
    contents = &read_now;
  }
  bool head_only = request.method == "HEAD";
  std::string reply = Head(request, path, contents->size(), head_only ? 0 : contents->size());
  if (!head_only) reply += *contents;
  conn.Send(reply);
  if (!request.keep_alive) conn.SetSendAndClose();
  return true;
}

std::string StaticFileServer::Head(const HttpRequest& request, std::string_view path, uint64_t size,
                                   size_t room) {
  std::string head;
  head.reserve(160 + room);
  head += "HTTP/1.1 200 OK\r\nContent-Type: ";
  head += MimeType(path);
  head += "\r\nContent-Length: ";
  head += std::to_string(size);
  head += "\r\nConnection: ";
  head += Connection(request);
  head += "\r\n\r\n";
  return head;
}

void StaticFileServer::NotFound(HttpConnection& conn, const HttpRequest& request) const {
  conn.Send(std::string(
                "HTTP/1.1 404 Not Found\r\nContent-Type: text/plain\r\nContent-Length: 9\r\n"
                "Connection: ") +
            Connection(request) + "\r\n\r\nNot Found");
  if (!request.keep_alive) conn.SetSendAndClose();
}

}  // namespace webserver
