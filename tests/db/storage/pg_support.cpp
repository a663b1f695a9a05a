// The server kit tests' private PostgreSQL: initdb and pg_ctl from the
// installed server (as the postgres user when the tests run as root, since
// initdb refuses root), password log-on for one role with a random password,
// and a watcher shell that stops the cluster and removes its folder once the
// test program's end closes the pipe it waits on.
#include "pg_support.h"

#include <arpa/inet.h>
#include <glob.h>
#include <libpq-fe.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

namespace {

struct PgCluster {
  PgTestServer info;
  std::string dir;  // the cluster's folder (data, socket, logs)
  FILE* watcher = nullptr;
};

PgCluster* pgCluster = nullptr;

std::string pgBinDir() {
  if (const char* e = std::getenv("KORVE_PG_BIN")) return e;
  glob_t g{};
  std::string found;
  if (glob("/usr/lib/postgresql/*/bin/initdb", 0, nullptr, &g) == 0 && g.gl_pathc > 0) {
    found = g.gl_pathv[g.gl_pathc - 1];
    found.resize(found.size() - std::strlen("/initdb"));
  }
  globfree(&g);
  return found;
}

int pgFreePort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return 0;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  int port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
    port = ntohs(a.sin_port);
  close(fd);
  return port;
}

std::string pgRandomHex(int bytes) {
  std::ifstream in("/dev/urandom", std::ios::binary);
  std::string out;
  for (int i = 0; i < bytes; ++i) {
    char b[3];
    std::snprintf(b, sizeof b, "%02x", static_cast<unsigned>(static_cast<unsigned char>(in.get())));
    out += b;
  }
  return out;
}

PGconn* pgConnect(const PgTestServer& s, const char* db) {
  std::string port = s.server.substr(s.server.find(':') + 1);
  const char* keys[] = {"host", "port", "user", "password", "dbname", nullptr};
  const char* vals[] = {"127.0.0.1", port.c_str(), s.user.c_str(), s.password.c_str(), db, nullptr};
  return PQconnectdbParams(keys, vals, 0);
}

void pgStop() {
  if (pgCluster && pgCluster->watcher) pclose(pgCluster->watcher);  // the watcher stops and removes it
  delete pgCluster;
  pgCluster = nullptr;
}

PgCluster* pgStart() {
  auto* c = new PgCluster;
  std::string bin = pgBinDir();
  if (bin.empty() || access((bin + "/initdb").c_str(), X_OK) != 0) {
    c->info.missing = "initdb not found (install the postgresql package)";
    return c;
  }
  char tmpl[] = "/tmp/korve-pg-XXXXXX";
  if (!mkdtemp(tmpl)) {
    c->info.missing = "no temporary folder";
    return c;
  }
  c->dir = tmpl;
  std::string as;
  if (geteuid() == 0) {
    passwd* pw = getpwnam("postgres");
    if (!pw) {
      c->info.missing = "running as root and there is no postgres user to run the server";
      rmdir(c->dir.c_str());
      return c;
    }
    if (chown(c->dir.c_str(), pw->pw_uid, pw->pw_gid) != 0) c->info.missing = "cannot hand the folder over";
    // Run from the cluster's folder: the test's own folder may be closed to that user.
    as = "cd " + c->dir + " && runuser -u postgres -- ";
  }
  chmod(c->dir.c_str(), 0700);
  c->info.user = "kit";
  c->info.password = pgRandomHex(16);
  std::string pwfile = c->dir + "/pw";
  {
    std::ofstream(pwfile) << c->info.password << "\n";
    chmod(pwfile.c_str(), 0600);
    if (geteuid() == 0) {
      passwd* pw = getpwnam("postgres");
      if (pw && chown(pwfile.c_str(), pw->pw_uid, pw->pw_gid) != 0) c->info.missing = "cannot hand the password over";
    }
  }
  // From here on the watcher removes the folder whatever happens.
  std::string stop = as + bin + "/pg_ctl -D " + c->dir + "/data -m immediate stop >/dev/null 2>&1";
  // It ignores the signals a time-out or an interrupt sends the whole group.
  c->watcher = popen(("trap '' INT TERM HUP; read x; " + stop + "; rm -rf " + c->dir).c_str(), "we");
  if (!c->info.missing.empty()) return c;
  std::string init = as + bin + "/initdb -D " + c->dir + "/data -U kit --auth=scram-sha-256 --pwfile=" + pwfile +
                     " -E UTF8 --no-locale --no-sync >" + c->dir + "/initdb.log 2>&1";
  if (std::system(init.c_str()) != 0) {
    c->info.missing = "initdb failed (see " + c->dir + "/initdb.log)";
    return c;
  }
  std::remove(pwfile.c_str());
  for (int attempt = 0; attempt < 3; ++attempt) {
    int port = pgFreePort();
    std::string start = as + bin + "/pg_ctl -D " + c->dir + "/data -l " + c->dir + "/data/server.log -w -t 60 -o \"-p " +
                        std::to_string(port) + " -c listen_addresses=127.0.0.1 -k " + c->dir +
                        " -c fsync=off -c shared_buffers=16MB -c max_connections=40\" start >/dev/null 2>&1";
    if (port > 0 && std::system(start.c_str()) == 0) {
      c->info.server = "127.0.0.1:" + std::to_string(port);
      break;
    }
  }
  if (c->info.server.empty()) {
    c->info.missing = "the server did not start (see " + c->dir + "/data/server.log)";
    return c;
  }
  // The role's own database: the one a log-on without a database name uses.
  PGconn* conn = pgConnect(c->info, "postgres");
  PGresult* r = PQstatus(conn) == CONNECTION_OK ? PQexec(conn, "CREATE DATABASE kit") : nullptr;
  if (!r || PQresultStatus(r) != PGRES_COMMAND_OK) c->info.missing = "cannot create the test database";
  PQclear(r);
  PQfinish(conn);
  return c;
}

}  // namespace

int pgTestFreePort() { return pgFreePort(); }

const PgTestServer& pgTestServer() {
  if (!pgCluster) {
    pgCluster = pgStart();
    std::atexit(pgStop);
  }
  return pgCluster->info;
}

std::string pgTestQuery(const char* sql) {
  const PgTestServer& s = pgTestServer();
  if (!s.missing.empty()) return "?";
  PGconn* conn = pgConnect(s, s.user.c_str());
  PGresult* r = PQstatus(conn) == CONNECTION_OK ? PQexec(conn, sql) : nullptr;
  std::string out = "?";
  ExecStatusType st = r ? PQresultStatus(r) : PGRES_FATAL_ERROR;
  if (st == PGRES_TUPLES_OK)
    out = PQntuples(r) > 0 ? PQgetvalue(r, 0, 0) : "";
  else if (st == PGRES_COMMAND_OK)
    out = "";
  PQclear(r);
  PQfinish(conn);
  return out;
}
