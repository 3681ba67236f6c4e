// dpctl: the bus from the command line.
//
//   dpctl [-H host] [-p port] send NAME [DATA | -f FILE]
//   dpctl [-H host] [-p port] request [-t MS] NAME [DATA | -f FILE]
//   dpctl [-H host] [-p port] listen [-n COUNT] NAME...
//   dpctl [-H host] [-p port] serve [-r REPLY] [-n COUNT] NAME...
//   dpctl [-H host] [-p port] result [--name NAME] [--space N] [--plate TEXT]
//         [--status N] [--enable N] [--ischange N] [--occupysplitline N]
//         [--triggertype N] ...
//
// send: one-way message. request: prints the reply's data; exit status 2
// when no reply came in time. listen: prints every message of the names
// (a 968-byte parking result record field by field) until COUNT messages or
// a signal. serve: like listen, and answers every request with REPLY, or with
// the request's own data when -r is not given. result: sends a parking
// result record built from the options (see parking_record_build.h).
// Log lines (KXLOG_LEVEL, default 3 here) go to stderr.
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "dpclient.h"
#include "kxlogging.h"
#include "parking_record_build.h"
#include "parking_record_dump.h"

namespace {

constexpr int kExitOk = 0;
constexpr int kExitError = 1;
constexpr int kExitNoReply = 2;

volatile sig_atomic_t g_stop = 0;

void OnSignal(int) { g_stop = 1; }

struct Options {
  std::string host = "127.0.0.1";
  int port = 5291;
  std::string command;
  int timeout_ms = 3000;
  long count = -1;  // listen/serve: stop after this many messages
  bool has_reply = false;
  std::string reply;
  bool has_file = false;
  std::string file;
  std::vector<std::string> args;  // NAME [DATA] or NAME...
};

struct Session {
  const Options* options = nullptr;
  long seen = 0;
  bool replied = false;
  std::string reply_data;
};

int Usage() {
  fprintf(stderr,
          "usage: dpctl [-H host] [-p port] send NAME [DATA | -f FILE]\n"
          "       dpctl [-H host] [-p port] request [-t MS] NAME [DATA | -f FILE]\n"
          "       dpctl [-H host] [-p port] listen [-n COUNT] NAME...\n"
          "       dpctl [-H host] [-p port] serve [-r REPLY] [-n COUNT] NAME...\n"
          "       dpctl [-H host] [-p port] result [--name NAME] [--space N] [--plate TEXT]\n"
          "             [--status N] [--enable N] [--ischange N] [--occupysplitline N]\n"
          "             [--triggertype N] ...\n");
  return kExitError;
}

bool ParseNumber(const char* text, long min, long* out) {
  char* end = nullptr;
  long v = strtol(text, &end, 10);
  if (!*text || *end || v < min) return false;
  *out = v;
  return true;
}

// Options may come before or after the command; everything else is an argument.
bool ParseArgs(int argc, char** argv, Options* o) {
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    bool has_value = i + 1 < argc;
    long n = 0;
    if (a == "-H" && has_value) {
      o->host = argv[++i];
    } else if (a == "-p" && has_value) {
      if (!ParseNumber(argv[++i], 1, &n) || n > 65535) return false;
      o->port = static_cast<int>(n);
    } else if (a == "-t" && has_value) {
      if (!ParseNumber(argv[++i], 1, &n) || n > 3600000) return false;
      o->timeout_ms = static_cast<int>(n);
    } else if (a == "-n" && has_value) {
      if (!ParseNumber(argv[++i], 1, &n)) return false;
      o->count = n;
    } else if (a == "-r" && has_value) {
      o->has_reply = true;
      o->reply = argv[++i];
    } else if (a == "-f" && has_value) {
      o->has_file = true;
      o->file = argv[++i];
    } else if (o->command.empty()) {
      o->command = a;
    } else {
      o->args.push_back(a);
    }
  }
  return !o->command.empty() && (!o->args.empty() || o->command == "result");
}

bool MessageData(const Options& o, std::string* data) {
  if (o.has_file) {
    std::ifstream in(o.file, std::ios::binary);
    if (!in) {
      fprintf(stderr, "dpctl: cannot read %s: %s\n", o.file.c_str(), strerror(errno));
      return false;
    }
    std::ostringstream ss;
    ss << in.rdbuf();
    *data = ss.str();
    return o.args.size() == 1;
  }
  if (o.args.size() > 2) return false;
  *data = o.args.size() == 2 ? o.args[1] : "";
  return true;
}

const char* KindName(uint8_t kind) {
  switch (kind) {
    case DP_MSG_KIND_NORMAL:
      return "message";
    case DP_MSG_KIND_REQUEST:
      return "request";
    case DP_MSG_KIND_REPLY:
      return "reply";
    case DP_MSG_KIND_FAILED:
      return "failed";
    default:
      return "unknown";
  }
}

void PrintMessage(const _TagDpMsg* msg) {
  printf("%s %s id=%u size=%u\n", msg->name, KindName(msg->type), msg->id, msg->data_size);
  std::string body = dpctl::DumpParkingRecord(msg->data, msg->data_size);
  if (body.empty()) body = dpctl::DataText(msg->data, msg->data_size) + "\n";
  fputs(body.c_str(), stdout);
  fflush(stdout);
}

void OnMessage(DpPollHandle, const _TagDpMsg* msg, void* user) {
  Session* s = static_cast<Session*>(user);
  PrintMessage(msg);
  ++s->seen;
  if (s->options->command != "serve" || msg->type != DP_MSG_KIND_REQUEST) return;
  const std::string& answer =
      s->options->has_reply ? s->options->reply : std::string(msg->data, msg->data_size);
  if (!DpClient_SendDpReply(msg->name, 0, msg->id, answer.data(),
                            static_cast<int>(answer.size()))) {
    fprintf(stderr, "dpctl: reply to %s not sent\n", msg->name);
  }
}

void OnStatus(DpPollHandle, unsigned int status, void*) {
  fprintf(stderr, "dpctl: bus status %u\n", status);
}

void OnReply(DpPollHandle, const _TagDpMsg* msg, void* user) {
  Session* s = static_cast<Session*>(user);
  s->replied = msg->type == DP_MSG_KIND_REPLY;
  s->reply_data.assign(msg->data, msg->data_size);
}

int RunSend(const Options& o) {
  std::string data;
  if (!MessageData(o, &data)) return Usage();
  int sent =
      DpClient_SendDpMessage(o.args[0].c_str(), 0, data.data(), static_cast<int>(data.size()));
  if (!sent) fprintf(stderr, "dpctl: message not sent\n");
  return sent ? kExitOk : kExitError;
}

int RunRequest(const Options& o) {
  std::string data;
  if (!MessageData(o, &data)) return Usage();
  Session s;
  s.options = &o;
  int rc = DpClient_SendDpRequest(o.args[0].c_str(), 0, data.data(), static_cast<int>(data.size()),
                                  OnReply, &s, o.timeout_ms);
  if (rc != 1) {
    fprintf(stderr, "dpctl: request not sent\n");
    return kExitError;
  }
  if (!s.replied) {
    fprintf(stderr, "dpctl: no reply within %d ms\n", o.timeout_ms);
    return kExitNoReply;
  }
  std::string body = dpctl::DumpParkingRecord(s.reply_data.data(), s.reply_data.size());
  if (body.empty()) body = dpctl::DataText(s.reply_data.data(), s.reply_data.size()) + "\n";
  fputs(body.c_str(), stdout);
  return kExitOk;
}

int RunResult(const Options& o) {
  dpctl::ResultMessage m;
  std::string error;
  if (!dpctl::BuildResultMessage(o.args, &m, &error)) {
    fprintf(stderr, "dpctl: %s\n", error.c_str());
    return Usage();
  }
  int sent = DpClient_SendDpMessage(m.name.c_str(), 0, reinterpret_cast<const char*>(&m.record),
                                    static_cast<int>(sizeof m.record));
  if (!sent) fprintf(stderr, "dpctl: message not sent\n");
  return sent ? kExitOk : kExitError;
}

int RunListen(const Options& o) {
  Session s;
  s.options = &o;
  DpPollHandle h = DpClient_CreatePollHandle(OnMessage, &s, OnStatus, nullptr, nullptr);
  std::vector<const char*> names;
  for (const std::string& n : o.args) names.push_back(n.c_str());
  if (!h || !DpClient_HdlAddListenMessage(h, names.data(), static_cast<int>(names.size()))) {
    fprintf(stderr, "dpctl: cannot listen\n");
    return kExitError;
  }
  fprintf(stderr, "dpctl: listening\n");
  while (!g_stop && (o.count < 0 || s.seen < o.count)) DpClient_PollDpMessage(h, 100);
  return kExitOk;
}

}  // namespace

int main(int argc, char** argv) {
  setenv("KXLOG_LEVEL", "3", 0);
  InitKxLogging(argc, argv);
  Options o;
  if (!ParseArgs(argc, argv, &o)) return Usage();
  signal(SIGINT, OnSignal);
  signal(SIGTERM, OnSignal);
  signal(SIGPIPE, SIG_IGN);
  if (!DpClient_Init(o.host.c_str(), static_cast<unsigned short>(o.port))) {
    fprintf(stderr, "dpctl: cannot connect to %s:%d\n", o.host.c_str(), o.port);
    DpClient_Stop();
    return kExitError;
  }
  int rc = kExitError;
  if (o.command == "send") {
    rc = RunSend(o);
  } else if (o.command == "request") {
    rc = RunRequest(o);
  } else if (o.command == "result") {
    rc = RunResult(o);
  } else if (o.command == "listen" || o.command == "serve") {
    rc = RunListen(o);
  } else {
    rc = Usage();
  }
  DpClient_Stop();
  ExitKxLogging();
  return rc;
}
