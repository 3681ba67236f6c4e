// sitepasswd: the site file's login line for an operator.
//   sitepasswd NAME        reads the password from standard input (one line;
//                          without echo on a terminal) and prints
//                          "user NAME salt HEX hash HEX"
// The password is never an argument, so it does not show in the process list.
// Exit status 2: bad arguments or an empty password; 1: the hash failed.
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <string>

#include "password_hash.h"
#include "site_protocol.h"

namespace {

// One line of standard input, echo off while a terminal reads it.
std::string ReadPassword() {
  termios old{};
  bool tty = isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &old) == 0;
  if (tty) {
    std::fprintf(stderr, "password: ");
    termios quiet = old;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
  }
  std::string line;
  std::getline(std::cin, line);
  if (tty) {
    tcsetattr(STDIN_FILENO, TCSANOW, &old);
    std::fprintf(stderr, "\n");
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 || !siteproto::IsValidId(argv[1])) {
    std::fprintf(stderr, "usage: sitepasswd NAME  (password on standard input)\n");
    return 2;
  }
  std::string password = ReadPassword();
  if (password.empty() || password.size() > sitehub::PasswordHash::kMaxPasswordBytes) {
    std::fprintf(stderr, "sitepasswd: the password must be 1-256 bytes\n");
    return 2;
  }
  std::string salt, hash;
  if (!sitehub::PasswordHash::Make(password, &salt, &hash)) {
    std::fprintf(stderr, "sitepasswd: hashing failed\n");
    return 1;
  }
  std::printf("user %s salt %s hash %s\n", argv[1], salt.c_str(), hash.c_str());
  return 0;
}
