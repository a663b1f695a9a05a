// The server kit engine against plain SQL over the same PostgreSQL: N
// distinct 10-digit keys (fixed starting value) each stored with a
// 100-character text as a record of a kit file with a unique index on the
// key, opened exclusively, all in one transaction timed through its commit;
// then N equal searches in a second shuffled order, each reading the record.
// The peer does the same work on a table of k and v with a unique index on
// k, one statement a record (an INSERT, then a SELECT), in one transaction.
// Every answer of both is checked against the stored value; a side whose
// answers differ is not counted. The server is a private cluster started for
// the run (as the server kit tests start theirs). A timing main, not a test.
// Usage: bench_kitserver [N ...]  (N: 100000)
#include <libpq-fe.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <unordered_set>
#include <vector>

#include "bench_keys.h"
#include "bench/bench_smoke.h"
#include "bench_dbfile.h"
#include "db/storage/dbup.h"
#include "isam/isam.h"
#include "tests/db/storage/pg_support.h"

namespace {

enum : int { KEY = 10, VALUE = 100, IMAGE = 1 + 8 + 2 + KEY + VALUE };

struct Run {
  double insert = 0, lookup = 0;
  bool ok = false;
};

void valueText(char* out, int i) {
  for (int c = 0; c < VALUE; ++c) out[c] = static_cast<char>('a' + (i * 7 + c) % 26);
}

void makeKeys(long n, std::vector<char>* keys, std::vector<int>* probes) {
  *keys = benchDrawKeys(n);
  *probes = benchProbeOrder(n);
}

Run runOwn(const PgTestServer& p, const std::vector<char>& keys, const std::vector<int>& probes) {
  Run run;
  const long n = static_cast<long>(probes.size());
  int err = 0;
  void* s = isamKitCalls.logon(p.server.c_str(), p.user.c_str(), p.password.c_str(), &err);
  if (!s) return run;
  DbKitField fields[5] = {{"kldel", 0, 8, 1}, {"klpix", 1, 231, 8}, {"kldta", 9, 144, 2}, {"k", 11, 144, KEY},
                          {"v", 11 + KEY, 144, VALUE}};
  DbKitIndex ix[2] = {};
  ix[0].keyLength = 8;
  ix[0].segCount = 1;
  ix[0].segs[0] = {1, 8, 257, 0};
  ix[1].keyLength = KEY;
  ix[1].segCount = 1;
  ix[1].segs[0] = {3, KEY, 12, 0};
  DbKitDesc d{1, 5, fields, 2, ix};
  int file = 0;
  if (isamKitCalls.create(s, "/bench/kit.fdb", "/bench/kit.fky", &d) != 0 ||
      isamKitCalls.open(s, "/bench/kit.fdb", "/bench/kit.fky", DB_KIT_OPEN_EXCLUSIVE, &file) != 0) {
    isamKitCalls.logoff(s);
    return run;
  }
  bool ok = true;
  double t0 = benchNow();
  ok = isamKitCalls.txBegin(s) != 0;
  for (long i = 0; ok && i < n; ++i) {
    uint8_t im[IMAGE] = {};
    std::memcpy(im + 11, &keys[static_cast<size_t>(i) * KEY], KEY);
    valueText(reinterpret_cast<char*>(im + 11 + KEY), static_cast<int>(i));
    ok = isamKitCalls.add(s, file, im, IMAGE) == 0;
  }
  ok = ok && isamKitCalls.txCommit(s) == 0;
  run.insert = benchNow() - t0;
  long missed = 0;
  t0 = benchNow();
  for (long j = 0; ok && j < n; ++j) {
    const int i = probes[static_cast<size_t>(j)];
    uint8_t k[KEY + 8] = {};
    std::memcpy(k, &keys[static_cast<size_t>(i) * KEY], KEY);
    isamKitCalls.keyForm(s, file + 2, k);
    uint8_t im[IMAGE + 16] = {};
    int len = sizeof im;
    char want[VALUE];
    valueText(want, i);
    if (isamKitCalls.find(s, file + 2, DB_KIT_EQ, k, im, &len, nullptr) != 0 || len != IMAGE ||
        std::memcmp(im + 11 + KEY, want, VALUE) != 0)
      ++missed;
  }
  run.lookup = benchNow() - t0;
  if (missed) std::fprintf(stderr, "kit: %ld lookups answered wrongly\n", missed);
  isamKitCalls.remove(s, file);
  isamKitCalls.logoff(s);
  run.ok = ok && missed == 0;
  return run;
}

bool command(PGconn* c, const char* sql) {
  PGresult* r = PQexec(c, sql);
  const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK || PQresultStatus(r) == PGRES_TUPLES_OK;
  PQclear(r);
  return ok;
}

Run runPeer(const PgTestServer& p, const std::vector<char>& keys, const std::vector<int>& probes) {
  Run run;
  const long n = static_cast<long>(probes.size());
  std::string host = p.server.substr(0, p.server.rfind(':')), port = p.server.substr(p.server.rfind(':') + 1);
  const char* names[] = {"host", "port", "user", "password", nullptr};
  const char* vals[] = {host.c_str(), port.c_str(), p.user.c_str(), p.password.c_str(), nullptr};
  PGconn* c = PQconnectdbParams(names, vals, 0);
  if (PQstatus(c) != CONNECTION_OK) {
    PQfinish(c);
    return run;
  }
  PQsetNoticeProcessor(c, [](void*, const char*) {}, nullptr);
  bool ok = command(c, "DROP TABLE IF EXISTS bench_peer") &&
            command(c, "CREATE TABLE bench_peer(id bigserial PRIMARY KEY, k bytea NOT NULL UNIQUE, v bytea NOT NULL)");
  const int fmt[2] = {1, 1};
  double t0 = benchNow();
  ok = ok && command(c, "BEGIN");
  for (long i = 0; ok && i < n; ++i) {
    char v[VALUE];
    valueText(v, static_cast<int>(i));
    const char* pv[2] = {&keys[static_cast<size_t>(i) * KEY], v};
    const int pl[2] = {KEY, VALUE};
    PGresult* r = PQexecParams(c, "INSERT INTO bench_peer(k, v) VALUES($1::bytea, $2::bytea)", 2, nullptr, pv, pl, fmt,
                               1);
    ok = PQresultStatus(r) == PGRES_COMMAND_OK;
    PQclear(r);
  }
  ok = ok && command(c, "COMMIT");
  run.insert = benchNow() - t0;
  long missed = 0;
  t0 = benchNow();
  for (long j = 0; ok && j < n; ++j) {
    const int i = probes[static_cast<size_t>(j)];
    const char* pv[1] = {&keys[static_cast<size_t>(i) * KEY]};
    const int pl[1] = {KEY};
    PGresult* r = PQexecParams(c, "SELECT v FROM bench_peer WHERE k=$1::bytea", 1, nullptr, pv, pl, fmt, 1);
    char want[VALUE];
    valueText(want, i);
    if (PQresultStatus(r) != PGRES_TUPLES_OK || PQntuples(r) != 1 || PQgetlength(r, 0, 0) != VALUE ||
        std::memcmp(PQgetvalue(r, 0, 0), want, VALUE) != 0)
      ++missed;
    PQclear(r);
  }
  run.lookup = benchNow() - t0;
  if (missed) std::fprintf(stderr, "peer: %ld lookups answered wrongly\n", missed);
  command(c, "DROP TABLE IF EXISTS bench_peer");
  PQfinish(c);
  run.ok = ok && missed == 0;
  return run;
}

void row(const char* name, const Run& r, const Run& own) {
  if (!r.ok) {
    std::printf("%-24s  (not counted: it did not run, or an answer differed)\n", name);
    return;
  }
  std::printf("%-24s  insert %7.3f s  lookup %7.3f s", name, r.insert, r.lookup);
  if (&r != &own && own.ok) std::printf("   ours/peer: insert %.2f  lookup %.2f", own.insert / r.insert, own.lookup / r.lookup);
  std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<long> sizes;
  for (int i = 1; i < argc; ++i) sizes.push_back(std::atol(argv[i]) > 0 ? std::atol(argv[i]) : 1);
  if (sizes.empty()) sizes = benchSmoke() ? std::vector<long>{200} : std::vector<long>{100000};
  const PgTestServer& p = pgTestServer();
  if (!p.missing.empty()) {
    std::fprintf(stderr, "no PostgreSQL: %s\n", p.missing.c_str());
    return 1;
  }
  bool ok = true;
  for (long n : sizes) {
    std::vector<char> keys;
    std::vector<int> probes;
    makeKeys(n, &keys, &probes);
    std::printf("%ld records of a 10-digit key and a %d-character value on a local PostgreSQL, in one\n"
                "transaction, then as many equal searches with a record read in another order\n", n, VALUE);
    Run own = runOwn(p, keys, probes);
    row("server kit", own, own);
    Run peer = runPeer(p, keys, probes);
    row("plain SQL (libpq)", peer, own);
    ok = ok && own.ok && peer.ok;
  }
  return ok ? 0 : 1;
}
