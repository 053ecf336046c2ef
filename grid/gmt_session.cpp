/*
 * Diverts what GMT prints into one process-wide string: start_session empties it and hands GMT
 * collect as its print function, each message is appended, and first_message cuts one line out of
 * the total.
 */
#include "gmt_session.h"

#include <gmt.h>

#include <cstdio>

namespace sv::gmt {

namespace {

std::string g_messages;

int collect(FILE*, const char* message) {
  g_messages += message;
  return 0;
}

}  // namespace

void* start_session(const char* name, unsigned pad) {
  g_messages.clear();
  return GMT_Create_Session(name, pad, GMT_SESSION_NOEXIT | GMT_SESSION_NOHISTORY, collect);
}

void clear_messages() { g_messages.clear(); }

std::string first_message() {
  const size_t b = g_messages.find_first_not_of(" \n");
  if (b == std::string::npos) return "";
  const size_t e = g_messages.find('\n', b);
  return g_messages.substr(b, e == std::string::npos ? e : e - b);
}

}  // namespace sv::gmt
